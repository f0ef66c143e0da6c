#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace reriduru::harness {

// Files of a directory by name, with their bytes.
using DirectoryFiles = std::map<std::string, std::string>;

// The bytes of a file of the real file system; throws when it cannot be read.
std::string readFile(const std::filesystem::path& path);
// The bytes of a file, or nothing when it cannot be read (there is none, or it may not be read).
std::optional<std::string> readFileIfAny(const std::filesystem::path& path);

// Every regular file of `directory` by name, with its bytes.
DirectoryFiles regularFilesIn(const std::filesystem::path& directory);

}  // namespace reriduru::harness
