#include "files/record_file.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <span>

#include "base/number_text.h"
#include "base/run_error.h"
#include "files/file_errors.h"
#include "files/file_names.h"
#include "files/record_file_state.h"

namespace reriduru {
namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kBlank = ' ';
constexpr char kComma = ',';
constexpr char kQuote = '"';
constexpr char kEndMark = '\x1A';

// Within each kind of read, the bytes that need a decision besides NUL (which every kind of
// read drops, and which ends every scan); runs of all other bytes are taken into the field or
// line in one piece. The end mark stops every run.
constexpr const char* kQuotedStops = "\"\x1A";
constexpr const char* kPlainStops = ",\r\n\x1A";
constexpr const char* kNumberStops = " ,\r\n\x1A";
constexpr const char* kLineStops = "\r\n\x1A";

// Single bytes that a read puts into a field or a line of its own accord.
constexpr std::string_view kLfPiece = "\n";
constexpr std::string_view kCrPiece = "\r";

// ---- The open file ----

std::string_view openFileName(const Files& files) {
    if (files.reader) return files.reader->name;
    if (files.writer) return files.writer->name;
    return {};
}

bool anyFileOpen(const Files& files) {
    return files.reader || files.writer;
}

void refuseWhileOpen(const Files& files, const Where& where) {
    if (anyFileOpen(files)) raise(message::kFileAlreadyOpen, where);
}

void refuseOpenFile(const Files& files, std::string_view name, const Where& where) {
    if (anyFileOpen(files) && sameFileName(openFileName(files), name)) {
        raise(message::kFileAlreadyOpen, where);
    }
}

void requireOpen(const Files& files, const RecordReader& reader, const Where& where) {
    if (files.reader.get() != &reader) raise(message::kIllegalFunctionCall, where);
}

void requireOpen(const Files& files, const RecordWriter& writer, const Where& where) {
    if (files.writer.get() != &writer) raise(message::kIllegalFunctionCall, where);
}

std::vector<std::string> listOrRaise(Files& files, FileStep step, const Where& where) {
    auto listing = files.fs.listDirectory();
    if (!listing.ok()) raiseFileError(step, listing.error, where);
    return std::move(listing.value);
}

// The directory entry that `name` finds; for a file to be created, the upper-case form of the
// name when none does.
std::string entryOrNewName(Files& files, std::string_view name, FileStep step, const Where& where) {
    auto entry = findEntry(listOrRaise(files, step, where), name);
    return entry ? std::move(*entry) : upperCaseName(name);
}

// ---- Reading bytes ----

std::unique_ptr<char[]> newBlock(RecordReader& reader) {
    if (reader.spareBlocks.empty()) return std::make_unique<char[]>(kFileBlockSize + 1);
    std::unique_ptr<char[]> block = std::move(reader.spareBlocks.back());
    reader.spareBlocks.pop_back();
    return block;
}

// Reads the next block of the file. A block that holds bytes of the field being gathered is
// kept, and the next one goes into a block of its own.
void readNextBlock(RecordReader& reader, const Where& where) {
    if (reader.holdBlocks) {
        reader.heldBlocks.push_back(std::move(reader.block));
        reader.block = newBlock(reader);
    }
    auto read = reader.fs->readAt(reader.handle, reader.fileOffset,
                                  std::span<char>(reader.block.get(), kFileBlockSize));
    if (!read.ok()) raiseFileError(FileStep::Read, read.error, where);
    reader.bufferPos = 0;
    reader.bufferEnd = std::min(read.value, kFileBlockSize);
    reader.block[reader.bufferEnd] = '\0';
    reader.fileOffset += reader.bufferEnd;
    reader.physicalEnd = reader.bufferEnd == 0;
}

// Makes the byte at the read position available. No when the read meets the end of the content:
// the physical end or a 1Ah, which stays unconsumed. Meeting the end sets the end flag, and once
// set every read meets the end at once.
bool hasByte(RecordReader& reader, const Where& where) {
    if (reader.endFlag) return false;
    if (reader.bufferPos == reader.bufferEnd) {
        if (!reader.physicalEnd) readNextBlock(reader, where);
        if (reader.physicalEnd) {
            reader.endFlag = true;
            return false;
        }
    }
    if (reader.block[reader.bufferPos] == kEndMark) {
        reader.endFlag = true;
        reader.endAtMark = true;
        return false;
    }
    return true;
}

char currentByte(const RecordReader& reader) {
    return reader.block[reader.bufferPos];
}

// Yes, and the byte consumed, when the next byte is `c`.
bool takeByteIf(RecordReader& reader, char c, const Where& where) {
    if (!hasByte(reader, where) || currentByte(reader) != c) return false;
    ++reader.bufferPos;
    return true;
}

// Notes the bytes from the read position up to the first one of `stops`, a NUL or the end of
// the block as a piece of the field or line, and moves past them. Yes when it stopped at a
// byte of the block (which is then the current byte), no at the end of the block.
bool takeRun(RecordReader& reader, const char* stops) {
    const char* const begin = reader.block.get() + reader.bufferPos;
    // The block's bytes end in a NUL, so the scan never leaves them.
    const std::size_t length = std::strcspn(begin, stops);
    if (length > 0) reader.pieces.emplace_back(begin, length);
    reader.bufferPos += length;
    return reader.bufferPos < reader.bufferEnd;
}

// A CR that ends a field or a line has been consumed: so is an LF directly after it.
void endOfLine(RecordReader& reader, const Where& where) {
    ++reader.linesEnded;
    takeByteIf(reader, kLf, where);
}

// The first byte of a field: blanks before it are skipped. Meeting the end before it fails.
void reachFieldStart(RecordReader& reader, const Where& where) {
    for (;;) {
        if (!hasByte(reader, where)) raise(message::kInputPastEndOfFile, where);
        if (currentByte(reader) != kBlank) return;
        ++reader.bufferPos;
    }
}

// After a quoted field, and after a number field that ended at a blank or the end: blanks are
// skipped, then a comma, or a CR with the LF directly after it, is consumed. Any other byte
// begins the next field.
void skipFieldTail(RecordReader& reader, const Where& where) {
    while (takeByteIf(reader, kBlank, where)) {
    }
    if (takeByteIf(reader, kComma, where)) return;
    if (takeByteIf(reader, kCr, where)) endOfLine(reader, where);
}

// Gathers the pieces of one field or line with `gather`, keeping the blocks that hold them,
// then hands them to `value` and gives the blocks back. Returns what `gather` returned.
template <class Gather, class Value>
auto gatherInto(RecordReader& reader, Value& value, Gather gather) {
    reader.pieces.clear();
    reader.holdBlocks = true;
    struct Release {
        RecordReader& reader;
        ~Release() {
            reader.holdBlocks = false;
            for (auto& block : reader.heldBlocks) reader.spareBlocks.push_back(std::move(block));
            reader.heldBlocks.clear();
            reader.pieces.clear();
        }
    } release{reader};
    const auto result = gather();
    std::size_t length = 0;
    for (const std::string_view piece : reader.pieces) length += piece.size();
    value.reserve(length);
    for (const std::string_view piece : reader.pieces) value.take(piece);
    return result;
}

// Every gathered byte, as it came.
struct WholeText {
    std::string text;
    void reserve(std::size_t length) { text.reserve(length); }
    void take(std::string_view piece) { text.append(piece); }
};

// The value of a plain field's gathered bytes, taken piece by piece: after leading blanks,
// TABs and LFs, either the bytes between a double quote and the next one (or the end), or the
// rest without its trailing blanks.
class PlainValue {
  public:
    void reserve(std::size_t length) { text_.reserve(length); }

