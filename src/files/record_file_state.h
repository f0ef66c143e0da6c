#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/file_errors.h"
#include "files/record_file.h"
#include "files/record_scanner.h"

namespace reriduru {

// What an open reader and an open writer hold. Only the record file's own sources (the reader,
// the writer, and the rules of the one open file and the directory) include this; every other
// module asks through the functions of record_file.h.

struct RecordReader {
    FileSystem* fs = nullptr;
    FileHandle handle = -1;
    std::string name;  // the directory entry that was opened
    // What the run records of the file, when this is its first opening for reading: the bytes
    // taken are stamped there.
    FileRead* firstRead = nullptr;
    // The file's bytes, taken at the first read, and the scan of them.
    std::shared_ptr<const FileBytes> content;
    RecordScanner scanner;
    // The stamp of the bytes for firstRead, fed by the scan as it reads them (each byte before
    // the scan looks at it) and completed at the close.
    std::optional<StampInProgress> taking;
};

struct RecordWriter {
    FileSystem* fs = nullptr;
    FileHandle handle = -1;
    std::string name;            // the directory entry that was opened
    std::vector<char> pending;   // bytes written but not yet handed to the file system
    std::uint64_t position = 0;  // file offset where `pending` goes
    // Where the bytes begin that were written but not yet started towards storage.
    std::uint64_t writebackFrom = 0;
    // For a file created anew: the stamp of every byte handed to the file system so far.
    std::optional<StampInProgress> written;
};

// What the record file's sources share of the rules for the one open file and the directory.
namespace recordFile {

// "File already open" while any file is open.
void refuseWhileOpen(const Files& files, const Where& where);
// "Illegal function call" unless it is the open file.
void requireOpen(const Files& files, const RecordReader& reader, const Where& where);
void requireOpen(const Files& files, const RecordWriter& writer, const Where& where);
// The directory's entries; a refusal is raised as the error of `step`.
std::vector<std::string> listOrRaise(Files& files, FileStep step, const Where& where);

// Closes and forgets the open reader or writer; the first failure is raised after the file is
// closed and forgotten.
void closeReader(Files& files, const Where& where);
void closeWriter(Files& files, const Where& where);

}  // namespace recordFile

}  // namespace reriduru
