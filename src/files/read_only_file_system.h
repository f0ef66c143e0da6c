#pragma once

#include "files/file_system.h"

namespace reriduru {

// A file system that reads through another one and refuses every change with EROFS, as a
// read-only file system does: creating, writing, syncing a written file, removing, renaming and
// giving a file an owner or bits. A dry run works on it, so that nothing it does can change a
// file of the league. Taking on the identity of the league files' owner and the directory's lock go
// through: a dry run reads as a run does and keeps other runs out meanwhile, and the lock file is
// the one file that it may create.
class ReadOnlyFileSystem final : public FileSystem {
  public:
    explicit ReadOnlyFileSystem(FileSystem& inner) : inner_(inner) {}

    SysResult<std::vector<std::string>> listDirectory() override;
    SysResult<FileHandle> open(const std::string& name, OpenMode mode) override;
    SysResult<std::size_t> readAt(FileHandle file, std::uint64_t offset,
                                  std::span<char> into) override;
    SysResult<std::shared_ptr<const FileBytes>> mapForReading(FileHandle file) override;
    SysResult<std::size_t> writeAt(FileHandle file, std::uint64_t offset,
                                   std::span<const char> bytes) override;
    int sync(FileHandle file) override;
    int startWriteback(FileHandle file, std::uint64_t offset, std::uint64_t length) override;
    int close(FileHandle file) override;
    int remove(const std::string& name) override;
    int renameNoReplace(const std::string& from, const std::string& to) override;
    int exchange(const std::string& first, const std::string& second) override;
    int syncDirectory() override;
    int becomeUser(std::uint32_t user, std::uint32_t group) override;
    int lockDirectory(const std::string& lockFile) override;
    SysResult<FileStatus> fileStatus(FileHandle file) override;
    SysResult<FileStatus> entryStatus(const std::string& name) override;
    int setOwner(FileHandle file, std::uint32_t owner, std::uint32_t group) override;
    int setPermissions(FileHandle file, std::uint32_t permissions) override;
    std::string directoryPath() override;
    RunIdentity identity() override { return inner_.identity(); }
    std::string userName(std::uint32_t user) override { return inner_.userName(user); }
    std::string groupName(std::uint32_t group) override { return inner_.groupName(group); }
    // What the directory allows, not what this view does: a dry run tells what a run could do.
    int mayWriteDirectory() override { return inner_.mayWriteDirectory(); }
    SysResult<FileStatus> directoryStatus() override { return inner_.directoryStatus(); }

  private:
    FileSystem& inner_;
};

}  // namespace reriduru
