#pragma once

#include <algorithm>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

namespace reriduru {

// File names of the current directory. Names are matched without regard to the case of the
// letters a to z (other bytes compare exactly), so "player.bgn" and "PLAYER.BGN" name one file.

// Which steps a name is given to: the opening steps and renaming refuse the wildcards "*" and
// "?" as well.
enum class NameUse {
    Opening,  // openForReading, createForWriting, openForAppending, renameFile
    Deleting  // deleteFile
};

// Yes when the name may not be used: it is empty, or holds a control character (00h to 1Fh or
// 7Fh), a double quote, or one of + , : ; < = > [ ] |, or for opening steps also * or ?.
bool isBadFileName(std::string_view name, NameUse use);

// Raises "Bad file name" at `where` when isBadFileName says so.
void checkFileName(std::string_view name, NameUse use, const std::source_location& where);

// A letter a to z made upper case; any other byte as it is.
constexpr char upperCaseLetter(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The name with the letters a to z made upper case: the form a created or renamed file gets.
std::string upperCaseName(std::string_view name);

// Yes when the names are equal without regard to letter case. Also for names fixed as the
// program is built.
constexpr bool sameFileName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return upperCaseLetter(x) == upperCaseLetter(y);
           });
}

// The directory entry that `name` finds among `entries`. Of the entries equal to the name without
// regard to case, an entry spelt exactly like the name comes first; otherwise the one that is
// smallest byte for byte (so "DRIM.IDX" before "Drim.idx" before "drim.idx"). None when no entry
// matches.
std::optional<std::string> findEntry(const std::vector<std::string>& entries,
                                     std::string_view name);

}  // namespace reriduru
