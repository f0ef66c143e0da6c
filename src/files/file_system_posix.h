#pragma once

#include "files/file_system.h"

namespace reriduru {

// The file system of the current directory through the POSIX calls. This is the one place that
// reads errno: every result carries it as it was right after the failing call.
//
// - open keeps only a regular file and never follows a symbolic link: an existing entry is first
//   opened as a path alone (O_PATH | O_NOFOLLOW: no device is opened, no FIFO waited for), told
//   by fstat (a link ELOOP, a directory EISDIR, anything else ENXIO), and only a regular file is
//   then opened through /proc/self/fd, so that an entry swapped in between is never opened as a
//   file. Without /proc the entry is looked at by lstat, opened with O_NOFOLLOW and O_NONBLOCK
//   and checked again. CreateNew, and ReadWriteCreate for a missing file, create with O_EXCL.
//   New files are created with the bits 0600 (less the umask), so that nobody else can open
//   them before the run has given them the bits they are to have.
// - mayWriteDirectory asks faccessat(W_OK | X_OK, AT_EACCESS), so that an access list and a
//   read-only mount count.
// - lockDirectory opens the lock file read only as open opens a file (creating it with O_EXCL
//   and the bits 0600 when it is missing) and takes flock(LOCK_EX | LOCK_NB) on it; the
//   descriptor stays open until the file system object is destroyed, at the end of the process.
//   A lock file that a user other than the directory's owner creates gets the directory's group
//   and the bits 0660, so that the owner's later runs can open it too.
// - mapForReading maps the file (mapped_file_posix.h); where the file system cannot map it, it
//   reads the file into memory of its own.
// - readAt and writeAt go on after an interrupted call; writeAt keeps writing until every byte
//   is written or the file system refuses (then the bytes written so far and the error).
// - renameNoReplace uses renameat2 with RENAME_NOREPLACE. Where the file system does not know
//   the flag (EINVAL, ENOSYS), it links the new name and then unlinks the old one, which never
//   replaces an existing entry either.
// - exchange uses renameat2 with RENAME_EXCHANGE; ENOSYS and EOPNOTSUPP (a kernel or a file
//   system that cannot swap entries) are given as EINVAL.
// - sync and syncDirectory treat EINVAL (a file or file system that cannot be synced that way)
//   as done: there is nothing to bring to storage. EROFS is a failure like any other: a file
//   system that has aborted on an error answers it with the data not on storage.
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
    int startWriteback(FileHandle file, std::uint64_t offset, std::uint64_t length) override;
    int close(FileHandle file) override;
    int remove(const std::string& name) override;
    int renameNoReplace(const std::string& from, const std::string& to) override;
    int exchange(const std::string& first, const std::string& second) override;
    int syncDirectory() override;

    PosixFileSystem() = default;
    ~PosixFileSystem() override;
    PosixFileSystem(const PosixFileSystem&) = delete;
    PosixFileSystem& operator=(const PosixFileSystem&) = delete;

    int lockDirectory(const std::string& lockFile) override;
    SysResult<FileStatus> fileStatus(FileHandle file) override;
    SysResult<FileStatus> entryStatus(const std::string& name) override;
    int setOwner(FileHandle file, std::uint32_t owner, std::uint32_t group) override;
    int setPermissions(FileHandle file, std::uint32_t permissions) override;
    std::string directoryPath() override;
    int mayWriteDirectory() override;
    SysResult<FileStatus> directoryStatus() override;

  private:
    int lock_ = -1;  // the descriptor of the lock file, which holds the lock
};

}  // namespace reriduru
