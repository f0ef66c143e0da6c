#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace reriduru {

// All that the program asks of the file system of the current directory. Every operation
// reports the platform's error number (errno values, 0 for success); the record file layer
// turns those numbers into the run's messages. Names are exact names of directory entries:
// matching names without regard to letter case happens above this seam. Who the process is, and
// becoming the owner of the files, is a seam of its own (process_identity.h).
//
// Tests wrap or replace the real implementation to make any single operation fail.
using FileHandle = int;

template <class T>
struct SysResult {
    T value{};
    int error = 0;
    bool ok() const { return error == 0; }
};

// Every open refuses anything but a regular file: a directory with EISDIR, any other kind (a
// FIFO, a device, a socket) with ENXIO, and it never waits for one. No mode follows a symbolic
// link: a link is refused (ELOOP, EEXIST for CreateNew) without opening what it points to. Nor
// is a special file ever opened to read or write it, not even to refuse it: the entry is told
// apart before it is opened as a file.
enum class OpenMode {
    ReadNoFollow,    // an existing file, read only; a symbolic link is refused (ELOOP)
    CreateNew,       // create a file where no entry of that name exists (else EEXIST); write only
    ReadWriteCreate  // create when missing, keep the content; read and write
};

enum class FileKind { Regular, Directory, SymbolicLink, Other };

// What the file system tells of a file: its kind, which file it is (device and inode), its size,
// when its content last changed, its owner, group and permission bits.
struct FileStatus {
    FileKind kind = FileKind::Regular;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedNanoseconds = 0;  // since the epoch
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    std::uint32_t permissions = 0;  // the bits 07777

    friend bool operator==(const FileStatus&, const FileStatus&) = default;
};

// A file's bytes in memory, as mapForReading gives them: the file's content at that moment, to
// its physical end, followed by one NUL that a scan may read and that is no byte of the file.
class FileBytes {
  public:
    virtual ~FileBytes() = default;
    virtual std::string_view bytes() const = 0;
};

// Bytes of their own, for a file system that holds its files in memory or had to read one.
class HeldBytes final : public FileBytes {
  public:
    explicit HeldBytes(std::string bytes) : bytes_(std::move(bytes)) {}
    std::string_view bytes() const override { return bytes_; }

  private:
    std::string bytes_;  // a std::string keeps a NUL after its last character
};

// An owner or group that setOwner leaves as it is.
inline constexpr std::uint32_t kUnchangedId = 0xFFFFFFFFu;

class FileSystem {
  public:
    virtual ~FileSystem() = default;

    // Names of the entries of the current directory (without "." and "..").
    virtual SysResult<std::vector<std::string>> listDirectory() = 0;
    virtual SysResult<FileHandle> open(const std::string& name, OpenMode mode) = 0;
    // Reads up to into.size() bytes at offset; 0 bytes read means the physical end.
    virtual SysResult<std::size_t> readAt(FileHandle file, std::uint64_t offset,
                                          std::span<char> into) = 0;
    // The whole content of the open file as it is now, for the reader to scan in place; it
    // stays valid after the file is closed, for as long as it is held.
    virtual SysResult<std::shared_ptr<const FileBytes>> mapForReading(FileHandle file) = 0;
    // Writes at offset; a result below bytes.size() is a short write (the medium is full).
    virtual SysResult<std::size_t> writeAt(FileHandle file, std::uint64_t offset,
                                           std::span<const char> bytes) = 0;
    // Brings the file's content to stable storage.
    virtual int sync(FileHandle file) = 0;
    // Starts bringing the bytes of that range of a file being written to stable storage, and
    // returns without waiting for them: a later sync then has less left to wait for. Nothing is
    // promised of those bytes until that sync. 0 as well where the file system offers no such
    // start.
    virtual int startWriteback(FileHandle file, std::uint64_t offset, std::uint64_t length) = 0;
    virtual int close(FileHandle file) = 0;
    virtual int remove(const std::string& name) = 0;
    // Renames without ever replacing an existing entry (EEXIST when `to` exists).
    virtual int renameNoReplace(const std::string& from, const std::string& to) = 0;
    // Swaps two existing entries in one step: each name then finds the other's file, and at no
    // instant is either name missing. EINVAL where the file system cannot swap entries (nothing
    // has changed then); ENOENT when either is missing.
    virtual int exchange(const std::string& first, const std::string& second) = 0;
    // Brings the directory's entries (creations, removals, renames) to stable storage.
    virtual int syncDirectory() = 0;

    // ---- Sharing the directory with other programs ----

    // Takes the exclusive lock that keeps every other run out of the current directory, without
    // waiting (EWOULDBLOCK when another process holds it), on the file of exactly that name. The
    // file is created when missing, with the bits 0600, and holds no data; a symbolic link of
    // that name is refused (ELOOP), never followed. The lock is held until the process ends.
    virtual int lockDirectory(const std::string& lockFile) = 0;
    // The status of an open file.
    virtual SysResult<FileStatus> fileStatus(FileHandle file) = 0;
    // The status of the directory entry itself: a symbolic link is described, not followed.
    virtual SysResult<FileStatus> entryStatus(const std::string& name) = 0;
    // Gives the open file that owner and group (either kUnchangedId: left as it is).
    virtual int setOwner(FileHandle file, std::uint32_t owner, std::uint32_t group) = 0;
    // Gives the open file those permission bits (07777).
    virtual int setPermissions(FileHandle file, std::uint32_t permissions) = 0;

    // The absolute path of the current directory, for telling a sysop which league a failure
    // concerns; for a directory that was removed, the path it had followed by " (removed)"; "."
    // when it cannot be told at all. Not a step of the run.
    virtual std::string directoryPath() = 0;

    // ---- What the directory allows the run (neither is a step of the run) ----

    // 0 when the process may create and remove entries of the current directory, else why not
    // (EACCES, EROFS).
    virtual int mayWriteDirectory() = 0;
    // The status of the current directory itself.
    virtual SysResult<FileStatus> directoryStatus() = 0;
};

}  // namespace reriduru
