#include "files/record_scanner.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

#include "base/number_text.h"
#include "base/run_error.h"
#include "files/avx2_loops.h"

// The field and line rules over bytes: one search per run of a field or line for the bytes that
// end it or change it, and the note of whether what it gave would be read back as written.
namespace reriduru {

namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kBlank = ' ';
constexpr char kTab = '\t';
constexpr char kComma = ',';
constexpr char kQuote = '"';
constexpr char kEndMark = '\x1A';

// ---- Finding the bytes that need a decision ----

// The bytes a search stops at: exactly those of `table`. The quick test that passes over the
// bytes in blocks looks for every byte up to 1Ah (NUL, CR, LF and the end mark among them) and
// for two more; a block that holds one is then looked at byte by byte.
struct StopSet {
    std::array<bool, 256> table{};
    unsigned char first = 0;
    unsigned char second = 0;
};

constexpr StopSet stopSet(std::string_view stops, char first, char second) {
    StopSet set;
    set.table[0] = true;  // NUL ends every search
    for (const char c : stops) set.table[static_cast<unsigned char>(c)] = true;
    set.first = static_cast<unsigned char>(first);
    set.second = static_cast<unsigned char>(second);
    return set;
}

// Within each kind of read, the bytes that need a decision besides NUL (which every kind of read
// drops); runs of all other bytes are taken into the field or line in one piece. The end mark
// stops every run. A quoted field's search stops at a comma, CR and LF as well, only to note
// them: they stay within its run.
constexpr StopSet kQuotedStops = stopSet("\"\x1A,\r\n", kQuote, kComma);
constexpr StopSet kPlainStops = stopSet(",\r\n\x1A", kComma, kComma);
constexpr StopSet kNumberStops = stopSet(" ,\r\n\x1A", kBlank, kComma);
constexpr StopSet kLineStops = stopSet("\r\n\x1A", kEndMark, kEndMark);

using Block = unsigned char __attribute__((vector_size(16)));

bool isStop(const StopSet& stops, char c) {
    return stops.table[static_cast<unsigned char>(c)];
}

// The first byte from `at` on that is one of `stops`, or `end`. The quick test's bytes are
// constants, so that the test of a block takes a few instructions per byte.
template <const StopSet& stops>
const char* findStop(const char* at, const char* const end) {
    constexpr std::ptrdiff_t kStride = 4 * sizeof(Block);
    const bool wide = avx2::usable();
    while (end - at >= kStride) {
        if (wide) {
            at = avx2::skipQuietStrides(at, end, stops.first, stops.second);
            if (end - at < kStride) break;
        }
        Block blocks[4];
        std::memcpy(blocks, at, sizeof blocks);
        const auto hitsOf = [](const Block& block) {
            auto hits = (block <= static_cast<unsigned char>(kEndMark)) | (block == stops.first);
            if constexpr (stops.second != stops.first) hits |= block == stops.second;
            return hits;
        };
        const auto hits =
            (hitsOf(blocks[0]) | hitsOf(blocks[1])) | (hitsOf(blocks[2]) | hitsOf(blocks[3]));
        std::uint64_t halves[2];
        std::memcpy(halves, &hits, sizeof halves);
        if ((halves[0] | halves[1]) != 0) {
            for (const char* byte = at; byte < at + kStride; ++byte) {
                if (isStop(stops, *byte)) return byte;
            }
        }
        at += kStride;
    }
    while (at < end && !isStop(stops, *at)) ++at;
    return at;
}

// How far ahead of a search the stamp is fed: a block that stays in the cache from the stamp's
// pass over it to the search's.
constexpr std::size_t kStampBlock = 64 * 1024;

// Feeds the stamp the bytes from where it stands up to `upTo` (at most the end of the bytes).
void stampThrough(RecordScanner& scanner, std::size_t upTo) {
    upTo = std::min(upTo, scanner.bytes.size());
    if (upTo <= scanner.stamped) return;
    scanner.stamp->add(scanner.bytes.substr(scanner.stamped, upTo - scanner.stamped));
    scanner.stamped = upTo;
}

// findStop over the scanner's bytes, block by block just behind the stamp when there is one.
template <const StopSet& stops>
const char* searchStop(RecordScanner& scanner, const char* at, const char* const end) {
    if (scanner.stamp == nullptr) return findStop<stops>(at, end);
    const char* const base = scanner.bytes.data();
    for (;;) {
        const auto offset = static_cast<std::size_t>(at - base);
        if (offset >= scanner.stamped) stampThrough(scanner, offset + kStampBlock);
        const char* const blockEnd = std::min(end, base + scanner.stamped);
        const char* const stop = findStop<stops>(at, blockEnd);
        if (stop < blockEnd || blockEnd == end) return stop;
        at = blockEnd;
    }
}

// ---- Reading bytes ----

// Makes the byte at the read position available. No when the read meets the end of the content:
// the physical end or a 1Ah, which stays unconsumed.
bool hasByte(RecordScanner& scanner) {
    if (scanner.endMet) return false;
    if (scanner.position >= scanner.stamped && scanner.stamp != nullptr) {
        stampThrough(scanner, scanner.position + kStampBlock);
    }
    if (scanner.position == scanner.bytes.size() || scanner.bytes[scanner.position] == kEndMark) {
        // The bytes after the content are looked at from here on (dataAfterScannedContent): they
        // are stamped as they are now.
        scanner.endMet = true;
        if (scanner.stamp != nullptr) stampThrough(scanner, scanner.bytes.size());
        return false;
    }
    return true;
}

char currentByte(const RecordScanner& scanner) {
    return scanner.bytes[scanner.position];
}

// Yes, and the byte consumed, when the next byte is `c`.
bool takeByteIf(RecordScanner& scanner, char c) {
    if (!hasByte(scanner) || currentByte(scanner) != c) return false;
    ++scanner.position;
    return true;
}

// Which of the bytes that a quoted field keeps but a plain field cannot hold it met.
struct QuotedNotes {
    bool comma = false;
    bool cr = false;
    bool lf = false;
};

// Notes the bytes from the read position up to the first one of `stops`, or the end of the bytes,
// as a piece of the field or line, and moves past them; a comma, CR or LF that a quoted field's
// search stops at is noted in `notes` and stays within the piece. Yes when it stopped at a byte
// of the bytes (which is then the current byte), no at their end.
template <const StopSet& stops>
bool takeRun(RecordScanner& scanner, QuotedNotes* notes = nullptr) {
    const char* const base = scanner.bytes.data();
    const char* const end = base + scanner.bytes.size();
    const char* const begin = base + scanner.position;
    const char* stop = searchStop<stops>(scanner, begin, end);
    while (notes != nullptr && stop < end && *stop != kQuote && *stop != kEndMark && *stop != 0) {
        notes->comma = notes->comma || *stop == kComma;
        notes->cr = notes->cr || *stop == kCr;
        notes->lf = notes->lf || *stop == kLf;
        stop = searchStop<stops>(scanner, stop + 1, end);
    }
    if (stop > begin) scanner.pieces.emplace_back(begin, static_cast<std::size_t>(stop - begin));
    scanner.position = static_cast<std::size_t>(stop - base);
    return stop < end;
}

// A CR that ends a field or a line has been consumed: so is an LF directly after it.
void endOfLine(RecordScanner& scanner) {
    ++scanner.linesEnded;
    takeByteIf(scanner, kLf);
}

// Whether the file ends its lines in LF alone (as most editors here write), not in CR LF.
bool endsLinesInLfAlone(std::string_view bytes) {
    for (std::size_t lf = bytes.find(kLf); lf != std::string_view::npos;
         lf = bytes.find(kLf, lf + 1)) {
        if (lf == 0 || bytes[lf - 1] != kCr) return true;
    }
    return false;
}

[[noreturn]] void raisePastEnd(const RecordScanner& scanner, const ScanWhere& where) {
    std::string reason =
        "line " + std::to_string(scanner.linesEnded + 1) + ": the file ends before the record";
    if (endsLinesInLfAlone(scanner.bytes))
        reason += "; lines end in LF, the game's files end them in CR LF";
    raise(message::kInputPastEndOfFile, ErrorCause{std::string(scanner.name), reason}, where);
}

// The first byte of a field: blanks before it are skipped. Meeting the end before it fails.
void reachFieldStart(RecordScanner& scanner, const ScanWhere& where) {
    for (;;) {
        if (!hasByte(scanner)) raisePastEnd(scanner, where);
        if (currentByte(scanner) != kBlank) return;
        ++scanner.position;
    }
}

// After a quoted field, and after a number field that ended at a blank or the end: blanks are
// skipped, then a comma, or a CR with the LF directly after it, is consumed. Any other byte
// begins the next field.
void skipFieldTail(RecordScanner& scanner) {
    while (takeByteIf(scanner, kBlank)) {
    }
    if (takeByteIf(scanner, kComma)) return;
    if (takeByteIf(scanner, kCr)) endOfLine(scanner);
}

// The text of the pieces: a view of the one piece where it stands, or the pieces joined.
FieldText textOf(const RecordScanner& scanner, const std::vector<std::string_view>& pieces) {
    if (pieces.empty()) return {};
    if (pieces.size() == 1) return FieldText(scanner.owner, pieces.front());
    std::size_t length = 0;
    for (const std::string_view piece : pieces) length += piece.size();
    std::string text;
    text.reserve(length);
    for (const std::string_view piece : pieces) text.append(piece);
    return FieldText(std::move(text));
}

// The value of a plain field's gathered pieces: after leading blanks, TABs and LFs, either the
// bytes between a double quote and the next one (or the end), or the rest without its trailing
// blanks.
struct PlainValue {
    std::vector<std::string_view> pieces;
    bool quoted = false;  // the bytes after a double quote
};

PlainValue plainValue(const std::vector<std::string_view>& pieces) {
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
    return {std::move(value), state == State::Quoted || state == State::Closed};
}

// Each gather below notes the bytes of one field or line in scanner.pieces, from none.

// The bytes of a quoted field after its opening quote, up to the closing quote or the end.
// Yes when the closing quote ended it.
bool gatherQuotedField(RecordScanner& scanner, QuotedNotes& notes) {
    scanner.pieces.clear();
    while (hasByte(scanner)) {
        if (!takeRun<kQuotedStops>(scanner, &notes)) continue;
        const char c = currentByte(scanner);
        if (c == kEndMark) continue;  // met as the end at the next test
        ++scanner.position;
        if (c == kQuote) return true;
        // A NUL: dropped.
    }
    return false;
}

void gatherPlainField(RecordScanner& scanner) {
    scanner.pieces.clear();
    while (hasByte(scanner)) {
        if (!takeRun<kPlainStops>(scanner)) continue;
        const char c = currentByte(scanner);
        if (c == kEndMark) continue;
        ++scanner.position;
        if (c == kComma) return;
        if (c == kCr) {
            endOfLine(scanner);
            return;
        }
        // An LF is dropped, and so is a CR directly after it; neither ends the field.
        if (c == kLf) takeByteIf(scanner, kCr);
        // A NUL: dropped.
    }
}

// Single bytes that a read puts into a field or a line of its own accord.
constexpr std::string_view kLfPiece = "\n";
constexpr std::string_view kCrPiece = "\r";

// How a number field ended, and the offset of the byte that ended it (or of the end of the
// content).
enum class NumberEnd { Comma, Cr, Other };
struct NumberFieldEnd {
    NumberEnd end;
    std::size_t offset;
};

NumberFieldEnd gatherNumberField(RecordScanner& scanner) {
    scanner.pieces.clear();
    while (hasByte(scanner)) {
        if (!takeRun<kNumberStops>(scanner)) continue;
        const char c = currentByte(scanner);
        if (c == kEndMark) continue;
        const std::size_t offset = scanner.position;
        ++scanner.position;
        if (c == kBlank) return {NumberEnd::Other, offset};
        if (c == kComma) return {NumberEnd::Comma, offset};
        if (c == kCr) {
            endOfLine(scanner);
            return {NumberEnd::Cr, offset};
        }
        if (c == kLf) {
            // Gathered (the conversion ignores it); a CR directly after it is dropped.
            scanner.pieces.push_back(kLfPiece);
            takeByteIf(scanner, kCr);
        }
        // A NUL: dropped.
    }
    return {NumberEnd::Other, scanner.position};
}

void gatherLine(RecordScanner& scanner) {
    scanner.pieces.clear();
    while (hasByte(scanner)) {
        if (!takeRun<kLineStops>(scanner)) continue;
        const char c = currentByte(scanner);
        if (c == kEndMark) continue;
        ++scanner.position;
        if (c == kCr) {
            endOfLine(scanner);
            return;
        }
        if (c == kLf) {
            // An LF of its own stays in the line, and so does a CR directly after it.
            scanner.pieces.push_back(kLfPiece);
            if (takeByteIf(scanner, kCr)) scanner.pieces.push_back(kCrPiece);
        }
        // A NUL: dropped.
    }
}

// What may stand after the end mark without holding data: further end marks, NUL, line ends
// and blanks.
bool isPadding(char c) {
    return c == kEndMark || c == '\0' || c == kCr || c == kLf || c == kBlank;
}

// A field read back loses leading blanks and TABs, and trailing blanks.
bool endsReadBack(std::string_view text) {
    return text.empty() ||
           (text.front() != kBlank && text.front() != kTab && text.back() != kBlank);
}

ReadBack fieldNote(bool same) {
    return same ? ReadBack::FieldSame : ReadBack::FieldChanged;
}

}  // namespace

