#include "files/read_only_file_system.h"

#include <cerrno>

namespace reriduru {

SysResult<FileHandle> ReadOnlyFileSystem::open(const std::string& name, OpenMode mode) {
    if (mode != OpenMode::ReadNoFollow) return {-1, EROFS};
    return FileSystemWrapper::open(name, mode);
}

SysResult<std::size_t> ReadOnlyFileSystem::writeAt(FileHandle, std::uint64_t,
                                                   std::span<const char>) {
    return {0, EROFS};
}

int ReadOnlyFileSystem::sync(FileHandle) {
    // Only a file opened for reading can be open here: there is nothing of it to bring to
    // storage, and a sync must not stand for a change.
    return EROFS;
}

int ReadOnlyFileSystem::startWriteback(FileHandle, std::uint64_t, std::uint64_t) {
    return EROFS;
}

// The name is not looked at: a file that does not exist gives EROFS too.
int ReadOnlyFileSystem::remove(const std::string&) {
    return EROFS;
}

int ReadOnlyFileSystem::renameNoReplace(const std::string&, const std::string&) {
    return EROFS;
}

int ReadOnlyFileSystem::exchange(const std::string&, const std::string&) {
    return EROFS;
}

int ReadOnlyFileSystem::syncDirectory() {
    return EROFS;
}

int ReadOnlyFileSystem::setOwner(FileHandle, std::uint32_t, std::uint32_t) {
    return EROFS;
}

int ReadOnlyFileSystem::setPermissions(FileHandle, std::uint32_t) {
    return EROFS;
}

}  // namespace reriduru
