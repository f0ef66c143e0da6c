#include "files/file_system_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "files/mapped_file_posix.h"

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif
#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif

namespace reriduru {
namespace {

int renameWithFlags(const char* from, const char* to, unsigned int flags) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 28))
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, flags);
#else
    return static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, flags));
#endif
}

// fsync, where "cannot be synced that way" counts as done.
int syncDescriptor(int descriptor) {
    if (::fsync(descriptor) == 0) return 0;
    const int error = errno;
    // EROFS is no such answer: a file system that has failed (ext4 once it aborted on an error)
    // gives it with the data not on storage.
    return error == EINVAL ? 0 : error;
}

FileKind kindOf(mode_t mode) {
    if (S_ISREG(mode)) return FileKind::Regular;
    if (S_ISDIR(mode)) return FileKind::Directory;
    if (S_ISLNK(mode)) return FileKind::SymbolicLink;
    return FileKind::Other;
}

FileStatus statusOf(const struct stat& status) {
    FileStatus result;
    result.kind = kindOf(status.st_mode);
    result.device = static_cast<std::uint64_t>(status.st_dev);
    result.inode = static_cast<std::uint64_t>(status.st_ino);
    result.size = static_cast<std::uint64_t>(status.st_size);
    result.modifiedNanoseconds = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 +
                                 static_cast<std::int64_t>(status.st_mtim.tv_nsec);
    result.owner = static_cast<std::uint32_t>(status.st_uid);
    result.group = static_cast<std::uint32_t>(status.st_gid);
    result.permissions = static_cast<std::uint32_t>(status.st_mode & 07777);
    return result;
}

// Closes a descriptor that was opened and is given up; the error that matters is the one given.
SysResult<FileHandle> giveUp(int descriptor, int error) {
    ::close(descriptor);
    return {-1, error};
}