bool scanIsAtEnd(RecordScanner& scanner) {
    return !hasByte(scanner);
}

FieldText scanTextField(RecordScanner& scanner, const ScanWhere& where) {
    reachFieldStart(scanner, where);
    FieldText value;
    if (currentByte(scanner) == kQuote) {
        ++scanner.position;
        QuotedNotes notes;
        const bool closed = gatherQuotedField(scanner, notes);
        if (closed) skipFieldTail(scanner);
        value = textOf(scanner, scanner.pieces);
        scanner.lastFieldHeldCr = notes.cr;
        // A comma, CR or LF would end the field or be dropped from it.
        value.noteReadBack(
            fieldNote(!notes.comma && !notes.cr && !notes.lf && endsReadBack(value)));
    } else {
        gatherPlainField(scanner);
        const PlainValue plain = plainValue(scanner.pieces);
        value = textOf(scanner, plain.pieces);
        scanner.lastFieldHeldCr = false;
        // A plain value holds none of the bytes that end a field or that a read drops, and it
        // lost its blanks at both ends; the bytes after a double quote may still begin or end
        // with blanks.
        value.noteReadBack(fieldNote(!plain.quoted || endsReadBack(value)));
    }
    return value;
}

std::string_view readNumberBytes(RecordScanner& scanner, const ScanWhere& where) {
    reachFieldStart(scanner, where);
    const std::size_t first = scanner.position;
    const NumberFieldEnd ended = gatherNumberField(scanner);
    if (ended.end == NumberEnd::Other) skipFieldTail(scanner);
    return scanner.bytes.substr(first, ended.offset - first);
}