    void take(std::string_view piece) {
        if (state_ == State::Leading) {
            const std::size_t first = piece.find_first_not_of(" \t\n");
            if (first == std::string_view::npos) return;
            piece.remove_prefix(first);
            state_ = State::Plain;
            if (piece.front() == kQuote) {
                state_ = State::Quoted;
                piece.remove_prefix(1);
            }
        }
        if (state_ == State::Quoted) {
            const std::size_t closing = piece.find(kQuote);
            if (closing != std::string_view::npos) {
                text_.append(piece.substr(0, closing));
                state_ = State::Closed;
            }
        }
        if (state_ == State::Closed) return;
        text_.append(piece);
    }

    std::string take() {
        if (state_ == State::Plain) text_.erase(text_.find_last_not_of(kBlank) + 1);
        return std::move(text_);
    }

  private:
    enum class State { Leading, Plain, Quoted, Closed };
    State state_ = State::Leading;
    std::string text_;
};

// The bytes of a quoted field after its opening quote, up to the closing quote or the end.
// Yes when the closing quote ended it.
bool gatherQuotedField(RecordReader& reader, const Where& where) {
    while (hasByte(reader, where)) {
        if (!takeRun(reader, kQuotedStops)) continue;
        const char c = currentByte(reader);
        if (c == kEndMark) continue;  // met as the end at the next test
        ++reader.bufferPos;
        if (c == kQuote) return true;
        // A NUL: dropped.
    }
    return false;
}

void gatherPlainField(RecordReader& reader, const Where& where) {
    while (hasByte(reader, where)) {
        if (!takeRun(reader, kPlainStops)) continue;
        const char c = currentByte(reader);
        if (c == kEndMark) continue;
        ++reader.bufferPos;
        if (c == kComma) return;
        if (c == kCr) {
            endOfLine(reader, where);
            return;
        }
        // An LF is dropped, and so is a CR directly after it; neither ends the field.
        if (c == kLf) takeByteIf(reader, kCr, where);
        // A NUL: dropped.
    }
}

// How a number field ended.
enum class NumberEnd { Comma, Cr, Other };

NumberEnd gatherNumberField(RecordReader& reader, const Where& where) {
    while (hasByte(reader, where)) {
        if (!takeRun(reader, kNumberStops)) continue;
        const char c = currentByte(reader);
        if (c == kEndMark) continue;
        ++reader.bufferPos;
        if (c == kBlank) return NumberEnd::Other;
        if (c == kComma) return NumberEnd::Comma;
        if (c == kCr) {
            endOfLine(reader, where);
            return NumberEnd::Cr;
        }
        if (c == kLf) {
            // Gathered (the conversion ignores it); a CR directly after it is dropped.
            reader.pieces.push_back(kLfPiece);
            takeByteIf(reader, kCr, where);
        }
        // A NUL: dropped.
    }
    return NumberEnd::Other;
}

void gatherLine(RecordReader& reader, const Where& where) {
    while (hasByte(reader, where)) {
        if (!takeRun(reader, kLineStops)) continue;
        const char c = currentByte(reader);
        if (c == kEndMark) continue;
        ++reader.bufferPos;
        if (c == kCr) {
            endOfLine(reader, where);
            return;
        }
        if (c == kLf) {
            // An LF of its own stays in the line, and so does a CR directly after it.
            reader.pieces.push_back(kLfPiece);
            if (takeByteIf(reader, kCr, where)) reader.pieces.push_back(kCrPiece);
        }
        // A NUL: dropped.
    }
}

// ---- After the content ----

// The file offset of the end mark that ended the content (with endAtMark set).
std::uint64_t endMarkOffset(const RecordReader& reader) {
    return readOffset(reader);
}

// What may stand after the end mark without holding data: further end marks, NUL, line ends
// and blanks.
bool isPadding(char c) {
    return c == kEndMark || c == '\0' || c == kCr || c == kLf || c == kBlank;
}

// ---- Writing bytes ----

struct WriteOutcome {
    int error = 0;            // the file system's refusal
    bool shortWrite = false;  // fewer bytes were written than given
};

WriteOutcome writeBytes(RecordWriter& writer, std::span<const char> bytes) {
    if (bytes.empty()) return {};
    auto written = writer.fs->writeAt(writer.handle, writer.position, bytes);
    writer.position += std::min(written.value, bytes.size());
    if (!written.ok()) return {written.error, false};
    return {0, written.value < bytes.size()};
}

// Hands the pending bytes to the file system. They leave `pending` whether or not they could
// be written.
WriteOutcome writePending(RecordWriter& writer) {
    const WriteOutcome outcome = writeBytes(writer, writer.pending);
    writer.pending.clear();
    return outcome;
}

void raiseOnFailure(const WriteOutcome& outcome, const Where& where) {
    if (outcome.error != 0) raiseFileError(FileStep::Write, outcome.error, where);
    if (outcome.shortWrite) raise(message::kDiskFull, where);
}

RecordWriter& registerWriter(Files& files, FileHandle handle, std::string entry) {
    auto writer = std::make_unique<RecordWriter>();
    writer->fs = &files.fs;
    writer->handle = handle;
    writer->name = std::move(entry);
    writer->pending.reserve(kFileBlockSize);
    files.writer = std::move(writer);
    return *files.writer;
}

// Gives a file just created the owner, group and bits of `like`, as far as the file system lets
// the run set them.
void giveAttributesOf(Files& files, FileHandle handle, const FileStatus& like, const Where& where) {
    int error = files.fs.setOwner(handle, like.owner, like.group);
    if (isRefusedAsUnprivileged(error)) error = files.fs.setOwner(handle, kUnchangedId, like.group);
    if (error != 0 && !isRefusedAsUnprivileged(error)) {
        raiseFileError(FileStep::SetAttributes, error, where);
    }
    auto now = files.fs.fileStatus(handle);
    if (!now.ok()) raiseFileError(FileStep::Inspect, now.error, where);
    std::uint32_t permissions = like.permissions & 0777u;
    // The group bits are meant for the live file's group: never for another one.
    if (now.value.group != like.group) permissions &= ~070u;
    error = files.fs.setPermissions(handle, permissions);
    if (error != 0 && !isRefusedAsUnprivileged(error)) {
        raiseFileError(FileStep::SetAttributes, error, where);
    }
}

// Where appending starts: the first 1Ah among the last 128 bytes of the file, else its end.
// Zero as the error when found.
SysResult<std::uint64_t> appendPosition(FileSystem& fs, FileHandle handle) {
    constexpr std::uint64_t kTail = 128;
    auto size = fs.fileSize(handle);
    if (!size.ok()) return size;
    const std::uint64_t start = size.value - std::min(size.value, kTail);
    std::array<char, kTail> tail{};
    std::size_t got = 0;
    while (start + got < size.value) {
        auto read = fs.readAt(handle, start + got,
                              std::span<char>(tail.data() + got, size.value - start - got));
        if (!read.ok()) return {0, read.error};
        if (read.value == 0) break;  // the file is shorter than it said
        got += read.value;
    }
    const auto mark = std::find(tail.begin(), tail.begin() + got, kEndMark);
    return {start + static_cast<std::uint64_t>(mark - tail.begin()), 0};
}

// ---- Closing ----

// Closes and forgets the open reader or writer; the first failure is raised after the file is
// closed and forgotten.
void closeReader(Files& files, const Where& where) {
    const std::unique_ptr<RecordReader> reader = std::move(files.reader);
    const int error = reader->fs->close(reader->handle);
    if (error != 0) raiseFileError(FileStep::Close, error, where);
}

void closeWriter(Files& files, const Where& where) {
    const std::unique_ptr<RecordWriter> writer = std::move(files.writer);
    const WriteOutcome outcome = writePending(*writer);
    const int error = writer->fs->close(writer->handle);
    raiseOnFailure(outcome, where);
    if (error != 0) raiseFileError(FileStep::Close, error, where);
}

}  // namespace

