#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <span>
#include <string>

#include "base/run_error.h"
#include "files/file_errors.h"
#include "files/file_names.h"
#include "files/record_file.h"
#include "files/record_file_state.h"

// Writing records: bytes go to the file system in blocks; a file is created anew or appended to,
// and a file created gets the attributes asked for it.
namespace reriduru {

using namespace recordFile;

namespace {

constexpr char kEndMark = '\x1A';

// ---- Writing bytes ----

// How far the writing of a file runs ahead of its way to storage: each whole stride written is
// started towards storage at once, while the next ones are written, so that the sync at the end
// waits for little more than the last stride.
constexpr std::uint64_t kWritebackStride = 4 * 1024 * 1024;

struct WriteOutcome {
    int error = 0;  // the file system's refusal
    FileStep step = FileStep::Write;
    bool shortWrite = false;  // fewer bytes were written than given
};

// Starts the strides written whole since the last start on their way to storage.
int startWriteback(RecordWriter& writer) {
    const std::uint64_t through = writer.position - writer.position % kWritebackStride;
    if (through <= writer.writebackFrom) return 0;
    const std::uint64_t from = writer.writebackFrom;
    writer.writebackFrom = through;
    return writer.fs->startWriteback(writer.handle, from, through - from);
}

WriteOutcome writeBytes(RecordWriter& writer, std::span<const char> bytes) {
    if (bytes.empty()) return {};
    auto written = writer.fs->writeAt(writer.handle, writer.position, bytes);
    const std::size_t taken = std::min(written.value, bytes.size());
    if (writer.written) writer.written->add(std::string_view(bytes.data(), taken));
    writer.position += taken;
    if (!written.ok()) return {written.error};
    if (written.value < bytes.size()) return {0, FileStep::Write, true};
    return {startWriteback(writer), FileStep::Sync};
}

// Hands the pending bytes to the file system. They leave `pending` whether or not they could
// be written.
WriteOutcome writePending(RecordWriter& writer) {
    const WriteOutcome outcome = writeBytes(writer, writer.pending);
    writer.pending.clear();
    return outcome;
}

void raiseOnFailure(const RecordWriter& writer, const WriteOutcome& outcome, const Where& where) {
    if (outcome.error != 0) raiseFileError(outcome.step, outcome.error, writer.name, where);
    if (outcome.shortWrite) {
        raise(message::kDiskFull, ErrorCause{writer.name, systemReason(ENOSPC)}, where);
    }
}

// A writer for the entry, with all its memory, before the file is opened: once it is open,
// Files holds it, so that it is closed at the run's end whatever fails from then on, running
// out of memory included.
std::unique_ptr<RecordWriter> newWriter(Files& files, std::string entry) {
    auto writer = std::make_unique<RecordWriter>();
    writer->fs = &files.fs;
    writer->name = std::move(entry);
    writer->pending.reserve(kFileBlockSize);
    return writer;
}

RecordWriter& registerWriter(Files& files, std::unique_ptr<RecordWriter> writer,
                             FileHandle handle) {
    writer->handle = handle;
    files.writer = std::move(writer);
    return *files.writer;
}

// Gives a file just created the owner, group and bits of `like`, as far as the file system lets
// the run set them.
void giveAttributesOf(Files& files, const RecordWriter& writer, const FileStatus& like,
                      const Where& where) {
    const FileHandle handle = writer.handle;
    int error = files.fs.setOwner(handle, like.owner, like.group);
    if (isRefusedAsUnprivileged(error)) error = files.fs.setOwner(handle, kUnchangedId, like.group);
    if (error != 0 && !isRefusedAsUnprivileged(error)) {
        raiseFileError(FileStep::SetAttributes, error, writer.name, where);
    }
    auto now = files.fs.fileStatus(handle);
    if (!now.ok()) raiseFileError(FileStep::Inspect, now.error, writer.name, where);
    std::uint32_t permissions = like.permissions & 0777u;
    // The group bits are meant for the live file's group: never for another one.
    if (now.value.group != like.group) permissions &= ~070u;
    error = files.fs.setPermissions(handle, permissions);
    if (error != 0 && !isRefusedAsUnprivileged(error)) {
        raiseFileError(FileStep::SetAttributes, error, writer.name, where);
    }
}

// Where appending starts: the first 1Ah among the last 128 bytes of the file, else its end.
// Zero as the error when found.
SysResult<std::uint64_t> appendPosition(FileSystem& fs, FileHandle handle) {
    constexpr std::uint64_t kTail = 128;
    const auto status = fs.fileStatus(handle);
    if (!status.ok()) return {0, status.error};
    const std::uint64_t size = status.value.size;
    const std::uint64_t start = size - std::min(size, kTail);
    std::array<char, kTail> tail{};
    std::size_t got = 0;
    while (start + got < size) {
        auto read =
            fs.readAt(handle, start + got, std::span<char>(tail.data() + got, size - start - got));
        if (!read.ok()) return {0, read.error};
        if (read.value == 0) break;  // the file is shorter than it said
        got += read.value;
    }
    const auto mark = std::find(tail.begin(), tail.begin() + got, kEndMark);
    return {start + static_cast<std::uint64_t>(mark - tail.begin()), 0};
}

// What every opening for writing begins with: the name is checked, no file may be open, and the
// directory entry that the name finds is looked up (none when no entry does).
std::optional<std::string> startWriting(Files& files, std::string_view name, FileStep step,
                                        const Where& where) {
    checkFileName(name, NameUse::Opening, where);
    refuseWhileOpen(files, where);
    files.filesWritten.erase(upperCaseName(name));
    return findEntry(listOrRaise(files, step, where), name);
}

// Opens the file of that name for writing where it stands, keeping its content, or creates it
// (under the upper-case form of the name) when it is missing. Writes start at its beginning.
RecordWriter& openKeepingContent(Files& files, std::string_view name, const Where& where) {
    auto found = startWriting(files, name, FileStep::OpenForAppending, where);
    auto file = newWriter(files, found ? std::move(*found) : upperCaseName(name));
    files.boundary.beforeFileStep();  // the file is created when it is missing
    auto opened = files.fs.open(file->name, OpenMode::ReadWriteCreate);
    if (!opened.ok()) raiseFileError(FileStep::OpenForAppending, opened.error, file->name, where);
    return registerWriter(files, std::move(file), opened.value);
}

}  // namespace

namespace recordFile {

void closeWriter(Files& files, const Where& where) {
    const std::unique_ptr<RecordWriter> writer = std::move(files.writer);
    files.boundary.beforeFileStep();
    const WriteOutcome outcome = writePending(*writer);
    const int error = writer->fs->close(writer->handle);
    raiseOnFailure(*writer, outcome, where);
    if (error != 0) raiseFileError(FileStep::Close, error, writer->name, where);
    // Every byte was written: what was stamped is the file.
    if (writer->written) files.filesWritten[upperCaseName(writer->name)] = writer->written->stamp();
}

}  // namespace recordFile

// ---- Writing ----

RecordWriter& createForWriting(Files& files, std::string_view name, const Where& where) {
    // A leftover of that name goes first, so that nothing is ever written through a link or
    // into a file that has other names as well; the file is then created anew, exclusively.
    // The new file keeps the name of the one it replaces.
    auto leftover = startWriting(files, name, FileStep::CreateForWriting, where);
    files.boundary.beforeFileStep();
    if (leftover) {
        const int error = files.fs.remove(*leftover);
        if (error != 0 && !isNoSuchEntry(error)) {
            raiseFileError(FileStep::CreateForWriting, error, *leftover, where);
        }
    }
    auto newFile = newWriter(files, leftover ? std::move(*leftover) : upperCaseName(name));
    auto opened = files.fs.open(newFile->name, OpenMode::CreateNew);
    if (!opened.ok()) {
        raiseFileError(FileStep::CreateForWriting, opened.error, newFile->name, where);
    }
    RecordWriter& writer = registerWriter(files, std::move(newFile), opened.value);
    writer.written.emplace();
    if (const auto like = files.createdLike.find(upperCaseName(name));
        like != files.createdLike.end()) {
        giveAttributesOf(files, writer, like->second, where);
    }
    files.boundary.stepDone();
    return writer;
}

RecordWriter& openForAppending(Files& files, std::string_view name, const Where& where) {
    RecordWriter& writer = openKeepingContent(files, name, where);
    const auto position = appendPosition(files.fs, writer.handle);
    if (!position.ok()) {
        const std::unique_ptr<RecordWriter> failed = std::move(files.writer);
        // Nothing was written: the refusal that matters is the read's, whatever close says.
        failed->fs->close(failed->handle);
        raiseFileError(FileStep::Read, position.error, failed->name, where);
    }
    writer.position = position.value;
    writer.writebackFrom = position.value;
    files.boundary.stepDone();
    return writer;
}

RecordWriter& openForRewriting(Files& files, std::string_view name, const Where& where) {
    RecordWriter& writer = openKeepingContent(files, name, where);
    files.boundary.stepDone();
    return writer;
}

void writeText(Files& files, RecordWriter& writer, std::string_view text, const Where& where) {
    requireOpen(files, writer, where);
    if (writer.pending.size() + text.size() > kFileBlockSize) {
        files.boundary.beforeFileStep();
        raiseOnFailure(writer, writePending(writer), where);
        // A text of a block or more goes out directly, without a copy.
        if (text.size() >= kFileBlockSize) {
            raiseOnFailure(writer, writeBytes(writer, text), where);
            files.boundary.stepDone();
            return;
        }
    }
    writer.pending.insert(writer.pending.end(), text.begin(), text.end());
    files.boundary.stepDone();
}

void endLine(Files& files, RecordWriter& writer, const Where& where) {
    requireOpen(files, writer, where);
    // The line goes to the file as it ends: what the run shows after it follows its bytes.
    writer.pending.insert(writer.pending.end(), {'\r', '\n'});
    files.boundary.beforeFileStep();
    raiseOnFailure(writer, writePending(writer), where);
    files.boundary.stepDone();
}

void syncToStorage(Files& files, RecordWriter& writer, const Where& where) {
    requireOpen(files, writer, where);
    files.boundary.beforeFileStep();
    raiseOnFailure(writer, writePending(writer), where);
    const int error = files.fs.sync(writer.handle);
    if (error != 0) raiseFileError(FileStep::Sync, error, writer.name, where);
    files.boundary.stepDone();
}

FileStamp writtenStamp(const Files& files, std::string_view name, const Where& where) {
    const auto written = files.filesWritten.find(upperCaseName(name));
    if (written == files.filesWritten.end()) raise(message::kIllegalFunctionCall, where);
    return written->second;
}

void close(Files& files, RecordWriter& writer, const Where& where) {
    if (files.writer.get() == &writer) closeWriter(files, where);
    files.boundary.stepDone();
}

}  // namespace reriduru
