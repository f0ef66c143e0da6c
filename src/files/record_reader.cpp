#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <span>

#include "base/number_text.h"
#include "base/run_error.h"
#include "files/file_errors.h"
#include "files/file_names.h"
#include "files/record_file.h"
#include "files/record_file_state.h"

// Reading records: the reader's block, the field and line rules, the end of the content and
// what lies after it.
namespace reriduru {

using namespace recordFile;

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

}  // namespace

namespace recordFile {

void closeReader(Files& files, const Where& where) {
    const std::unique_ptr<RecordReader> reader = std::move(files.reader);
    const int error = reader->fs->close(reader->handle);
    if (error != 0) raiseFileError(FileStep::Close, error, where);
}

}  // namespace recordFile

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

void close(Files& files, RecordReader& reader, const Where& where) {
    if (files.reader.get() == &reader) closeReader(files, where);
    files.boundary.stepDone();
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

}  // namespace reriduru
