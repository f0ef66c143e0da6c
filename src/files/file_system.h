#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace reriduru {

// All that the program asks of the file system of the current directory. Every operation
// reports the platform's error number (errno values, 0 for success); the record file layer
// turns those numbers into the run's messages. Names are exact names of directory entries:
// matching names without regard to letter case happens above this seam.
//
// Tests wrap or replace the real implementation to make any single operation fail.
using FileHandle = int;

template <class T>
struct SysResult {
    T value{};
    int error = 0;
    bool ok() const { return error == 0; }
};

enum class OpenMode {
    Read,            // an existing file, read only
    CreateTruncate,  // create, or empty an existing file; write only
    ReadWriteCreate  // create when missing, keep the content; read and write
};

class FileSystem {
  public:
    virtual ~FileSystem() = default;

    // Names of the entries of the current directory (without "." and "..").
    virtual SysResult<std::vector<std::string>> listDirectory() = 0;
    virtual SysResult<FileHandle> open(const std::string& name, OpenMode mode) = 0;
    virtual SysResult<std::uint64_t> fileSize(FileHandle file) = 0;
    // Reads up to into.size() bytes at offset; 0 bytes read means the physical end.
    virtual SysResult<std::size_t> readAt(FileHandle file, std::uint64_t offset,
                                          std::span<char> into) = 0;
    // Writes at offset; a result below bytes.size() is a short write (the medium is full).
    virtual SysResult<std::size_t> writeAt(FileHandle file, std::uint64_t offset,
                                           std::span<const char> bytes) = 0;
    // Brings the file's content to stable storage.
    virtual int sync(FileHandle file) = 0;
    virtual int close(FileHandle file) = 0;
    virtual int remove(const std::string& name) = 0;
    // Renames without ever replacing an existing entry (EEXIST when `to` exists).
    virtual int renameNoReplace(const std::string& from, const std::string& to) = 0;
    // Brings the directory's entries (creations, removals, renames) to stable storage.
    virtual int syncDirectory() = 0;
};

}  // namespace reriduru
