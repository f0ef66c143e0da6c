#include "files/rotation_record.h"

#include <array>
#include <charconv>

namespace reriduru {
namespace {

constexpr std::string_view kHeading = "RERIDURU BACKUP JOURNAL";
constexpr std::string_view kPlayerFileLabel = "PLAYER.BBU";
constexpr std::string_view kGameIndexLabel = "DRIM.IBU";
constexpr std::string_view kEndLabel = "END";
constexpr std::string_view kLineEnd = "\r\n";

std::string hex16(std::uint64_t value) {
    std::array<char, 16> digits{};
    for (int i = 15; i >= 0; --i) {
        digits[static_cast<std::size_t>(i)] = "0123456789ABCDEF"[value & 0xF];
        value >>= 4;
    }
    return std::string(digits.data(), digits.size());
}

std::string decimal(std::uint64_t value) {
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

std::string endLine(std::string_view body) {
    return std::string(kEndLabel) + std::string(kFieldSeparator) + hex16(fnv1a64(body)) +
           std::string(kLineEnd);
}

// The next CR LF line of `text` from `pos`, without its line end; none when there is no line end.
std::optional<std::string_view> nextLine(std::string_view text, std::size_t& pos) {
    const std::size_t end = text.find(kLineEnd, pos);
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view line = text.substr(pos, end - pos);
    pos = end + kLineEnd.size();
    return line;
}

// "<label>, <decimal>, <16 hex digits>".
std::optional<FileStamp> parseStampLine(std::string_view line, std::string_view label) {
    const std::string prefix = std::string(label) + std::string(kFieldSeparator);
    if (!line.starts_with(prefix)) return std::nullopt;
    line.remove_prefix(prefix.size());
    const std::size_t separator = line.find(kFieldSeparator);
    if (separator == std::string_view::npos) return std::nullopt;
    FileStamp stamp;
    const std::string_view size = line.substr(0, separator);
    const std::string_view checksum = line.substr(separator + kFieldSeparator.size());
    const auto sizeEnd = std::from_chars(size.data(), size.data() + size.size(), stamp.size);
    const auto sumEnd =
        std::from_chars(checksum.data(), checksum.data() + checksum.size(), stamp.checksum, 16);
    if (sizeEnd.ec != std::errc() || sizeEnd.ptr != size.data() + size.size()) return std::nullopt;
    if (sumEnd.ec != std::errc() || sumEnd.ptr != checksum.data() + checksum.size()) {
        return std::nullopt;
    }
    return stamp;
}

}  // namespace

namespace {

constexpr std::uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ULL;

// FNV-1a goes on byte by byte from any state, so a file can be hashed block by block.
std::uint64_t fnv1a64From(std::uint64_t hash, std::string_view bytes) {
    for (const char byte : bytes) {
        hash ^= static_cast<unsigned char>(byte);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

}  // namespace

std::uint64_t fnv1a64(std::string_view bytes) {
    return fnv1a64From(kFnvOffsetBasis, bytes);
}

FileStamp stampOf(std::string_view bytes) {
    return FileStamp{bytes.size(), fnv1a64(bytes)};
}

FileStamp stampOfFile(Files& files, std::string_view name, const Where& where) {
    FileStamp stamp{0, kFnvOffsetBasis};
    readAllBytes(
        files, name,
        [&stamp](std::string_view block) {
            stamp.size += block.size();
            stamp.checksum = fnv1a64From(stamp.checksum, block);
        },
        where);
    return stamp;
}

std::string rotationRecordText(const RotationRecord& record) {
    const std::string body = recordBody(record);
    return body + endLine(body);
}

std::optional<RotationRecord> parseRotationRecord(std::string_view text) {
    std::size_t pos = 0;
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
    syncToStorage(files, writer);
    close(files, writer);
    syncDirectory(files);
}

void removeRotationRecord(Files& files, const Where& where) {
    deleteFile(files, kRotationRecordName, where);
    syncDirectory(files, where);
}

}  // namespace reriduru
