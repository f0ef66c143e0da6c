#pragma once

#include <cstdint>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "files/file_system.h"
#include "run/step_boundary.h"

namespace reriduru {

// Record text files: the only way the run reads, writes, deletes and renames files.
//
// Every operation raises a RunError with the run's message when it fails, reported at `where`
// (the caller's position unless given), and calls stepDone() of the boundary when it succeeds.
// At most one file is open at a time; Files owns it.

struct RecordReader {
    FileSystem* fs = nullptr;
    FileHandle handle = -1;
    std::string name;           // the directory entry that was opened
    std::vector<char> buffer;   // bytes read ahead
    std::size_t bufferPos = 0;  // next byte to deliver within buffer
    std::uint64_t fileOffset = 0;  // file offset of buffer's end
    bool endFlag = false;
    bool physicalEnd = false;   // the file has no bytes beyond buffer
    // Line ends consumed so far: every CR that ended a field or a line (with or without its LF).
    // The player file and game index use it to tell whether each record kept to its own line.
    std::uint64_t linesEnded = 0;
};

struct RecordWriter {
    FileSystem* fs = nullptr;
    FileHandle handle = -1;
    std::string name;
    std::vector<char> pending;  // bytes written but not yet handed to the file system
    std::uint64_t position = 0; // file offset where `pending` goes
};

struct Files {
    FileSystem& fs;
    StepBoundary& boundary;
    std::unique_ptr<RecordReader> reader;  // the open file, when it is open for reading
    std::unique_ptr<RecordWriter> writer;  // the open file, when it is open for writing

    Files(FileSystem& fileSystem, StepBoundary& stepBoundary)
        : fs(fileSystem), boundary(stepBoundary) {}
};

using Where = std::source_location;

RecordReader& openForReading(Files& files, std::string_view name,
                             const Where& where = Where::current());
bool atEnd(Files& files, RecordReader& reader, const Where& where = Where::current());
std::string readTextField(Files& files, RecordReader& reader,
                          const Where& where = Where::current());
float readNumberField(Files& files, RecordReader& reader, const Where& where = Where::current());
std::string readLine(Files& files, RecordReader& reader, const Where& where = Where::current());
// Once atEnd has given yes: how many bytes of the file lie after the end of its content, that
// is after its first 1Ah (0 when the content ended at the physical end or at a final 1Ah).
std::uint64_t bytesAfterContent(Files& files, RecordReader& reader,
                                const Where& where = Where::current());

RecordWriter& createForWriting(Files& files, std::string_view name,
                               const Where& where = Where::current());
RecordWriter& openForAppending(Files& files, std::string_view name,
                               const Where& where = Where::current());
void writeText(Files& files, RecordWriter& writer, std::string_view text,
               const Where& where = Where::current());
void endLine(Files& files, RecordWriter& writer, const Where& where = Where::current());
// Hands everything written so far to the file system and brings it to stable storage.
void syncToStorage(Files& files, RecordWriter& writer, const Where& where = Where::current());

void close(Files& files, RecordReader& reader, const Where& where = Where::current());
void close(Files& files, RecordWriter& writer, const Where& where = Where::current());
// Closes whatever file is open, writing out what was written to it; nothing when none is.
void closeOpenFile(Files& files, const Where& where = Where::current());

void deleteFile(Files& files, std::string_view name, const Where& where = Where::current());
void renameFile(Files& files, std::string_view oldName, std::string_view newName,
                const Where& where = Where::current());
// Brings the directory's renames and removals to stable storage.
void syncDirectory(Files& files, const Where& where = Where::current());

}  // namespace reriduru
