#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run/system_journal.h"

namespace reriduru {

// A journal that keeps every entry sent to it, in order.
struct RecordingJournal final : SystemJournal {
    void send(const JournalEntry& entry) override { entries.push_back(entry); }

    std::vector<JournalEntry> entries;
};

// The value of the entry's field of that name; none when it has no such field.
inline std::optional<std::string> fieldValue(const JournalEntry& entry, std::string_view name) {
    for (const JournalField& field : entry.fields) {
        if (field.name == name) return field.value;
    }
    return std::nullopt;
}

}  // namespace reriduru
