#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace reriduru::harness {

// A scratch data directory of one test, under the system's temporary directory. Fixture files
// are written and read back byte for byte. The directory is removed at the end of the test,
// unless the test failed: then it is kept and its path printed, for a look at what was left.
class RunDir {
  public:
    RunDir();
    ~RunDir();
    RunDir(const RunDir&) = delete;
    RunDir& operator=(const RunDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path pathOf(std::string_view name) const { return path_ / name; }

    void write(std::string_view name, std::string_view bytes) const;
    // The file's bytes, or nothing when there is no such file.
    std::optional<std::string> read(std::string_view name) const;
    bool exists(std::string_view name) const;
    // Every regular file of the directory by name, with its bytes. Comparing two of these
    // shows any file created, removed, renamed or changed in between.
    std::map<std::string, std::string> contents() const;
    // Copies every regular file of `source` into the directory.
    void copyFrom(const std::filesystem::path& source) const;

  private:
    std::filesystem::path path_;
};

}  // namespace reriduru::harness
