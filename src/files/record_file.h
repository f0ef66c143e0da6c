#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "base/step_boundary.h"
#include "files/field_text.h"
#include "files/file_stamp.h"
#include "files/file_system.h"
#include "files/process_identity.h"

namespace reriduru {

// Record text files: the only way the run reads, writes, deletes and renames files.
//
// Every operation raises a RunError with the run's message when it fails, reported at `where`
// (the caller's position unless given), and calls stepDone() of the boundary when it succeeds.
// Right before it asks the file system anything (a listing, an opening, a read, a status, a
// change, a close) it calls beforeFileStep() of the boundary; a write that only adds to the
// line in memory asks nothing yet.
// At most one file is open at a time; Files owns it. Opening any file while one is open, for
// reading as well, is refused with "File already open", and so are deleting and renaming the
// open file (its name compared without regard to letter case).
//
// Names are found in the current directory without regard to letter case (file_names.h); a file
// that is created, and a file that is renamed, gets the upper-case form of the name given.
//
// Reading: the first read of an open file takes all its bytes into memory at once
// (FileSystem::mapForReading), and every read after that takes them from there; fields and
// lines are views into them where they stand in the file in one piece. The content of a file ends
// at its physical end or at its first 1Ah, whichever comes first. NUL bytes are bytes like any
// other for every rule (they are no blank, no terminator, and a NUL between CR and LF keeps the LF
// from following the CR directly), except that they are never put into a field or a line.
//
// Writing goes out line by line, and a line longer than a block in blocks: endLine hands the
// line to the file system, writeText hands bytes over once a block is full, close and
// syncToStorage hand over the rest. Each line a record file is given is thus in the file before
// the run shows anything after it (a dot of progress), and before it asks the file system for
// anything else. When a write fails, the bytes that could
// not be written are dropped and the file stays open; it holds every byte written before the
// failure. A close that fails has closed the file all the same.
//
// A reader or writer that is no longer open does nothing when closed; reading or writing
// through it raises "Illegal function call".

// Writing, and reading a whole file to check it, move bytes in blocks of this size: one call of
// the file system per block, not per byte.
inline constexpr std::size_t kFileBlockSize = 64 * 1024;

// An open file, for reading and for writing: what they hold is the record file's own.
struct RecordReader;
struct RecordWriter;

// A file as the run opened it for reading: the directory entry, the file's status then, and the
// stamp of the bytes that its first read took into memory (none while no read has).
struct FileRead {
    std::string entry;
    FileStatus status;
    std::optional<FileStamp> stamp;
};

struct Files {
    FileSystem& fs;
    ProcessIdentity& process;  // who the run is, and becoming the owner of the league's files
    StepBoundary& boundary;
    std::unique_ptr<RecordReader> reader;  // the open file, when it is open for reading
    std::unique_ptr<RecordWriter> writer;  // the open file, when it is open for writing

    Files(FileSystem& fileSystem, ProcessIdentity& processIdentity, StepBoundary& stepBoundary);
    ~Files();

