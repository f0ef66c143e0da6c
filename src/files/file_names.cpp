/*
 * Judges, upper-cases and matches file names byte by byte, with no locale and no access to the
 * disk. The check raises an error from the verdict of isBadFileName, and the search returns an
 * entry in its own spelling, not the caller's.
 */
#include "files/file_names.h"

#include <algorithm>

#include "base/run_error.h"

namespace reriduru {

bool isBadFileName(std::string_view name, NameUse use) {
    if (name.empty()) return true;
    constexpr std::string_view kRefused = "\"+,:;<=>[]|";
    constexpr std::string_view kWildcards = "*?";
    return std::any_of(name.begin(), name.end(), [use, kRefused, kWildcards](char c) {
        // Plain char may be signed: E9h would then be negative, fall below 20h and be refused as a
        // control character.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return true;
        if (kRefused.find(c) != std::string_view::npos) return true;
        return use == NameUse::Opening && kWildcards.find(c) != std::string_view::npos;
    });
}

void checkFileName(std::string_view name, NameUse use, const std::source_location& where) {
    if (isBadFileName(name, use)) raise(message::kBadFileName, where);
}

std::string upperCaseName(std::string_view name) {
    std::string upper(name);
    std::transform(upper.begin(), upper.end(), upper.begin(), upperCaseLetter);
    return upper;
}

std::optional<std::string> findEntry(const std::vector<std::string>& entries,
                                     std::string_view name) {
    const std::string* found = nullptr;
    for (const std::string& entry : entries) {
        // An exact match ends the search at once, even after another spelling was kept in `found`.
        if (entry == name) return entry;
        if (sameFileName(entry, name) && (found == nullptr || entry < *found)) found = &entry;
    }
    if (found == nullptr) return std::nullopt;
    return *found;
}

}  // namespace reriduru
