#pragma once

#include "files/file_system.h"

namespace reriduru {

// The file system of the current directory through the POSIX calls. This is the one place that
// reads errno: every result carries it as it was right after the failing call.
//
// - open never waits (O_NONBLOCK, so a FIFO or a device cannot hold the run) and keeps only a
//   regular file: a directory is refused with EISDIR, anything else with ENXIO. Reading follows
//   symbolic links; creating and appending never do (O_NOFOLLOW), and CreateNew creates with
//   O_EXCL. New files are created with the bits 0600 (less the umask), so that nobody else can
//   open them before the run has given them the bits they are to have.
// - lockDirectory takes flock(LOCK_EX | LOCK_NB) on a descriptor of "." that stays open until
//   the file system object is destroyed, at the end of the process.
// - mapForReading maps the file (mapped_file_posix.h); where the file system cannot map it, it
//   reads the file into memory of its own.
// - readAt and writeAt go on after an interrupted call; writeAt keeps writing until every byte
//   is written or the file system refuses (then the bytes written so far and the error).
// - renameNoReplace uses renameat2 with RENAME_NOREPLACE. Where the file system does not know
//   the flag (EINVAL, ENOSYS), it links the new name and then unlinks the old one, which never
//   replaces an existing entry either.
// - sync and syncDirectory treat EINVAL and EROFS (a special file or a file system that cannot
//   be synced) as done: there is nothing to bring to storage.
class PosixFileSystem final : public FileSystem {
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
    int syncDirectory() override;

    PosixFileSystem() = default;
    ~PosixFileSystem() override;
    PosixFileSystem(const PosixFileSystem&) = delete;
    PosixFileSystem& operator=(const PosixFileSystem&) = delete;

    int lockDirectory() override;
    SysResult<FileStatus> fileStatus(FileHandle file) override;
    SysResult<FileStatus> entryStatus(const std::string& name) override;
    int setOwner(FileHandle file, std::uint32_t owner, std::uint32_t group) override;
    int setPermissions(FileHandle file, std::uint32_t permissions) override;
    std::string directoryPath() override;

  private:
    int directoryLock_ = -1;  // the descriptor of "." that holds the lock
};

}  // namespace reriduru
