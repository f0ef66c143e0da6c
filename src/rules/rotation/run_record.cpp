/*
 * Turns a RunRecord into a text of CRLF lines and back, and stores and loads that text through
 * Files. The body holds a heading, the date, a line for each of two files and a line per removed
 * game; an end line computed from that body closes it. Parsing takes the lines in the same order,
 * then writes its result again and compares the two texts, so the writing and the parsing half
 * must change together. A caller can either have the state of the stored record reported or have
 * an error raised unless it is whole.
 */
#include "rules/rotation/run_record.h"

#include <array>
#include <charconv>

#include "base/run_error.h"
#include "files/file_errors.h"
#include "files/file_names.h"
#include "rules/rotation/stamp_text.h"

namespace reriduru {
namespace {

constexpr std::string_view kHeading = "RERIDURU LAST RUN";
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kSeparator = ", ";

// A text field: every byte that could end the field or the line, or that is no plain character,
// as %XX.
std::string escaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        // Plain char may be signed, so a byte such as 0xE9 could be negative and give a wrong
        // index into the hex digits; as unsigned it becomes %E9.
        const auto byte = static_cast<unsigned char>(c);
        // Escaping the comma keeps the separator out of a field: "A, B" becomes "A%2C B". Escaping
        // the percent sign itself lets unescaped take every % as the start of an escape.
        if (byte < 0x20 || byte > 0x7E || c == '%' || c == ',') {
            out += '%';
            out += "0123456789ABCDEF"[byte >> 4];
            out += "0123456789ABCDEF"[byte & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

// Reverses escaped, giving nullopt for a % without two hex digits after it. Lowercase digits pass
// here, but parseRunRecord refuses them later because escaped writes uppercase ones.
std::optional<std::string> unescaped(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        unsigned value = 0;
        // Both digits must lie inside the text before from_chars is given a pointer past them:
        // "%4" has size 2, and 0 + 2 >= 2 stops it.
        if (i + 2 >= text.size()) return std::nullopt;
        const auto end = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
        // from_chars succeeds on "%4G" after one digit, so the end pointer is what shows that both
        // were used.
        if (end.ec != std::errc() || end.ptr != text.data() + i + 3) return std::nullopt;
        out += static_cast<char>(value);
        i += 2;
    }
    return out;
}

// Without a precision, to_chars gives the shortest text that reads back as the same float, which
// the comparison in parseRunRecord relies on.
std::string ageText(float age) {
    std::array<char, 32> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), age);
    return std::string(digits.data(), end.ptr);
}

// Writes eleven fields, and parseFileLine finds them by position: READ at 1, WROTE at 4, OWNER at
// 7, each followed by its two values, with the mode last at 10.
std::string fileLine(std::string_view name, const RecordedFile& file) {
    std::string line = upperCaseName(name);
    line += std::string(kSeparator) + "READ" + std::string(kSeparator) +
            std::to_string(file.read.size) + std::string(kSeparator) +
            checksumText(file.read.checksum);
    line += std::string(kSeparator) + "WROTE" + std::string(kSeparator) +
            std::to_string(file.written.size) + std::string(kSeparator) +
            checksumText(file.written.checksum);
    line += std::string(kSeparator) + "OWNER" + std::string(kSeparator) +
            std::to_string(file.owner) + std::string(kSeparator) + std::to_string(file.group) +
            std::string(kSeparator) + modeText(file.permissions);
    return line + std::string(kLineEnd);
}

std::string removedLine(const RemovedGame& game) {
    std::string line = "REMOVED";
    const auto add = [&line](std::string_view field) {
        line += kSeparator;
        line += field;
    };
    add(std::to_string(game.slot));
    add(game.kind == RemovalKind::Completed ? "COMPLETED" : "INACTIVE");
    add(escaped(game.firstPlayer));
    add(escaped(game.secondPlayer));
    add(escaped(game.status));
    add(escaped(game.gameDate));
    // The age needs no escaping, as to_chars writes no comma. It stands at index 7, between the
    // game date and the credited player.
    add(ageText(game.age));
    add(escaped(game.creditedPlayer));
    return line + std::string(kLineEnd);
}

std::string body(const RunRecord& record) {
    std::string text = std::string(kHeading) + std::string(kLineEnd);
    text += "DATE" + std::string(kSeparator) + escaped(record.date) + std::string(kLineEnd);
    text += fileLine("player.bgn", record.players);
    text += fileLine("drim.idx", record.games);
    for (const RemovedGame& game : record.removed) text += removedLine(game);
    return text;
}

// Accepts a number only if it fills the whole field, so "12x", an empty field and a value too
// large for T all fail.
template <typename T>
bool number(std::string_view text, T& value, int base = 10) {
    const auto end = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return end.ec == std::errc() && end.ptr == text.data() + text.size() && !text.empty();
}

// May leave file partly filled when it returns false; parseRunRecord then drops the whole record.
bool parseFileLine(std::string_view line, std::string_view name, RecordedFile& file) {
    const std::vector<std::string_view> f = fieldsOf(line);
    if (f.size() != 11 || f[0] != upperCaseName(name) || f[1] != "READ" || f[4] != "WROTE" ||
        f[7] != "OWNER") {
        return false;
    }
    const std::optional<FileStamp> read = parseStampFields(f[2], f[3]);
    const std::optional<FileStamp> written = parseStampFields(f[5], f[6]);
    if (!read || !written) return false;
    file.read = *read;
    file.written = *written;
    // Base 8 here has to match the digits modeText writes for the permissions.
    return number(f[8], file.owner) && number(f[9], file.group) &&
           number(f[10], file.permissions, 8);
}

bool parseRemovedLine(std::string_view line, RemovedGame& game) {
    const std::vector<std::string_view> f = fieldsOf(line);
    if (f.size() != 9 || f[0] != "REMOVED" || !number(f[1], game.slot)) return false;
    if (f[2] != "COMPLETED" && f[2] != "INACTIVE") return false;
    game.kind = f[2] == "COMPLETED" ? RemovalKind::Completed : RemovalKind::Inactive;
    const auto first = unescaped(f[3]);
    const auto second = unescaped(f[4]);
    const auto status = unescaped(f[5]);
    const auto date = unescaped(f[6]);
    const auto credited = unescaped(f[8]);
    // All five texts are checked before the first is dereferenced, since one bad escape makes the
    // line invalid.
    if (!first || !second || !status || !date || !credited) return false;
    game.firstPlayer = *first;
    game.secondPlayer = *second;
    game.status = *status;
    game.gameDate = *date;
    game.creditedPlayer = *credited;
    const auto end = std::from_chars(f[7].data(), f[7].data() + f[7].size(), game.age);
    return end.ec == std::errc() && end.ptr == f[7].data() + f[7].size();
}

}  // namespace

