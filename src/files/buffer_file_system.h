#pragma once

#include <cerrno>
#include <string>

#include "files/file_system.h"

namespace reriduru {

// A directory of at most one file, held in memory: a place to build a file's bytes with the
// record writer and read them back with the record reader, without touching the disk.
//
// Names are exact. Creating a second file while one exists fails with ENOSPC (no room in the
// directory), creating it anew while it exists with EEXIST, opening a file while it is open with
// EMFILE; a handle other than the open file's fails with EBADF. Nothing else fails. The file is a
// regular file of size and content only: owners and bits are taken and not kept, there is no
// lock to be held and no owner to become.
class BufferFileSystem final : public FileSystem {
  public:
    SysResult<std::vector<std::string>> listDirectory() override;
    SysResult<FileHandle> open(const std::string& name, OpenMode mode) override;
    SysResult<std::size_t> readAt(FileHandle file, std::uint64_t offset,
                                  std::span<char> into) override;
    SysResult<std::shared_ptr<const FileBytes>> mapForReading(FileHandle file) override;
    SysResult<std::size_t> writeAt(FileHandle file, std::uint64_t offset,
                                   std::span<const char> bytes) override;
    int sync(FileHandle file) override;
    int close(FileHandle file) override;
    int remove(const std::string& name) override;
    int renameNoReplace(const std::string& from, const std::string& to) override;
    int syncDirectory() override { return 0; }
    int becomeDirectoryOwner() override { return 0; }
    int lockDirectory(const std::string&) override { return 0; }
    std::string directoryPath() override { return "."; }
    SysResult<FileStatus> fileStatus(FileHandle file) override;
    SysResult<FileStatus> entryStatus(const std::string& name) override;
    int setOwner(FileHandle file, std::uint32_t, std::uint32_t) override {
        return isOpen(file) ? 0 : EBADF;
    }
    int setPermissions(FileHandle file, std::uint32_t) override { return isOpen(file) ? 0 : EBADF; }

  private:
    bool isOpen(FileHandle file) const { return open_ && file == kHandle; }

    static constexpr FileHandle kHandle = 3;
    std::string name_;
    std::string content_;
    bool exists_ = false;
    bool open_ = false;
};

}  // namespace reriduru
