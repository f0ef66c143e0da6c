/*
 * Locates fixtures from the path the compiler recorded for this source file and reads them at run
 * time, so the source tree must still be there.
 */
#include "harness/fixtures.h"

#include <source_location>
#include <stdexcept>

namespace reriduru::harness {

std::filesystem::path fixturePath(std::string_view name) {
    // The fixtures lie beside the harness, in the source tree.
    const std::filesystem::path here = std::source_location::current().file_name();
    // From tests/harness/fixtures.cpp the two parent steps lead to tests.
    return here.parent_path().parent_path() / "fixtures" / name;
}

DirectoryFiles loadFixtureDirectory(std::string_view name) {
    const std::filesystem::path directory = fixturePath(name);
    DirectoryFiles files = regularFilesIn(directory);
    // A directory that holds only subdirectories counts as empty too.
    if (files.empty()) throw std::runtime_error("empty fixture " + directory.string());
    return files;
}

std::string loadFixtureFile(std::string_view name) {
    return readFile(fixturePath(name));
}

}  // namespace reriduru::harness