std::string runRecordText(const RunRecord& record) {
    const std::string text = body(record);
    return text + endLine(text);
}

std::optional<RunRecord> parseRunRecord(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find(kLineEnd);
        // Every line must end in CRLF, the last one too, so a text cut off within a line is
        // refused.
        if (end == std::string_view::npos) return std::nullopt;
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end + kLineEnd.size());
    }
    // Five lines are the least possible: heading, date, two files and the end line, with no game
    // removed. Checking the count first also makes the fixed indexes below valid.
    if (lines.size() < 5 || lines[0] != kHeading) return std::nullopt;
    RunRecord record;
    const std::vector<std::string_view> date = fieldsOf(lines[1]);
    if (date.size() != 2 || date[0] != "DATE") return std::nullopt;
    const auto dateText = unescaped(date[1]);
    if (!dateText) return std::nullopt;
    record.date = *dateText;
    if (!parseFileLine(lines[2], "player.bgn", record.players) ||
        !parseFileLine(lines[3], "drim.idx", record.games)) {
        return std::nullopt;
    }
    // Stops before the last line, which is the end line: with six lines only index 4 is read as a
    // removed game.
    for (std::size_t i = 4; i + 1 < lines.size(); ++i) {
        RemovedGame game;
        if (!parseRemovedLine(lines[i], game)) return std::nullopt;
        record.removed.push_back(std::move(game));
    }
    // Exactly the bytes this record is written as, its end line's checksum included.
    std::string whole;
    // The loop above has used up text, so the input is put together again from its lines.
    for (const std::string_view line : lines) whole += std::string(line) + std::string(kLineEnd);
    // Catches what the field parsers let through, such as a size of "007" that would be written as
    // "7", and is the only check made on the end line.
    if (whole != runRecordText(record)) return std::nullopt;
    return record;
}

// Exchanges what was read with what was written for both files, while owner, group, permissions
// and removed games stay as they are. Swapping twice gives the first record back.
RunRecord swappedRecord(RunRecord record) {
    std::swap(record.players.read, record.players.written);
    std::swap(record.games.read, record.games.written);
    return record;
}

void writeRunRecord(Files& files, const RunRecord& record) {
    writeFileDurably(files, kRunRecordName, runRecordText(record));
}

ReadRecord readRunRecord(Files& files) {
    const std::vector<std::string> entries = listEntries(files);
    const std::optional<std::string> entry = findEntry(entries, kRunRecordName);
    if (!entry) return {};
    const std::optional<FileStatus> status = entryStatus(files, *entry);
    // An entry that is listed but has no status any more is treated like one that was not found.
    if (!status) return {};
    // Checked before reading, so that neither something other than a regular file nor an oversized
    // one is opened as a record; a size equal to the limit still passes.
    if (status->kind != FileKind::Regular || status->size > kRunRecordLimit) {
        return {RecordFound::Damaged, {}};
    }
    const std::optional<std::string> text =
        readAllBytesUpTo(files, kRunRecordName, kRunRecordLimit);
    // A read that yields no text and a text that does not parse both end up as Damaged.
    std::optional<RunRecord> record = text ? parseRunRecord(*text) : std::nullopt;
    if (!record) return {RecordFound::Damaged, {}};
    return {RecordFound::Whole, std::move(*record)};
}

RunRecord wholeRunRecord(Files& files) {
    ReadRecord read = readRunRecord(files);
    if (read.found == RecordFound::Missing) {
        raiseAbout(kRunRecordName, "is missing: no run that rotated is recorded");
    }
    if (read.found == RecordFound::Damaged) raiseAbout(kRunRecordName, "is damaged");
    // The explicit move is needed because returning a member of a local object would otherwise
    // copy it.
    return std::move(read.record);
}

}  // namespace reriduru
