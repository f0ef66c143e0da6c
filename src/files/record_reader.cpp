#include <algorithm>
#include <cerrno>
#include <functional>
#include <span>

#include "base/run_error.h"
#include "files/file_errors.h"
#include "files/file_names.h"
#include "files/record_file.h"
#include "files/record_file_state.h"

// Reading records: the file's bytes in memory, the field and line rules, the end of the content and
// what lies after it.
namespace reriduru {

using namespace recordFile;

namespace {

// The scan of the file's bytes, which the first read takes whole; on the file's first opening
// the scan stamps them as it goes.
RecordScanner& scannerOf(Files& files, RecordReader& reader, const Where& where) {
    if (reader.content) return reader.scanner;
    files.boundary.beforeFileStep();
    auto mapped = reader.fs->mapForReading(reader.handle);
    if (!mapped.ok()) raiseFileError(FileStep::Read, mapped.error, reader.name, where);
    reader.content = std::move(mapped.value);
    const std::string_view bytes = reader.content->bytes();
    reader.scanner.bytes = bytes;
    if (reader.firstRead != nullptr && !reader.firstRead->stamp) {
        reader.scanner.stamp = &reader.taking.emplace();
    }
    reader.scanner.owner = reader.content;
    reader.scanner.name = reader.name;
    return reader.scanner;
}

}  // namespace

namespace recordFile {

void closeReader(Files& files, const Where& where) {
    const std::unique_ptr<RecordReader> reader = std::move(files.reader);
    if (reader->taking) reader->firstRead->stamp = finishStamp(reader->scanner);
    files.boundary.beforeFileStep();
    const int error = reader->fs->close(reader->handle);
    if (error != 0) raiseFileError(FileStep::Close, error, reader->name, where);
}

}  // namespace recordFile

// ---- Reading ----

namespace {

// Whether the opening is recorded as the run's reading of the file (Files::filesRead): not when
// the file is only checked.
enum class Recording { AsRead, NotRecorded };

RecordReader& openReader(Files& files, std::string_view name, OpenMode mode, Recording recording,
                         const Where& where) {
    checkFileName(name, NameUse::Opening, where);
    refuseWhileOpen(files, where);
    auto entry = findEntry(listOrRaise(files, FileStep::OpenForReading, where), name);
    if (!entry)
        raise(message::kFileNotFound, ErrorCause{std::string(name), systemReason(ENOENT)}, where);
    // The reader's memory comes first: once the file is open, Files holds it, so that it is
    // closed at the run's end whatever fails from then on, running out of memory included.
    auto reader = std::make_unique<RecordReader>();
    reader->fs = &files.fs;
    reader->name = *entry;
    auto opened = files.fs.open(*entry, mode);
    if (isSymbolicLinkRefusal(opened.error)) {
        raiseAbout(*entry, kIsSymbolicLink, where);
    }
    if (!opened.ok()) raiseFileError(FileStep::OpenForReading, opened.error, *entry, where);
    reader->handle = opened.value;
    files.reader = std::move(reader);
    const auto status = files.fs.fileStatus(opened.value);
    if (!status.ok()) {
        // Nothing was read: the refusal that matters is the status's, whatever close says.
        const std::unique_ptr<RecordReader> failed = std::move(files.reader);
        files.fs.close(failed->handle);
        raiseFileError(FileStep::Inspect, status.error, *entry, where);
    }
    if (recording == Recording::AsRead) {
        const auto [read, first] = files.filesRead.emplace(
            upperCaseName(name), FileRead{std::move(*entry), status.value, {}});
        files.reader->firstRead = first ? &read->second : nullptr;
    }
    files.boundary.stepDone();
    return *files.reader;
}

}  // namespace

RecordReader& openForReading(Files& files, std::string_view name, const Where& where) {
    return openReader(files, name, OpenMode::ReadNoFollow, Recording::AsRead, where);
}

namespace {

// One read of the open file as a step: `read` is given the scan of the file's bytes.
template <class Read>
auto scanStep(Files& files, RecordReader& reader, const Where& where, Read read) {
    requireOpen(files, reader, where);
    auto result = read(scannerOf(files, reader, where));
    files.boundary.stepDone();
    return result;
}

}  // namespace

bool atEnd(Files& files, RecordReader& reader, const Where& where) {
    return scanStep(files, reader, where,
                    [](RecordScanner& scanner) { return scanIsAtEnd(scanner); });
}

FieldText readTextField(Files& files, RecordReader& reader, const Where& where) {
    return scanStep(files, reader, where,
                    [&](RecordScanner& scanner) { return scanTextField(scanner, where); });
}

float readNumberField(Files& files, RecordReader& reader, const Where& where) {
    return scanStep(files, reader, where, [&](RecordScanner& scanner) {
        readNumberBytes(scanner, where);
        return numberOfPieces(scanner, where);
    });
}

FieldText readNumberFieldBytes(Files& files, RecordReader& reader, const Where& where) {
    // The scan holds the file's bytes once it has begun: the field's bytes are a view of them.
    return scanStep(files, reader, where, [&](RecordScanner& scanner) {
        return FieldText(reader.content, readNumberBytes(scanner, where));
    });
}

FieldText readLine(Files& files, RecordReader& reader, const Where& where) {
    return scanStep(files, reader, where,
                    [&](RecordScanner& scanner) { return scanLine(scanner, where); });
}

bool dataAfterContent(Files& files, RecordReader& reader, const Where& where) {
    requireOpen(files, reader, where);
    if (!reader.scanner.endMet) raise(message::kIllegalFunctionCall, where);
    const bool data = dataAfterScannedContent(reader.scanner);
    files.boundary.stepDone();
    return data;
}

std::uint64_t linesEnded(const RecordReader& reader) {
    return reader.scanner.linesEnded;
}

bool endMet(const RecordReader& reader) {
    return reader.scanner.endMet;
}

bool lastFieldHeldCr(const RecordReader& reader) {
    return reader.scanner.lastFieldHeldCr;
}

void close(Files& files, RecordReader& reader, const Where& where) {
    if (files.reader.get() == &reader) closeReader(files, where);
    files.boundary.stepDone();
}

namespace {

// The file's bytes handed to `take` block by block, for as long as it asks for more.
void readBlocks(Files& files, std::string_view name,
                const std::function<bool(std::string_view)>& take, const Where& where) {
    RecordReader& reader =
        openReader(files, name, OpenMode::ReadNoFollow, Recording::NotRecorded, where);
    // Block by block through one block of memory: a file that is only checked is never held.
    std::vector<char> block(kFileBlockSize);
    for (std::uint64_t offset = 0;;) {
        files.boundary.beforeFileStep();
        auto read = files.fs.readAt(reader.handle, offset, std::span<char>(block));
        // A refusal leaves the file open, as every failed read does, for the run's end to close.
        if (!read.ok()) raiseFileError(FileStep::Read, read.error, reader.name, where);
        if (read.value == 0) break;
        const std::size_t got = std::min(read.value, block.size());
        if (!take(std::string_view(block.data(), got))) break;
        offset += got;
    }
    close(files, reader, where);
}

}  // namespace

void readAllBytes(Files& files, std::string_view name,
                  const std::function<void(std::string_view)>& take, const Where& where) {
    readBlocks(
        files, name,
        [&take](std::string_view piece) {
            take(piece);
            return true;
        },
        where);
}

std::optional<std::string> readAllBytesUpTo(Files& files, std::string_view name, std::size_t limit,
                                            const Where& where) {
    std::string bytes;
    bool tooLong = false;
    readBlocks(
        files, name,
        [&](std::string_view piece) {
            tooLong = bytes.size() + piece.size() > limit;
            if (!tooLong) bytes.append(piece);
            return !tooLong;
        },
        where);
    if (tooLong) return std::nullopt;
    return bytes;
}

std::string readAllBytes(Files& files, std::string_view name, const Where& where) {
    std::string bytes;
    readAllBytes(
        files, name, [&bytes](std::string_view piece) { bytes.append(piece); }, where);
    return bytes;
}

}  // namespace reriduru