// ---- The files ----

Files::Files(FileSystem& fileSystem, StepBoundary& stepBoundary)
    : fs(fileSystem), boundary(stepBoundary) {}

Files::~Files() = default;

// ---- Reading ----

RecordReader& openForReading(Files& files, std::string_view name, const Where& where) {
    checkFileName(name, NameUse::Opening, where);
    refuseWhileOpen(files, where);
    auto entry = findEntry(listOrRaise(files, FileStep::OpenForReading, where), name);
    if (!entry) raise(message::kFileNotFound, where);
    auto opened = files.fs.open(*entry, OpenMode::Read);
    if (!opened.ok()) raiseFileError(FileStep::OpenForReading, opened.error, where);
    const auto status = files.fs.fileStatus(opened.value);
    if (!status.ok()) {
        // Nothing was read: the refusal that matters is the status's, whatever close says.
        files.fs.close(opened.value);
        raiseFileError(FileStep::Inspect, status.error, where);
    }
    files.filesRead.emplace(upperCaseName(name), FileRead{*entry, status.value});
    auto reader = std::make_unique<RecordReader>();
    reader->fs = &files.fs;
    reader->handle = opened.value;
    reader->name = std::move(*entry);
    reader->block = std::make_unique<char[]>(kFileBlockSize + 1);
    files.reader = std::move(reader);
    files.boundary.stepDone();
    return *files.reader;
}

