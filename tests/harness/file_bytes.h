#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace reriduru::harness {

// Files of a directory by name, with their bytes.
using DirectoryFiles = std::map<std::string, std::string>;

// The file that holds a run's lock: every run that got as far as the lock leaves it, empty.
inline constexpr std::string_view kLockFile = "RERIDURU.LCK";
// The files with the lock file added, as a run leaves them.
DirectoryFiles withLockFile(DirectoryFiles files);

// The name under which `files` holds the file that `name` names without regard to letter case,
// and its bytes; none when there is none.
std::optional<std::string> entryAnyCase(const DirectoryFiles& files, std::string_view name);
std::optional<std::string> findAnyCase(const DirectoryFiles& files, std::string_view name);
// The files by the upper-case form of their names, for comparing leagues whose files the game
// finds whatever the letter case (a swap keeps a live file's own name, a rename gives the
// upper-case one). Two names that differ only in letter case both stay, marked, so that such a
// league never equals one without them.
DirectoryFiles byUpperCaseNames(const DirectoryFiles& files);
// The files without the record of the last run (RERIDURU.LST), which holds the owner and bits
// of the league's files and is checked on its own: for comparing the league with a fixture.
DirectoryFiles leagueFiles(DirectoryFiles files);

// The bytes of a file of the real file system; throws when it cannot be read.
std::string readFile(const std::filesystem::path& path);
// The bytes of a file, or nothing when it cannot be read (there is none, or it may not be read).
std::optional<std::string> readFileIfAny(const std::filesystem::path& path);

// Every regular file of `directory` by name, with its bytes.
DirectoryFiles regularFilesIn(const std::filesystem::path& directory);

}  // namespace reriduru::harness
