#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "harness/file_bytes.h"

namespace reriduru::harness {

// The fixture leagues under tests/fixtures of the source tree. Each fixture directory holds
// before/ (the three input files), transcript.txt and, for a run that changes files, after/
// (every file the run leaves, by name).

// The path of a fixture, for example "worked_example/before".
std::filesystem::path fixturePath(std::string_view name);
// The regular files of a fixture directory; throws when it holds none.
DirectoryFiles loadFixtureDirectory(std::string_view name);
// One fixture file, for example "worked_example/transcript.txt".
std::string loadFixtureFile(std::string_view name);

}  // namespace reriduru::harness