bool atEnd(Files& files, RecordReader& reader, const Where& where) {
    requireOpen(files, reader, where);
    const bool end = !hasByte(reader, where);
    files.boundary.stepDone();
    return end;
}

std::string readTextField(Files& files, RecordReader& reader, const Where& where) {
    requireOpen(files, reader, where);
    reachFieldStart(reader, where);
    std::string value;
    if (currentByte(reader) == kQuote) {
        ++reader.bufferPos;
        WholeText quoted;
        const bool closed =
            gatherInto(reader, quoted, [&] { return gatherQuotedField(reader, where); });
        if (closed) skipFieldTail(reader, where);
        value = std::move(quoted.text);
    } else {
        PlainValue plain;
        gatherInto(reader, plain, [&] {
            gatherPlainField(reader, where);
            return true;
        });
        value = plain.take();
    }
    files.boundary.stepDone();
    return value;
}

float readNumberField(Files& files, RecordReader& reader, const Where& where) {
    requireOpen(files, reader, where);
    reachFieldStart(reader, where);
    WholeText gathered;
    const NumberEnd end =
        gatherInto(reader, gathered, [&] { return gatherNumberField(reader, where); });
    if (end == NumberEnd::Other) skipFieldTail(reader, where);
    const double number = textToNumber(gathered.text, where);
    // A value beyond the single-precision range cannot be stored.
    if (!(std::fabs(number) <= static_cast<double>(FLT_MAX))) raise(message::kOverflow, where);
    files.boundary.stepDone();
    return static_cast<float>(number);
}