    // By the upper-case form of the name given: the first opening for reading of each name.
    std::map<std::string, FileRead> filesRead;
    // By the upper-case form of a name: the owner, group and permission bits that a file created
    // under it gets (createLike).
    std::map<std::string, FileStatus> createdLike;
    // By the upper-case form of a name: the stamp of the bytes written to the file created under
    // it, once it is closed with all of them written, until the name is written, deleted or
    // renamed again.
    std::map<std::string, FileStamp> filesWritten;
};

using Where = std::source_location;

// What stands between two fields of a written record.
inline constexpr std::string_view kFieldSeparator = ", ";

// Never through a symbolic link: an entry that is one raises "<entry> is a symbolic link" before
// anything it points to is opened.
RecordReader& openForReading(Files& files, std::string_view name,
                             const Where& where = Where::current());
bool atEnd(Files& files, RecordReader& reader, const Where& where = Where::current());
// A field's text and a line are most often views into the file's bytes (field_text.h).
FieldText readTextField(Files& files, RecordReader& reader, const Where& where = Where::current());
// The field's text by textToNumber, rounded to single precision; a magnitude beyond the largest
// single-precision number raises "Overflow".
float readNumberField(Files& files, RecordReader& reader, const Where& where = Where::current());
// Reads a number field by the same rules, without converting it: the bytes the field takes in
// the file, from its first byte (after the blanks skipped) up to its terminator, with every NUL
// and line end that stands between them, as the file holds them. The read position ends where
// readNumberField leaves it. For a caller that checks what a field holds before taking its value.
FieldText readNumberFieldBytes(Files& files, RecordReader& reader,
                               const Where& where = Where::current());
FieldText readLine(Files& files, RecordReader& reader, const Where& where = Where::current());
// Once atEnd has given yes: whether the bytes after the end of the content hold anything but
// padding, that is further 1Ah bytes, NUL, CR, LF and blanks (as transfer tools and editors
// leave after an end mark). Reads them, without moving the read position; before the end has
// been met it raises "Illegal function call".
bool dataAfterContent(Files& files, RecordReader& reader, const Where& where = Where::current());

// What the reads so far have met; none of these reads the file or makes a step.
// The line ends consumed: every CR that ended a field or a line (with or without its LF). The
// loaders tell by it whether each record kept to its own line.
std::uint64_t linesEnded(const RecordReader& reader);
// Whether a read has met the end of the content; once it has, every read meets it at once.
bool endMet(const RecordReader& reader);
// Whether the last text field read holds a CR: a quoted field that ran across a line end.
bool lastFieldHeldCr(const RecordReader& reader);

// An entry that the name finds is removed first (a file of another name linked to it, or a link
// of that name, is thus never written through), then the file is created anew, exclusively.
RecordWriter& createForWriting(Files& files, std::string_view name,
                               const Where& where = Where::current());
// Writing starts on the first 1Ah among the last 128 bytes, else at the end, and overwrites what
// stands there; bytes beyond the last one written stay.
RecordWriter& openForAppending(Files& files, std::string_view name,
                               const Where& where = Where::current());
// Writing starts on the first byte and overwrites what stands there; bytes beyond the last one
// written stay. A missing file is created.
RecordWriter& openForRewriting(Files& files, std::string_view name,
                               const Where& where = Where::current());
// The stamp of what the run wrote to the file of that name (in any letter case), taken from the
// bytes as they were written: for a file that createForWriting made and that has been closed
// since. Raises "Illegal function call" for any other.
FileStamp writtenStamp(const Files& files, std::string_view name,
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
// Never replaces a file: an entry of the new name in any letter case, the old file's own name
// included (a change of case alone), gives "File already exists".
void renameFile(Files& files, std::string_view oldName, std::string_view newName,
                const Where& where = Where::current());
// Swaps the files of two existing entries in one step (each entry keeps its name): neither name
// is missing at any instant. False, with nothing changed, where the file system cannot swap
// entries; a missing file gives "File not found".
bool exchangeFiles(Files& files, std::string_view first, std::string_view second,
                   const Where& where = Where::current());
// Writes `text` as the whole of a new file of that name (as createForWriting makes it) and brings
// the file, and the directory's entry of it, to stable storage.
void writeFileDurably(Files& files, std::string_view name, std::string_view text,
                      const Where& where = Where::current());
// Brings the directory's renames and removals to stable storage.
void syncDirectory(Files& files, const Where& where = Where::current());

// Whether a file of that name exists, in any letter case.
bool fileExists(Files& files, std::string_view name, const Where& where = Where::current());
// Every byte of the file as stored, to its physical end: no end mark ends it and no NUL is
// dropped. For checking a file against what was recorded of it, not for reading records: the
// file is not recorded as read (fileRead).
std::string readAllBytes(Files& files, std::string_view name,
                         const Where& where = Where::current());
// The same bytes handed to `take` block by block, so that a large file is never held whole.
void readAllBytes(Files& files, std::string_view name,
                  const std::function<void(std::string_view)>& take,
                  const Where& where = Where::current());
// The same bytes when the file holds at most `limit` of them; none when it holds more (a file
// grown since its size was looked at included): no more than `limit` bytes of it are ever read
// and held.
std::optional<std::string> readAllBytesUpTo(Files& files, std::string_view name, std::size_t limit,
                                            const Where& where = Where::current());

// ---- Sharing the directory with other programs ----

// The file that holds the lock of the directory. It holds no data and is never removed.
inline constexpr std::string_view kLockFileName = "RERIDURU.LCK";

// Takes the lock that keeps every other run out of the current directory until this one ends,
// on the file kLockFileName (created when missing, never through a link); another run holding it
// gives "Permission denied", a link of that name "<name> is a symbolic link".
void lockDirectory(Files& files, const Where& where = Where::current());
// The same, except that another run holding the lock is no failure: the answer is then false,
// and nothing is raised (a run that waits for the lock tries again).
bool lockDirectoryIfFree(Files& files, const Where& where = Where::current());

// What the first openForReading of `name` (in any letter case) found; none when the name was
// never opened for reading.
const FileRead* fileRead(const Files& files, std::string_view name);

// The names of the entries of the current directory.
std::vector<std::string> listEntries(Files& files, const Where& where = Where::current());
// The status of the entry of exactly that name itself (a link is not followed); none when there
// is no such entry.
std::optional<FileStatus> entryStatus(Files& files, const std::string& entry,
                                      const Where& where = Where::current());

// Files created under `name` (in any letter case) from now on get the owner, group and permission
// bits of `like`, set on the open file before anything is written to it. Where the file system
// does not let the run set the owner, it sets the group alone; where it cannot set the group
// either, the group bits are cleared, so that no one gets more access than to `like`. Where it
// refuses the bits, the file keeps the bits it was created with (0600 at most).
void createLike(Files& files, std::string_view name, const FileStatus& like);

}  // namespace reriduru
