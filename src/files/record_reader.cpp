#include <algorithm>
#include <cerrno>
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

// Reading records: the file's bytes in memory, the field and line rules, the end of the content and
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

// The file's bytes, taken whole at the first read.
void takeContent(RecordReader& reader, const Where& where) {
    auto mapped = reader.fs->mapForReading(reader.handle);
    if (!mapped.ok()) raiseFileError(FileStep::Read, mapped.error, reader.name, where);
    reader.content = std::move(mapped.value);
    const std::string_view bytes = reader.content->bytes();
    reader.bytes = bytes.data();
    reader.size = bytes.size();
}

// Makes the byte at the read position available. No when the read meets the end of the content:
// the physical end or a 1Ah, which stays unconsumed. Meeting the end sets the end flag, and once
// set every read meets the end at once.
bool hasByte(RecordReader& reader, const Where& where) {
    if (reader.endFlag) return false;
    if (!reader.content) takeContent(reader, where);
    if (reader.position == reader.size) {
        reader.endFlag = true;
        return false;
    }
    if (reader.bytes[reader.position] == kEndMark) {
        reader.endFlag = true;
        return false;
    }
    return true;
}

char currentByte(const RecordReader& reader) {
    return reader.bytes[reader.position];
}

// Yes, and the byte consumed, when the next byte is `c`.
bool takeByteIf(RecordReader& reader, char c, const Where& where) {
    if (!hasByte(reader, where) || currentByte(reader) != c) return false;
    ++reader.position;
    return true;
}

// Notes the bytes from the read position up to the first one of `stops`, a NUL or the end of
// the content as a piece of the field or line, and moves past them. Yes when it stopped at a
// byte of the content (which is then the current byte), no at its end.
bool takeRun(RecordReader& reader, const char* stops) {
    const char* const begin = reader.bytes + reader.position;
    // The content's bytes are followed by a NUL, so the scan never leaves them.
    const std::size_t length = std::strcspn(begin, stops);
    if (length > 0) reader.pieces.emplace_back(begin, length);
    reader.position += length;
    return reader.position < reader.size;
}

// A CR that ends a field or a line has been consumed: so is an LF directly after it.
void endOfLine(RecordReader& reader, const Where& where) {
    ++reader.linesEnded;
    takeByteIf(reader, kLf, where);
}

[[noreturn]] void raisePastEnd(const RecordReader& reader, const Where& where) {
    raise(message::kInputPastEndOfFile, ErrorCause{reader.name, "the file ends before the record"},
          where);
}