std::string readLine(Files& files, RecordReader& reader, const Where& where) {
    requireOpen(files, reader, where);
    if (!hasByte(reader, where)) raise(message::kInputPastEndOfFile, where);
    WholeText line;
    gatherInto(reader, line, [&] {
        gatherLine(reader, where);
        return true;
    });
    files.boundary.stepDone();
    return std::move(line.text);
}

bool dataAfterContent(Files& files, RecordReader& reader, const Where& where) {
    requireOpen(files, reader, where);
    if (!reader.endFlag) raise(message::kIllegalFunctionCall, where);
    bool data = false;
    if (reader.endAtMark) {
        auto size = files.fs.fileSize(reader.handle);
        if (!size.ok()) raiseFileError(FileStep::Read, size.error, where);
        // The reader's buffer stays as it is: the bytes after the mark are read apart from it.
        std::vector<char> block(kFileBlockSize);
        for (std::uint64_t offset = endMarkOffset(reader) + 1; !data && offset < size.value;) {
            const std::size_t wanted = static_cast<std::size_t>(
                std::min<std::uint64_t>(block.size(), size.value - offset));
            auto read =
                files.fs.readAt(reader.handle, offset, std::span<char>(block.data(), wanted));
            if (!read.ok()) raiseFileError(FileStep::Read, read.error, where);
            if (read.value == 0) break;  // the file is shorter than it said
            const std::size_t got = std::min(read.value, wanted);
            data = std::any_of(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got),
                               [](char c) { return !isPadding(c); });
            offset += got;
        }
    }
    files.boundary.stepDone();
    return data;
}

std::uint64_t linesEnded(const RecordReader& reader) {
    return reader.linesEnded;
}

