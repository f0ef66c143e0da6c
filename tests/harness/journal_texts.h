#pragma once

#include <algorithm>
#include <string>
#include <string_view>

#include "rules/rotation/rotation_journal.h"

namespace reriduru::harness {

// What a journal can hold while a run writes it: its reservation, or a first part of it, while
// the space is taken; then the first bytes of the journal over the rest of the reservation.
inline bool journalAsWritten(std::string_view text, std::string_view journal) {
    if (isReservation(text)) return true;
    const std::string_view reserved = reservationText();
    if (text.size() != reserved.size() || journal.size() != reserved.size()) return false;
    const auto differs = std::mismatch(text.begin(), text.end(), journal.begin()).first;
    const std::size_t written = static_cast<std::size_t>(differs - text.begin());
    return text.substr(written) == reserved.substr(written);
}

}  // namespace reriduru::harness
