/*
 * Forwards each call of the file system interface to another file system held by reference, and
 * passes arguments, results and error numbers through unchanged. A subclass overrides the calls it
 * alters and reaches the wrapped object through inner(). Since a wrapper is itself a FileSystem,
 * wrappers can be stacked.
 */
#pragma once

#include "files/file_system.h"

namespace reriduru {

// A file system that hands every operation to another one: the base of a wrapper that changes
// only some of them (the read-only view of a dry run, the faulty file system of the tests), so
// that each wrapper states only what it changes.
class FileSystemWrapper : public FileSystem {
  public:
    // The wrapped file system is not owned and has to outlive the wrapper.
    explicit FileSystemWrapper(FileSystem& inner) : inner_(inner) {}

    SysResult<std::vector<std::string>> listDirectory() override { return inner_.listDirectory(); }
    // The handle is the wrapped file system's own, so a subclass that makes up handles must also
    // override the calls that take one.
    SysResult<FileHandle> open(const std::string& name, OpenMode mode) override {
        return inner_.open(name, mode);
    }
    SysResult<std::size_t> readAt(FileHandle file, std::uint64_t offset,
                                  std::span<char> into) override {
        return inner_.readAt(file, offset, into);
    }
    SysResult<std::shared_ptr<const FileBytes>> mapForReading(FileHandle file) override {
        return inner_.mapForReading(file);
    }
    SysResult<std::size_t> writeAt(FileHandle file, std::uint64_t offset,
                                   std::span<const char> bytes) override {
        return inner_.writeAt(file, offset, bytes);
    }
    int sync(FileHandle file) override { return inner_.sync(file); }
    int startWriteback(FileHandle file, std::uint64_t offset, std::uint64_t length) override {
        return inner_.startWriteback(file, offset, length);
    }
    int close(FileHandle file) override { return inner_.close(file); }
    int remove(const std::string& name) override { return inner_.remove(name); }
    int renameNoReplace(const std::string& from, const std::string& to) override {
        return inner_.renameNoReplace(from, to);
    }
    int exchange(const std::string& first, const std::string& second) override {
        return inner_.exchange(first, second);
    }
    int syncDirectory() override { return inner_.syncDirectory(); }
    // The lock belongs to the wrapped object, so destroying the wrapper does not release it.
    int lockDirectory(const std::string& lockFile) override {
        return inner_.lockDirectory(lockFile);
    }
    SysResult<FileStatus> fileStatus(FileHandle file) override { return inner_.fileStatus(file); }
    SysResult<FileStatus> entryStatus(const std::string& name) override {
        return inner_.entryStatus(name);
    }
    int setOwner(FileHandle file, std::uint32_t owner, std::uint32_t group) override {
        return inner_.setOwner(file, owner, group);
    }
    int setPermissions(FileHandle file, std::uint32_t permissions) override {
        return inner_.setPermissions(file, permissions);
    }
    std::string directoryPath() override { return inner_.directoryPath(); }
    int mayWriteDirectory() override { return inner_.mayWriteDirectory(); }
    SysResult<FileStatus> directoryStatus() override { return inner_.directoryStatus(); }

  protected:
    // Calls made on this object go past the subclass's overrides, and so do calls the wrapped file
    // system makes on itself.
    FileSystem& inner() { return inner_; }

  private:
    // Being a reference, it is bound once and cannot be switched to another file system later.
    FileSystem& inner_;
};

}  // namespace reriduru