bool endMet(const RecordReader& reader) {
    return reader.endFlag;
}

std::uint64_t readOffset(const RecordReader& reader) {
    return reader.fileOffset - (reader.bufferEnd - reader.bufferPos);
}

std::string_view entryName(const RecordReader& reader) {
    return reader.name;
}

std::string_view entryName(const RecordWriter& writer) {
    return writer.name;
}

// ---- Writing ----

RecordWriter& createForWriting(Files& files, std::string_view name, const Where& where) {
    checkFileName(name, NameUse::Opening, where);
    refuseWhileOpen(files, where);
    // A leftover of that name goes first, so that nothing is ever written through a link or
    // into a file that has other names as well; the file is then created anew, exclusively.
    // The new file keeps the name of the one it replaces.
    auto leftover = findEntry(listOrRaise(files, FileStep::CreateForWriting, where), name);
    if (leftover) {
        const int error = files.fs.remove(*leftover);
        if (error != 0 && !isNoSuchEntry(error)) {
            raiseFileError(FileStep::CreateForWriting, error, where);
        }
    }
    std::string entry = leftover ? std::move(*leftover) : upperCaseName(name);
    auto opened = files.fs.open(entry, OpenMode::CreateNew);
    if (!opened.ok()) raiseFileError(FileStep::CreateForWriting, opened.error, where);
    RecordWriter& writer = registerWriter(files, opened.value, std::move(entry));
    if (const auto like = files.createdLike.find(upperCaseName(name));
        like != files.createdLike.end()) {
        giveAttributesOf(files, writer.handle, like->second, where);
    }
    files.boundary.stepDone();
    return writer;
}

RecordWriter& openForAppending(Files& files, std::string_view name, const Where& where) {
    checkFileName(name, NameUse::Opening, where);
    refuseWhileOpen(files, where);
    std::string entry = entryOrNewName(files, name, FileStep::OpenForAppending, where);
    auto opened = files.fs.open(entry, OpenMode::ReadWriteCreate);
    if (!opened.ok()) raiseFileError(FileStep::OpenForAppending, opened.error, where);
    RecordWriter& writer = registerWriter(files, opened.value, std::move(entry));
    const auto position = appendPosition(files.fs, writer.handle);
    if (!position.ok()) {
        const std::unique_ptr<RecordWriter> failed = std::move(files.writer);
        // Nothing was written: the refusal that matters is the read's, whatever close says.
        failed->fs->close(failed->handle);
        raiseFileError(FileStep::Read, position.error, where);
    }
    writer.position = position.value;
    files.boundary.stepDone();
    return writer;
}

void writeText(Files& files, RecordWriter& writer, std::string_view text, const Where& where) {
    requireOpen(files, writer, where);
    if (writer.pending.size() + text.size() > kFileBlockSize) {
        raiseOnFailure(writePending(writer), where);
        // A text of a block or more goes out directly, without a copy.
        if (text.size() >= kFileBlockSize) {
            raiseOnFailure(writeBytes(writer, text), where);
            files.boundary.stepDone();
            return;
        }
    }
    writer.pending.insert(writer.pending.end(), text.begin(), text.end());
    files.boundary.stepDone();
}

void endLine(Files& files, RecordWriter& writer, const Where& where) {
    writeText(files, writer, "\r\n", where);
}

void syncToStorage(Files& files, RecordWriter& writer, const Where& where) {
    requireOpen(files, writer, where);
    raiseOnFailure(writePending(writer), where);
    const int error = files.fs.sync(writer.handle);
    if (error != 0) raiseFileError(FileStep::Sync, error, where);
    files.boundary.stepDone();
}

// ---- Closing ----

void close(Files& files, RecordReader& reader, const Where& where) {
    if (files.reader.get() == &reader) closeReader(files, where);
    files.boundary.stepDone();
}

void close(Files& files, RecordWriter& writer, const Where& where) {
    if (files.writer.get() == &writer) closeWriter(files, where);
    files.boundary.stepDone();
}