// The first byte of a field: blanks before it are skipped. Meeting the end before it fails.
void reachFieldStart(RecordReader& reader, const Where& where) {
    for (;;) {
        if (!hasByte(reader, where)) raisePastEnd(reader, where);
        if (currentByte(reader) != kBlank) return;
        ++reader.position;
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

// The text of the pieces: a view of the one piece where it stands, or the pieces joined.
FieldText textOf(const RecordReader& reader, const std::vector<std::string_view>& pieces) {
    if (pieces.empty()) return {};
    if (pieces.size() == 1) return FieldText(reader.content, pieces.front());
    std::size_t length = 0;
    for (const std::string_view piece : pieces) length += piece.size();
    std::string text;
    text.reserve(length);
    for (const std::string_view piece : pieces) text.append(piece);
    return FieldText(std::move(text));
}

// The value of a plain field's gathered pieces, as pieces: after leading blanks, TABs and LFs,
// either the bytes between a double quote and the next one (or the end), or the rest without
// its trailing blanks.
std::vector<std::string_view> plainValue(const std::vector<std::string_view>& pieces) {
    enum class State { Leading, Plain, Quoted, Closed };
    State state = State::Leading;
    std::vector<std::string_view> value;
    for (std::string_view piece : pieces) {
        if (state == State::Leading) {
            const std::size_t first = piece.find_first_not_of(" \t\n");
            if (first == std::string_view::npos) continue;
            piece.remove_prefix(first);
            state = State::Plain;
            if (piece.front() == kQuote) {
                state = State::Quoted;
                piece.remove_prefix(1);
            }
        }
        if (state == State::Quoted) {
            const std::size_t closing = piece.find(kQuote);
            if (closing != std::string_view::npos) {
                if (closing > 0) value.push_back(piece.substr(0, closing));
                state = State::Closed;
            }
        }
        if (state == State::Closed) break;
        if (!piece.empty()) value.push_back(piece);
    }
    if (state == State::Plain) {
        while (!value.empty()) {
            const std::size_t last = value.back().find_last_not_of(kBlank);
            if (last != std::string_view::npos) {
                value.back() = value.back().substr(0, last + 1);
                break;
            }
            value.pop_back();
        }
    }
    return value;
}

// Each gather below notes the bytes of one field or line in reader.pieces, from none.

// The bytes of a quoted field after its opening quote, up to the closing quote or the end.
// Yes when the closing quote ended it.
bool gatherQuotedField(RecordReader& reader, const Where& where) {
    reader.pieces.clear();
    while (hasByte(reader, where)) {
        if (!takeRun(reader, kQuotedStops)) continue;
        const char c = currentByte(reader);
        if (c == kEndMark) continue;  // met as the end at the next test
        ++reader.position;
        if (c == kQuote) return true;
        // A NUL: dropped.
    }
    return false;
}

void gatherPlainField(RecordReader& reader, const Where& where) {
    reader.pieces.clear();
    while (hasByte(reader, where)) {
        if (!takeRun(reader, kPlainStops)) continue;
        const char c = currentByte(reader);
        if (c == kEndMark) continue;
        ++reader.position;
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

// How a number field ended, and the offset of the byte that ended it (or of the end of the
// content).
enum class NumberEnd { Comma, Cr, Other };
struct NumberFieldEnd {
    NumberEnd end;
    std::size_t offset;
};

NumberFieldEnd gatherNumberField(RecordReader& reader, const Where& where) {
    reader.pieces.clear();
    while (hasByte(reader, where)) {
        if (!takeRun(reader, kNumberStops)) continue;
        const char c = currentByte(reader);
        if (c == kEndMark) continue;
        const std::size_t offset = reader.position;
        ++reader.position;
        if (c == kBlank) return {NumberEnd::Other, offset};
        if (c == kComma) return {NumberEnd::Comma, offset};
        if (c == kCr) {
            endOfLine(reader, where);
            return {NumberEnd::Cr, offset};
        }
        if (c == kLf) {
            // Gathered (the conversion ignores it); a CR directly after it is dropped.
            reader.pieces.push_back(kLfPiece);
            takeByteIf(reader, kCr, where);
        }
        // A NUL: dropped.
    }
    return {NumberEnd::Other, reader.position};
}

// A number field from its first byte on; the bytes it takes in the file. The gathered bytes are
// left in reader.pieces.
std::string_view readNumberBytes(RecordReader& reader, const Where& where) {
    reachFieldStart(reader, where);
    const std::size_t first = reader.position;
    const NumberFieldEnd ended = gatherNumberField(reader, where);
    if (ended.end == NumberEnd::Other) skipFieldTail(reader, where);
    return {reader.bytes + first, ended.offset - first};
}

void gatherLine(RecordReader& reader, const Where& where) {
    reader.pieces.clear();
    while (hasByte(reader, where)) {
        if (!takeRun(reader, kLineStops)) continue;
        const char c = currentByte(reader);
        if (c == kEndMark) continue;
        ++reader.position;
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
    if (error != 0) raiseFileError(FileStep::Close, error, reader->name, where);
}

}  // namespace recordFile

// ---- Reading ----

namespace {

RecordReader& openReader(Files& files, std::string_view name, OpenMode mode, const Where& where) {
    checkFileName(name, NameUse::Opening, where);
    refuseWhileOpen(files, where);
    auto entry = findEntry(listOrRaise(files, FileStep::OpenForReading, where), name);
    if (!entry)
        raise(message::kFileNotFound, ErrorCause{std::string(name), systemReason(ENOENT)}, where);
    auto opened = files.fs.open(*entry, mode);
    if (mode == OpenMode::ReadNoFollow && isSymbolicLinkRefusal(opened.error)) {
        raise(symbolicLinkMessage(*entry), ErrorCause{*entry, "is a symbolic link"}, where);
    }
    if (!opened.ok()) raiseFileError(FileStep::OpenForReading, opened.error, *entry, where);
    const auto status = files.fs.fileStatus(opened.value);
    if (!status.ok()) {
        // Nothing was read: the refusal that matters is the status's, whatever close says.
        files.fs.close(opened.value);
        raiseFileError(FileStep::Inspect, status.error, *entry, where);
    }
    files.filesRead.emplace(upperCaseName(name), FileRead{*entry, status.value});
    auto reader = std::make_unique<RecordReader>();
    reader->fs = &files.fs;
    reader->handle = opened.value;
    reader->name = std::move(*entry);
    files.reader = std::move(reader);
    files.boundary.stepDone();
    return *files.reader;
}

}  // namespace

RecordReader& openForReading(Files& files, std::string_view name, const Where& where) {
    return openReader(files, name, OpenMode::ReadNoFollow, where);
}

RecordReader& openForReadingThroughLinks(Files& files, std::string_view name, const Where& where) {
    return openReader(files, name, OpenMode::Read, where);
}

bool atEnd(Files& files, RecordReader& reader, const Where& where) {
    requireOpen(files, reader, where);
    const bool end = !hasByte(reader, where);
    files.boundary.stepDone();
    return end;
}

FieldText readTextField(Files& files, RecordReader& reader, const Where& where) {
    requireOpen(files, reader, where);
    reachFieldStart(reader, where);
    FieldText value;
    if (currentByte(reader) == kQuote) {
        ++reader.position;
        const bool closed = gatherQuotedField(reader, where);
        if (closed) skipFieldTail(reader, where);
        value = textOf(reader, reader.pieces);
    } else {
        gatherPlainField(reader, where);
        value = textOf(reader, plainValue(reader.pieces));
    }
    files.boundary.stepDone();
    return value;
}

float readNumberField(Files& files, RecordReader& reader, const Where& where) {
    requireOpen(files, reader, where);
    readNumberBytes(reader, where);
    const float value = numberFieldValue(textOf(reader, reader.pieces), where);
    files.boundary.stepDone();
    return value;
}

FieldText readNumberFieldBytes(Files& files, RecordReader& reader, const Where& where) {
    requireOpen(files, reader, where);
    // The content is taken by the read itself: it is held only once the read is done.
    const std::string_view taken = readNumberBytes(reader, where);
    const FieldText bytes(reader.content, taken);
    files.boundary.stepDone();
    return bytes;
}

float numberFieldValue(std::string_view text, const Where& where) {
    const double number = textToNumber(text, where);
    // A value beyond the single-precision range cannot be stored.
    if (!(std::fabs(number) <= static_cast<double>(FLT_MAX))) raise(message::kOverflow, where);
    return static_cast<float>(number);
}

FieldText readLine(Files& files, RecordReader& reader, const Where& where) {
    requireOpen(files, reader, where);
    if (!hasByte(reader, where)) raisePastEnd(reader, where);
    gatherLine(reader, where);
    FieldText line = textOf(reader, reader.pieces);
    files.boundary.stepDone();
    return line;
}

bool dataAfterContent(Files& files, RecordReader& reader, const Where& where) {
    requireOpen(files, reader, where);
    if (!reader.endFlag) raise(message::kIllegalFunctionCall, where);
    bool data = false;
    // The end met was a 1Ah, left unconsumed at the read position, unless it was the physical end.
    if (reader.position < reader.size) {
        const char* const after = reader.bytes + reader.position + 1;
        data = !std::all_of(after, reader.bytes + reader.size, isPadding);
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
    return reader.position;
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
    // Block by block through one block of memory: a file that is only checked is never held.
    std::vector<char> block(kFileBlockSize);
    for (std::uint64_t offset = 0;;) {
        auto read = files.fs.readAt(reader.handle, offset, std::span<char>(block));
        // A refusal leaves the file open, as every failed read does, for the run's end to close.
        if (!read.ok()) raiseFileError(FileStep::Read, read.error, reader.name, where);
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
