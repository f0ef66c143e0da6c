/*
 * Ties a directory on disk to the lifetime of one object: the constructor creates it and the
 * destructor removes it or leaves it for inspection. The object keeps nothing but the path, so
 * reads and listings show what is on disk at that moment, whoever wrote it.
 */
#include "harness/run_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <system_error>

#include "harness/file_bytes.h"

namespace reriduru::harness {

RunDir::RunDir() {
    // mkdtemp overwrites the six X in place, so the pattern must be a writable string; afterwards
    // it holds the real name.
    std::string pattern = (std::filesystem::temp_directory_path() / "reriduru-run-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    }
    path_ = pattern;
}

RunDir::~RunDir() {
    if (::testing::Test::HasFailure()) {
        std::cerr << "scratch directory kept: " << path_.string() << "\n";
        return;
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void RunDir::write(std::string_view name, std::string_view bytes) const {
    std::ofstream out(pathOf(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a late write error reaches the stream state before the check.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + pathOf(name).string());
}

std::optional<std::string> RunDir::read(std::string_view name) const {
    return readFileIfAny(pathOf(name));
}

bool RunDir::exists(std::string_view name) const {
    // symlink_status does not follow links, so a dangling link counts as existing.
    return std::filesystem::exists(std::filesystem::symlink_status(pathOf(name)));
}

std::map<std::string, std::string> RunDir::contents() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
        if (!entry.is_regular_file()) continue;
        const std::string name = entry.path().filename().string();
        files[name] = read(name).value_or("");
    }
    return files;
}

void RunDir::copyFrom(const std::filesystem::path& source) const {
    for (const auto& entry : std::filesystem::directory_iterator(source)) {
        if (!entry.is_regular_file()) continue;
        std::filesystem::copy_file(entry.path(), path_ / entry.path().filename(),
                                   std::filesystem::copy_options::overwrite_existing);
    }
}

}  // namespace reriduru::harness