float numberOfPieces(const RecordScanner& scanner, const ScanWhere& where) {
    return numberFieldValue(textOf(scanner, scanner.pieces), where);
}

FieldText scanLine(RecordScanner& scanner, const ScanWhere& where) {
    if (!hasByte(scanner)) raisePastEnd(scanner, where);
    gatherLine(scanner);
    FieldText line = textOf(scanner, scanner.pieces);
    // A line holds a CR only right after an LF, and no NUL or end mark: written with its line
    // end it reads back unless an LF at its end takes that line end's CR.
    line.noteReadBack(line.empty() || line.view().back() != kLf ? ReadBack::LineSame
                                                                : ReadBack::LineChanged);
    return line;
}

FileStamp finishStamp(RecordScanner& scanner) {
    stampThrough(scanner, scanner.bytes.size());
    return scanner.stamp->stamp();
}

bool dataAfterScannedContent(const RecordScanner& scanner) {
    // The end met was a 1Ah, left unconsumed at the read position, unless it was the physical end.
    if (scanner.position >= scanner.bytes.size()) return false;
    const std::string_view after = scanner.bytes.substr(scanner.position + 1);
    return !std::all_of(after.begin(), after.end(), isPadding);
}

float numberFieldValue(std::string_view text, const ScanWhere& where) {
    const double number = textToNumber(text, where);
    // A value beyond the single-precision range cannot be stored.
    if (!(std::fabs(number) <= static_cast<double>(FLT_MAX))) raise(message::kOverflow, where);
    return static_cast<float>(number);
}

