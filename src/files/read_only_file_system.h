#pragma once

#include "files/file_system_wrapper.h"

namespace reriduru {

// A file system that reads through another one and refuses every change with EROFS, as a
// read-only file system does: creating, writing, syncing a written file, removing, renaming and
// giving a file an owner or bits. A dry run works on it, so that nothing it does can change a
// file of the league. The directory's lock goes through: a dry run keeps other runs out while it
// reads, and the lock file is the one file that it may create. Who the run is is no file
// operation: a dry run takes on the identity of the league files' owner through the process's own
// seam (process_identity.h), as a run does, and reads what a run would.
class ReadOnlyFileSystem final : public FileSystemWrapper {
  public:
    using FileSystemWrapper::FileSystemWrapper;

    // Reading only.
    SysResult<FileHandle> open(const std::string& name, OpenMode mode) override;
    // Every change refused.
    SysResult<std::size_t> writeAt(FileHandle file, std::uint64_t offset,
                                   std::span<const char> bytes) override;
    int sync(FileHandle file) override;
    int startWriteback(FileHandle file, std::uint64_t offset, std::uint64_t length) override;
    int remove(const std::string& name) override;
    int renameNoReplace(const std::string& from, const std::string& to) override;
    int exchange(const std::string& first, const std::string& second) override;
    int syncDirectory() override;
    int setOwner(FileHandle file, std::uint32_t owner, std::uint32_t group) override;
    int setPermissions(FileHandle file, std::uint32_t permissions) override;
    // What the directory allows is told as it is, not what this view does: a dry run tells what
    // a run could do.
};

}  // namespace reriduru
