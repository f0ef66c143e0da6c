/*
 * Turns a pair of file stamps, each a size and a 64-bit XXH3 checksum, into a small text record
 * and back, and writes that record to disk or removes it. rotationRecordText joins the heading and
 * the two stamp lines into a body and closes it with a line that holds the body's own checksum.
 * parseRotationRecord picks the numbers out of a text and then builds the text anew from them, so
 * the writing side alone decides what a valid record looks like.
 */
#include "files/rotation_record.h"

// The hash is taken from the header alone, inlined: no library to link.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <array>
#include <charconv>

namespace reriduru {
namespace {

// These five texts are part of the format on disk: after a change to one of them,
// parseRotationRecord rejects the records written before.
constexpr std::string_view kHeading = "RERIDURU BACKUP JOURNAL";
constexpr std::string_view kPlayerFileLabel = "PLAYER.BBU";
constexpr std::string_view kGameIndexLabel = "DRIM.IBU";
constexpr std::string_view kEndLabel = "END";
constexpr std::string_view kLineEnd = "\r\n";

// Fills the digits from the last to the first, four bits at a time, so a small value keeps its
// leading zeros: 0x2F gives fourteen zeros and then 2F.
std::string hex16(std::uint64_t value) {
    std::array<char, 16> digits{};
    for (int i = 15; i >= 0; --i) {
        digits[static_cast<std::size_t>(i)] = "0123456789ABCDEF"[value & 0xF];
        value >>= 4;
    }
    return std::string(digits.data(), digits.size());
}

std::string decimal(std::uint64_t value) {
    // The largest 64-bit value, 18446744073709551615, has exactly 20 digits, so to_chars cannot
    // run out of room and its error code needs no check.
    std::array<char, 20> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    return std::string(digits.data(), end);
}

std::string stampLine(std::string_view label, const FileStamp& stamp) {
    return std::string(label) + std::string(kFieldSeparator) + decimal(stamp.size) +
           std::string(kFieldSeparator) + hex16(stamp.checksum) + std::string(kLineEnd);
}

std::string recordBody(const RotationRecord& record) {
    return std::string(kHeading) + std::string(kLineEnd) +
           stampLine(kPlayerFileLabel, record.newPlayerFile) +
           stampLine(kGameIndexLabel, record.newGameIndex);
}

// The checksum covers the body with its line ends, but not the end line itself.
std::string endLine(std::string_view body) {
    return std::string(kEndLabel) + std::string(kFieldSeparator) + hex16(checksum64(body)) +
           std::string(kLineEnd);
}

// The next CR LF line of `text` from `pos`, without its line end; none when there is no line end.
std::optional<std::string_view> nextLine(std::string_view text, std::size_t& pos) {
    // A last line without CR LF counts as absent. pos then stays where it is, so the next call
    // with it fails too.
    const std::size_t end = text.find(kLineEnd, pos);
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view line = text.substr(pos, end - pos);
    pos = end + kLineEnd.size();
    return line;
}

// "<label>, <decimal>, <16 hex digits>".
std::optional<FileStamp> parseStampLine(std::string_view line, std::string_view label) {
    // The separator belongs to the prefix, so a longer label that begins the same way does not
    // match.
    const std::string prefix = std::string(label) + std::string(kFieldSeparator);
    if (!line.starts_with(prefix)) return std::nullopt;
    line.remove_prefix(prefix.size());
    const std::size_t separator = line.find(kFieldSeparator);
    if (separator == std::string_view::npos) return std::nullopt;
    FileStamp stamp;
    const std::string_view size = line.substr(0, separator);
    const std::string_view checksum = line.substr(separator + kFieldSeparator.size());
    const auto sizeEnd = std::from_chars(size.data(), size.data() + size.size(), stamp.size);
    // Base 16 also takes lower-case digits and fewer than 16 of them; the comparison at the end of
    // parseRotationRecord rules those out.
    const auto sumEnd =
        std::from_chars(checksum.data(), checksum.data() + checksum.size(), stamp.checksum, 16);
    // from_chars stops at the first character that is no digit and does not call it an error:
    // "12x" gives 12. Only an end pointer at the end of the piece shows that all of it was read.
    // An empty piece or a value beyond 64 bits comes back as an error code.
    if (sizeEnd.ec != std::errc() || sizeEnd.ptr != size.data() + size.size()) return std::nullopt;
    if (sumEnd.ec != std::errc() || sumEnd.ptr != checksum.data() + checksum.size()) {
        return std::nullopt;
    }
    return stamp;
}

}  // namespace

// Gives the same value as the block-by-block hash in stampOfFile for the same bytes, so a stamp
// made in memory can be compared with one made from a file.
std::uint64_t checksum64(std::string_view bytes) {
    return XXH3_64bits(bytes.data(), bytes.size());
}

FileStamp stampOf(std::string_view bytes) {
    return FileStamp{bytes.size(), checksum64(bytes)};
}

FileStamp stampOfFile(Files& files, std::string_view name, const Where& where) {
    // The hash goes on block by block, so a large file is never held whole.
    XXH3_state_t state;
    // The state holds nothing usable until it is reset, so this comes before the first update. A
    // file without bytes ends with size 0 and the hash of empty input.
    XXH3_64bits_reset(&state);
    FileStamp stamp;
    readAllBytes(
        files, name,
        [&](std::string_view block) {
            // The size is counted from the blocks that are hashed, so both halves of the stamp
            // describe the same bytes.
            stamp.size += block.size();
            XXH3_64bits_update(&state, block.data(), block.size());
        },
        where);
    stamp.checksum = XXH3_64bits_digest(&state);
    return stamp;
}

std::string rotationRecordText(const RotationRecord& record) {
    const std::string body = recordBody(record);
    return body + endLine(body);
}

std::optional<RotationRecord> parseRotationRecord(std::string_view text) {
    std::size_t pos = 0;
    // The three calls share pos, so their order is the order of the lines.
    const auto heading = nextLine(text, pos);
    const auto playerLine = nextLine(text, pos);
    const auto gameLine = nextLine(text, pos);
    if (!heading || *heading != kHeading || !playerLine || !gameLine) return std::nullopt;
    const auto player = parseStampLine(*playerLine, kPlayerFileLabel);
    const auto games = parseStampLine(*gameLine, kGameIndexLabel);
    if (!player || !games) return std::nullopt;
    const RotationRecord record{*player, *games};
    // Exactly the bytes this record is written as: no other spelling of a number, nothing after
    // the end line, and the end line's checksum over the lines above.
    if (text != rotationRecordText(record)) return std::nullopt;
    return record;
}

void writeRotationRecord(Files& files, const RotationRecord& record) {
    RecordWriter& writer = createForWriting(files, kRotationRecordName);
    writeText(files, writer, rotationRecordText(record));
    // The contents are synced while the file is still open. The directory entry is not covered by
    // that and gets its own sync after the close.
    syncToStorage(files, writer);
    close(files, writer);
    syncDirectory(files);
}

void removeRotationRecord(Files& files, const Where& where) {
    deleteFile(files, kRotationRecordName, where);
    // Until the directory is synced, a power cut could bring the deleted record back.
    syncDirectory(files, where);
}

}  // namespace reriduru
