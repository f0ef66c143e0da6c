#include "files/read_only_file_system.h"

#include <cerrno>

namespace reriduru {

SysResult<std::vector<std::string>> ReadOnlyFileSystem::listDirectory() {
    return inner_.listDirectory();
}

SysResult<FileHandle> ReadOnlyFileSystem::open(const std::string& name, OpenMode mode) {
    if (mode != OpenMode::ReadNoFollow) return {-1, EROFS};
    return inner_.open(name, mode);
}

SysResult<std::size_t> ReadOnlyFileSystem::readAt(FileHandle file, std::uint64_t offset,
                                                  std::span<char> into) {
    return inner_.readAt(file, offset, into);
}

SysResult<std::shared_ptr<const FileBytes>> ReadOnlyFileSystem::mapForReading(FileHandle file) {
    return inner_.mapForReading(file);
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

int ReadOnlyFileSystem::close(FileHandle file) {
    return inner_.close(file);
}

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

int ReadOnlyFileSystem::becomeUser(std::uint32_t user, std::uint32_t group) {
    return inner_.becomeUser(user, group);
}

int ReadOnlyFileSystem::lockDirectory(const std::string& lockFile) {
    return inner_.lockDirectory(lockFile);
}

SysResult<FileStatus> ReadOnlyFileSystem::fileStatus(FileHandle file) {
    return inner_.fileStatus(file);
}

SysResult<FileStatus> ReadOnlyFileSystem::entryStatus(const std::string& name) {
    return inner_.entryStatus(name);
}

int ReadOnlyFileSystem::setOwner(FileHandle, std::uint32_t, std::uint32_t) {
    return EROFS;
}

int ReadOnlyFileSystem::setPermissions(FileHandle, std::uint32_t) {
    return EROFS;
}

std::string ReadOnlyFileSystem::directoryPath() {
    return inner_.directoryPath();
}

}  // namespace reriduru