int openRetrying(const char* name, int flags, mode_t bits = 0) {
    int descriptor = -1;
    do {
        descriptor = ::open(name, flags, bits);
    } while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

// The refusal of a file that is no regular file, by its status.
int refusalOfKind(mode_t mode) {
    if (S_ISREG(mode)) return 0;
    if (S_ISLNK(mode)) return ELOOP;
    if (S_ISDIR(mode)) return EISDIR;
    return ENXIO;
}

// Opens the existing entry `name` with `flags` (the access mode and O_CLOEXEC) only when it is
// a regular file, never through a symbolic link, and without ever opening anything else as a
// file: the entry itself is taken first as a path (O_PATH, which opens no device and waits for
// no FIFO), its kind told from that, and only a regular file opened through it. ENOENT when
// there is no such entry. Where /proc is not mounted, the entry is looked at by lstat and then
// opened with O_NOFOLLOW and O_NONBLOCK, its kind checked once more on the open file.
int openRegularEntry(const char* name, int flags) {
    const int path = openRetrying(name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (path < 0) return -errno;
    struct stat status {};
    if (::fstat(path, &status) != 0) {
        const int error = errno;
        ::close(path);
        return -error;
    }
    if (const int refusal = refusalOfKind(status.st_mode); refusal != 0) {
        ::close(path);
        return -refusal;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(path);
    int descriptor = openRetrying(self.c_str(), flags | O_NOCTTY);
    const int error = errno;
    ::close(path);
    if (descriptor >= 0) return descriptor;
    if (error != ENOENT) return -error;
    // No /proc: by the name, checked before and after.
    struct stat entry {};
    if (::lstat(name, &entry) != 0) return -errno;
    if (const int refusal = refusalOfKind(entry.st_mode); refusal != 0) return -refusal;
    descriptor = openRetrying(name, flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (descriptor < 0) return -errno;
    struct stat opened {};
    const int refusal = ::fstat(descriptor, &opened) != 0 ? errno : refusalOfKind(opened.st_mode);
    const int statusFlags = refusal == 0 ? ::fcntl(descriptor, F_GETFL) : -1;
    if (refusal != 0 || statusFlags < 0 ||
        ::fcntl(descriptor, F_SETFL, statusFlags & ~O_NONBLOCK) != 0) {
        const int failure = refusal != 0 ? refusal : errno;
        ::close(descriptor);
        return -failure;
    }
    return descriptor;
}

// Opens the regular file `name` as openRegularEntry does, or, where there is none, creates it,
// exclusively, so that a link or a FIFO made meanwhile is never opened either; `created` says
// which. `access` is the access mode. A negative errno when neither can be done.
int openOrCreateRegular(const char* name, int access, bool& created) {
    for (int tries = 0; tries < 8; ++tries) {
        created = false;
        const int existing = openRegularEntry(name, access | O_CLOEXEC);
        if (existing != -ENOENT) return existing;
        const int made =
            openRetrying(name, access | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
        if (made >= 0) {
            created = true;
            return made;
        }
        if (errno != EEXIST) return -errno;
        // Made by another process between the two: opened as an existing entry next time.
    }
    return -EEXIST;
}

}  // namespace

PosixFileSystem::~PosixFileSystem() {
    if (lock_ >= 0) ::close(lock_);
}

SysResult<std::vector<std::string>> PosixFileSystem::listDirectory() {
    DIR* directory = ::opendir(".");
    if (directory == nullptr) return {{}, errno};
    std::vector<std::string> names;
    int error = 0;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(directory);
        if (entry == nullptr) {
            error = errno;
            break;
        }
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(directory);
    if (error != 0) return {{}, error};
    return {std::move(names), 0};
}

SysResult<FileHandle> PosixFileSystem::open(const std::string& name, OpenMode mode) {
    int descriptor = -1;
    switch (mode) {
        case OpenMode::ReadNoFollow:
            descriptor = openRegularEntry(name.c_str(), O_RDONLY | O_CLOEXEC);
            break;
        case OpenMode::CreateNew:
            // O_EXCL never opens an existing entry at all, a link or a special file included.
            descriptor =
                openRetrying(name.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
            if (descriptor < 0) descriptor = -errno;
            break;
        case OpenMode::ReadWriteCreate: {
            bool created = false;
            descriptor = openOrCreateRegular(name.c_str(), O_RDWR, created);
            break;
        }
    }
    if (descriptor < 0) return {-1, -descriptor};
    return {descriptor, 0};
}

SysResult<std::size_t> PosixFileSystem::readAt(FileHandle file, std::uint64_t offset,
                                               std::span<char> into) {
    for (;;) {
        const ssize_t count = ::pread(file, into.data(), into.size(), static_cast<off_t>(offset));
        if (count >= 0) return {static_cast<std::size_t>(count), 0};
        if (errno != EINTR) return {0, errno};
    }
}

SysResult<std::shared_ptr<const FileBytes>> PosixFileSystem::mapForReading(FileHandle file) {
    struct stat status {};
    if (::fstat(file, &status) != 0) return {nullptr, errno};
    const auto size = static_cast<std::size_t>(status.st_size);
    if (size == 0) return {std::make_shared<const HeldBytes>(std::string()), 0};
    auto mapped = mapFileForReading(file, size);
    if (mapped.error != ENODEV) return mapped;
    // A file system that cannot map files: the bytes are read into memory of their own.
    std::string bytes(size, '\0');
    std::size_t got = 0;
    while (got < size) {
        auto read = readAt(file, got, std::span<char>(bytes.data() + got, size - got));
        if (!read.ok()) return {nullptr, read.error};
        if (read.value == 0) break;  // cut short since its status was taken
        got += read.value;
    }
    bytes.resize(got);
    return {std::make_shared<const HeldBytes>(std::move(bytes)), 0};
}

SysResult<std::size_t> PosixFileSystem::writeAt(FileHandle file, std::uint64_t offset,
                                                std::span<const char> bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::pwrite(file, bytes.data() + written, bytes.size() - written,
                                       static_cast<off_t>(offset + written));
        if (count < 0) {
            if (errno == EINTR) continue;
            return {written, errno};
        }
        if (count == 0) break;  // nothing more fits: a short write
        written += static_cast<std::size_t>(count);
    }
    return {written, 0};
}

int PosixFileSystem::sync(FileHandle file) {
    return syncDescriptor(file);
}

int PosixFileSystem::startWriteback(FileHandle file, std::uint64_t offset, std::uint64_t length) {
    if (::sync_file_range(file, static_cast<off_t>(offset), static_cast<off_t>(length),
                          SYNC_FILE_RANGE_WRITE) == 0) {
        return 0;
    }
    const int error = errno;
    // A file system or a file that cannot start it early leaves it all to the sync.
    return error == EINVAL || error == ESPIPE || error == ENOSYS || error == EOPNOTSUPP ? 0 : error;
}

int PosixFileSystem::close(FileHandle file) {
    // On Linux the descriptor is released even when close is interrupted, so EINTR is no
    // failure; calling close again could release a descriptor opened meanwhile.
    if (::close(file) == 0 || errno == EINTR) return 0;
    return errno;
}

int PosixFileSystem::remove(const std::string& name) {
    return ::unlink(name.c_str()) == 0 ? 0 : errno;
}

int PosixFileSystem::renameNoReplace(const std::string& from, const std::string& to) {
    if (renameWithFlags(from.c_str(), to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    const int error = errno;
    if (error != EINVAL && error != ENOSYS) return error;
    // The file system does not know the flag: a hard link of the new name fails with EEXIST
    // when that name exists, so nothing is ever replaced.
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    if (::unlink(from.c_str()) != 0) {
        const int unlinkError = errno;
        ::unlink(to.c_str());  // back to the old name alone; the unlink's error is the answer
        return unlinkError;
    }
    return 0;
}

int PosixFileSystem::exchange(const std::string& first, const std::string& second) {
    if (renameWithFlags(first.c_str(), second.c_str(), RENAME_EXCHANGE) == 0) return 0;
    const int error = errno;
    // A kernel or a file system that cannot swap two entries.
    return error == ENOSYS || error == EOPNOTSUPP ? EINVAL : error;
}

int PosixFileSystem::syncDirectory() {
    const int descriptor = openRetrying(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return errno;
    const int error = syncDescriptor(descriptor);
    ::close(descriptor);
    return error;
}

int PosixFileSystem::lockDirectory(const std::string& lockFile) {
    if (lock_ < 0) {
        bool created = false;
        const int descriptor = openOrCreateRegular(lockFile.c_str(), O_RDONLY, created);
        if (descriptor < 0) return -descriptor;
        struct stat status {};
        if (::fstat(descriptor, &status) != 0) return giveUp(descriptor, errno).error;
        // Made by a user other than the directory's owner (one who may write in it): the file
        // goes to the directory's group, open to it, so that the owner's runs, in that group,
        // can still take the lock. Where the group cannot be given, it stays 0600.
        struct stat directory {};
        if (created && ::stat(".", &directory) == 0 && directory.st_uid != status.st_uid &&
            (status.st_gid == directory.st_gid ||
             ::fchown(descriptor, static_cast<uid_t>(-1), directory.st_gid) == 0)) {
            ::fchmod(descriptor, 0660);
        }
        lock_ = descriptor;
    }
    int result = -1;
    do {
        result = ::flock(lock_, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : errno;
}

SysResult<FileStatus> PosixFileSystem::fileStatus(FileHandle file) {
    struct stat status {};
    if (::fstat(file, &status) != 0) return {{}, errno};
    return {statusOf(status), 0};
}

SysResult<FileStatus> PosixFileSystem::entryStatus(const std::string& name) {
    struct stat status {};
    if (::lstat(name.c_str(), &status) != 0) return {{}, errno};
    return {statusOf(status), 0};
}

int PosixFileSystem::setOwner(FileHandle file, std::uint32_t owner, std::uint32_t group) {
    const auto ownerId = owner == kUnchangedId ? static_cast<uid_t>(-1) : static_cast<uid_t>(owner);
    const auto groupId = group == kUnchangedId ? static_cast<gid_t>(-1) : static_cast<gid_t>(group);
    return ::fchown(file, ownerId, groupId) == 0 ? 0 : errno;
}

int PosixFileSystem::setPermissions(FileHandle file, std::uint32_t permissions) {
    return ::fchmod(file, static_cast<mode_t>(permissions & 07777)) == 0 ? 0 : errno;
}

int PosixFileSystem::mayWriteDirectory() {
    return ::faccessat(AT_FDCWD, ".", W_OK | X_OK, AT_EACCESS) == 0 ? 0 : errno;
}

SysResult<FileStatus> PosixFileSystem::directoryStatus() {
    struct stat status {};
    if (::stat(".", &status) != 0) return {{}, errno};
    return {statusOf(status), 0};
}

namespace {

// The path the kernel last knew the current directory by, with " (deleted)" after it when the
// directory was removed; none when it cannot be told.
std::optional<std::string> lastKnownPath() {
    std::string path(4096, '\0');
    const ssize_t length = ::readlink("/proc/self/cwd", path.data(), path.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) return std::nullopt;
    path.resize(static_cast<std::size_t>(length));
    if (path.front() != '/') return std::nullopt;
    return path;
}

}  // namespace

std::string PosixFileSystem::directoryPath() {
    // getcwd names the directory by the path it has now, also after it was moved.
    std::string path(256, '\0');
    for (;;) {
        if (::getcwd(path.data(), path.size()) != nullptr) {
            path.resize(std::char_traits<char>::length(path.c_str()));
            return path;
        }
        if (errno != ERANGE || path.size() > 65536) break;
        path.resize(path.size() * 2);
    }
    // A directory that was removed has no path any more: the one it had, and that it is gone.
    constexpr std::string_view kDeleted = " (deleted)";
    if (std::optional<std::string> last = lastKnownPath(); last && last->ends_with(kDeleted)) {
        last->resize(last->size() - kDeleted.size());
        return *last + " (removed)";
    }
    return ".";
}

}  // namespace reriduru
