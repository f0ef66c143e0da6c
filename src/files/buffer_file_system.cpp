/*
 * Keeps at most one file in memory, as a name and a string of bytes, and answers file calls on it
 * with errno codes. A successful open hands out the single handle, which reads, writes, mapping,
 * sync and status need until close takes it back. The content outlives close and goes with remove,
 * which the open file refuses.
 */
#include "files/buffer_file_system.h"

#include <algorithm>
#include <cerrno>

namespace reriduru {

SysResult<std::vector<std::string>> BufferFileSystem::listDirectory() {
    if (!exists_) return {};
    return {{name_}, 0};
}

SysResult<FileHandle> BufferFileSystem::open(const std::string& name, OpenMode mode) {
    const bool found = exists_ && name == name_;
    // There is one handle, so a second open fails in every mode: EMFILE for the held name, ENOENT
    // for another.
    if (open_) return {-1, found ? EMFILE : ENOENT};
    if (!found) {
        if (mode == OpenMode::Read || mode == OpenMode::ReadNoFollow) return {-1, ENOENT};
        // The one place is taken, so a second name cannot be created.
        if (exists_) return {-1, ENOSPC};
        name_ = name;
        content_.clear();
        exists_ = true;
    } else if (mode == OpenMode::CreateNew) {
        return {-1, EEXIST};
    }
    open_ = true;
    return {kHandle, 0};
}

SysResult<std::size_t> BufferFileSystem::readAt(FileHandle file, std::uint64_t offset,
                                                std::span<char> into) {
    if (!isOpen(file)) return {0, EBADF};
    // At or past the end a read gives 0 bytes without error; this also keeps the subtraction below
    // from wrapping.
    if (offset >= content_.size()) return {0, 0};
    const std::size_t count = std::min<std::size_t>(into.size(), content_.size() - offset);
    std::copy_n(content_.data() + offset, count, into.data());
    return {count, 0};
}

SysResult<std::shared_ptr<const FileBytes>> BufferFileSystem::mapForReading(FileHandle file) {
    if (!isOpen(file)) return {nullptr, EBADF};
    return {std::make_shared<const HeldBytes>(content_), 0};
}

SysResult<std::size_t> BufferFileSystem::writeAt(FileHandle file, std::uint64_t offset,
                                                 std::span<const char> bytes) {
    if (!isOpen(file)) return {0, EBADF};
    if (offset == content_.size()) {
        // Writing at the end, the usual case: the bytes go in once, with no filling first.
        content_.append(bytes.data(), bytes.size());
        return {bytes.size(), 0};
    }
    // A gap before the offset becomes zeros: with 4 bytes held, 2 bytes written at 6 make the size
    // 8. A write inside the content never shortens it.
    if (content_.size() < offset + bytes.size()) content_.resize(offset + bytes.size(), '\0');
    std::copy(bytes.begin(), bytes.end(), content_.begin() + static_cast<std::ptrdiff_t>(offset));
    return {bytes.size(), 0};
}

int BufferFileSystem::sync(FileHandle file) {
    return isOpen(file) ? 0 : EBADF;
}

int BufferFileSystem::close(FileHandle file) {
    if (!isOpen(file)) return EBADF;
    open_ = false;
    return 0;
}

int BufferFileSystem::remove(const std::string& name) {
    if (!exists_ || name != name_) return ENOENT;
    if (open_) return EBUSY;
    exists_ = false;
    name_.clear();
    content_.clear();
    return 0;
}

int BufferFileSystem::renameNoReplace(const std::string& from, const std::string& to) {
    if (!exists_ || from != name_) return ENOENT;
    if (to == name_) return EEXIST;
    // The handle is not tied to the name, so an open file can be renamed.
    name_ = to;
    return 0;
}

SysResult<FileStatus> BufferFileSystem::fileStatus(FileHandle file) {
    if (!isOpen(file)) return {{}, EBADF};
    FileStatus status;
    status.size = content_.size();
    return {status, 0};
}

SysResult<FileStatus> BufferFileSystem::entryStatus(const std::string& name) {
    if (!exists_ || name != name_) return {{}, ENOENT};
    FileStatus status;
    status.size = content_.size();
    return {status, 0};
}

}  // namespace reriduru