void closeOpenFile(Files& files, const Where& where) {
    if (files.reader) closeReader(files, where);
    if (files.writer) closeWriter(files, where);
    files.boundary.stepDone();
}

// ---- The directory ----

void deleteFile(Files& files, std::string_view name, const Where& where) {
    checkFileName(name, NameUse::Deleting, where);
    refuseOpenFile(files, name, where);
    auto entry = findEntry(listOrRaise(files, FileStep::Delete, where), name);
    if (!entry) raise(message::kFileNotFound, where);
    const int error = files.fs.remove(*entry);
    if (error != 0) raiseFileError(FileStep::Delete, error, where);
    files.boundary.stepDone();
}

void renameFile(Files& files, std::string_view oldName, std::string_view newName,
                const Where& where) {
    checkFileName(oldName, NameUse::Opening, where);
    checkFileName(newName, NameUse::Opening, where);
    refuseOpenFile(files, oldName, where);
    refuseOpenFile(files, newName, where);
    const auto entries = listOrRaise(files, FileStep::Rename, where);
    const auto from = findEntry(entries, oldName);
    if (!from) raise(message::kFileNotFound, where);
    // Never onto an existing file, whatever the case of its name; this also refuses a rename
    // that would only change the case of a name.
    if (findEntry(entries, newName)) raise(message::kFileAlreadyExists, where);
    const int error = files.fs.renameNoReplace(*from, upperCaseName(newName));
    if (error != 0) raiseFileError(FileStep::Rename, error, where);
    files.boundary.stepDone();
}

void syncDirectory(Files& files, const Where& where) {
    const int error = files.fs.syncDirectory();
    if (error != 0) raiseFileError(FileStep::SyncDirectory, error, where);
    files.boundary.stepDone();
}

bool fileExists(Files& files, std::string_view name, const Where& where) {
    checkFileName(name, NameUse::Opening, where);
    const bool exists =
        findEntry(listOrRaise(files, FileStep::OpenForReading, where), name).has_value();
    files.boundary.stepDone();
    return exists;
}

void readAllBytes(Files& files, std::string_view name,
                  const std::function<void(std::string_view)>& take, const Where& where) {
    RecordReader& reader = openForReading(files, name, where);
    std::vector<char> block(kFileBlockSize);
    for (std::uint64_t offset = 0;;) {
        auto read = files.fs.readAt(reader.handle, offset, std::span<char>(block));
        // A refusal leaves the file open, as every failed read does, for the run's end to close.
        if (!read.ok()) raiseFileError(FileStep::Read, read.error, where);
        if (read.value == 0) break;
        const std::size_t got = std::min(read.value, block.size());
        take(std::string_view(block.data(), got));
        offset += got;
    }
    close(files, reader, where);
}

std::string readAllBytes(Files& files, std::string_view name, const Where& where) {
    std::string bytes;
    readAllBytes(
        files, name, [&bytes](std::string_view piece) { bytes.append(piece); }, where);
    return bytes;
}

// ---- Sharing the directory with other programs ----

void lockDirectory(Files& files, const Where& where) {
    const int error = files.fs.lockDirectory();
    if (error != 0) raiseFileError(FileStep::LockDirectory, error, where);
    files.boundary.stepDone();
}

const FileRead* fileRead(const Files& files, std::string_view name) {
    const auto found = files.filesRead.find(upperCaseName(name));
    return found == files.filesRead.end() ? nullptr : &found->second;
}

std::vector<std::string> listEntries(Files& files, const Where& where) {
    std::vector<std::string> entries = listOrRaise(files, FileStep::Inspect, where);
    files.boundary.stepDone();
    return entries;
}

std::optional<FileStatus> entryStatus(Files& files, const std::string& entry, const Where& where) {
    auto status = files.fs.entryStatus(entry);
    files.boundary.stepDone();
    if (status.ok()) return status.value;
    if (isNoSuchEntry(status.error)) return std::nullopt;
    raiseFileError(FileStep::Inspect, status.error, where);
}

void createLike(Files& files, std::string_view name, const FileStatus& like) {
    files.createdLike.insert_or_assign(upperCaseName(name), like);
}

}  // namespace reriduru