float numberFieldValue(std::string_view text, const NumberSource& source, const ScanWhere& where) {
    const double number = textToNumber(text, source, where);
    if (!(std::fabs(number) <= static_cast<double>(FLT_MAX))) {
        raise(message::kOverflow,
              ErrorCause{std::string(source.file), source.words + " is too large"}, where);
    }
    return static_cast<float>(number);
}

bool fieldReadsBack(std::string_view text) {
    if (text.empty()) return true;
    if (text.front() == kQuote || !endsReadBack(text)) return false;
    return text.find_first_of(std::string_view(",\r\n\x1A\0", 5)) == std::string_view::npos;
}

bool lineReadsBack(std::string_view text) {
    if (text.find_first_of(std::string_view("\x1A\0", 2)) != std::string_view::npos) return false;
    // Every CR must be one that the LF before it takes.
    for (std::size_t cr = text.find(kCr); cr != std::string_view::npos;
         cr = text.find(kCr, cr + 1)) {
        if (cr == 0 || text[cr - 1] != kLf) return false;
    }
    return text.empty() || text.back() != kLf;
}

bool readsBackAsField(const FieldText& text) {
    switch (text.readBack()) {
        case ReadBack::FieldSame:
            return true;
        case ReadBack::FieldChanged:
            return false;
        default:
            return fieldReadsBack(text);
    }
}

bool readsBackAsLine(const FieldText& text) {
    switch (text.readBack()) {
        case ReadBack::LineSame:
            return true;
        case ReadBack::LineChanged:
            return false;
        default:
            return lineReadsBack(text);
    }
}

}  // namespace reriduru
