#include "rules/rotation/rotation_journal.h"

#include <array>

#include "files/file_names.h"
#include "rules/rotation/rotated_files.h"
#include "rules/rotation/stamp_text.h"

namespace reriduru {
namespace {

constexpr std::string_view kHeading = "RERIDURU BACKUP JOURNAL 2";
constexpr std::string_view kEarlierHeading = "RERIDURU BACKUP JOURNAL";
constexpr std::string_view kReadLabel = "READ";
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kReservedLine = "SPACE RESERVED, NO BACKUP BEGUN";
constexpr std::size_t kSizeDigits = 20;

// The stamp lines in their order, each labelled with its file's name in upper case.
struct StampLine {
    std::string_view name;
    FileStamp RotationJournal::*stamp;
};
constexpr StampLine kStampLines[] = {
    {kRotatedPlayerFile.fresh, &RotationJournal::newPlayerFile},
    {kRotatedGameIndex.fresh, &RotationJournal::newGameIndex},
    {kRotatedPlayerFile.live, &RotationJournal::livePlayerFile},
    {kRotatedGameIndex.live, &RotationJournal::liveGameIndex},
};

// Twenty digits, leading zeros included: the largest size has twenty.
std::string decimal20(std::uint64_t value) {
    std::array<char, kSizeDigits> digits{};
    for (int i = static_cast<int>(kSizeDigits) - 1; i >= 0; --i) {
        digits[static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return std::string(digits.data(), digits.size());
}

std::string stampLine(std::string_view label, const FileStamp& stamp) {
    return std::string(label) + std::string(kFieldSeparator) + decimal20(stamp.size) +
           std::string(kFieldSeparator) + checksumText(stamp.checksum) + std::string(kLineEnd);
}

// Two digits: a file holds at most 99 players and 99 games.
std::string decimal2(int value) {
    const int clamped = value < 0 ? 0 : value > 99 ? 99 : value;
    return {static_cast<char>('0' + clamped / 10), static_cast<char>('0' + clamped % 10)};
}

std::string journalBody(const RotationJournal& journal) {
    const bool earlier = !journal.playersRead || !journal.gamesRead;
    std::string body = std::string(earlier ? kEarlierHeading : kHeading) + std::string(kLineEnd);
    for (const StampLine& line : kStampLines) {
        body += stampLine(upperCaseName(line.name), journal.*line.stamp);
    }
    if (!earlier) {
        body += std::string(kReadLabel) + std::string(kFieldSeparator) +
                decimal2(*journal.playersRead) + " PLAYERS" + std::string(kFieldSeparator) +
                decimal2(*journal.gamesRead) + " GAMES" + std::string(kLineEnd);
    }
    return body;
}

// "READ, <nn> PLAYERS, <nn> GAMES": the two counts; that the spelling is the journal's own is
// checked by the caller.
bool parseReadLine(std::string_view line, RotationJournal& journal) {
    const auto digits = [](std::string_view text) -> std::optional<int> {
        if (text.size() != 2 || text[0] < '0' || text[0] > '9' || text[1] < '0' || text[1] > '9')
            return std::nullopt;
        return (text[0] - '0') * 10 + (text[1] - '0');
    };
    const std::string prefix = std::string(kReadLabel) + std::string(kFieldSeparator);
    if (!line.starts_with(prefix) || line.size() != prefix.size() + 20) return false;
    line.remove_prefix(prefix.size());
    journal.playersRead = digits(line.substr(0, 2));
    journal.gamesRead = digits(line.substr(12, 2));
    return journal.playersRead && journal.gamesRead;
}

// The next CR LF line of `text` from `pos`, without its line end; none when there is no line end.
std::optional<std::string_view> nextLine(std::string_view text, std::size_t& pos) {
    const std::size_t end = text.find(kLineEnd, pos);
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view line = text.substr(pos, end - pos);
    pos = end + kLineEnd.size();
    return line;
}

// "<label>, <decimal>, <hex digits>"; that the spelling is the journal's own is checked by the
// caller, against the journal written anew.
std::optional<FileStamp> parseStampLine(std::string_view line, std::string_view label) {
    const std::string prefix = std::string(label) + std::string(kFieldSeparator);
    if (!line.starts_with(prefix)) return std::nullopt;
    line.remove_prefix(prefix.size());
    const std::size_t separator = line.find(kFieldSeparator);
    if (separator == std::string_view::npos) return std::nullopt;
    return parseStampFields(line.substr(0, separator),
                            line.substr(separator + kFieldSeparator.size()));
}

std::string makeReservation(std::string_view heading, std::size_t size) {
    std::string text = std::string(heading) + std::string(kLineEnd) + std::string(kReservedLine) +
                       std::string(kLineEnd);
    text.append(size - text.size() - kLineEnd.size(), ' ');
    text += kLineEnd;
    return text;
}

}  // namespace

FileStamp stampOfFile(Files& files, std::string_view name, const Where& where) {
    // The stamp goes on block by block, so a large file is never held whole.
    StampInProgress stamp;
    readAllBytes(
        files, name, [&stamp](std::string_view block) { stamp.add(block); }, where);
    return stamp.stamp();
}

JournalPair journalPair(const RotationJournal& journal, const RotatedFile& pair) {
    if (&pair == &kRotatedPlayerFile) {
        return {journal.livePlayerFile, journal.newPlayerFile, journal.playersRead};
    }
    return {journal.liveGameIndex, journal.newGameIndex, journal.gamesRead};
}

std::string journalText(const RotationJournal& journal) {
    const std::string body = journalBody(journal);
    return body + endLine(body);
}

std::optional<RotationJournal> parseJournal(std::string_view text) {
    if (text.size() != kJournalSize && text.size() != kEarlierJournalSize) return std::nullopt;
    std::size_t pos = 0;
    const auto heading = nextLine(text, pos);
    if (!heading || (*heading != kHeading && *heading != kEarlierHeading)) return std::nullopt;
    RotationJournal journal;
    for (const StampLine& line : kStampLines) {
        const auto found = nextLine(text, pos);
        const auto stamp = found ? parseStampLine(*found, upperCaseName(line.name)) : std::nullopt;
        if (!stamp) return std::nullopt;
        journal.*line.stamp = *stamp;
    }
    if (*heading == kHeading) {
        const auto found = nextLine(text, pos);
        if (!found || !parseReadLine(*found, journal)) return std::nullopt;
    }
    // Exactly the bytes this journal is written as: no other spelling of a number, nothing after
    // the end line, and the end line's checksum over the lines above.
    if (text != journalText(journal)) return std::nullopt;
    return journal;
}

std::string_view reservationText() {
    static const std::string text = makeReservation(kHeading, kJournalSize);
    return text;
}

bool isReservation(std::string_view text) {
    static const std::string earlier = makeReservation(kEarlierHeading, kEarlierJournalSize);
    return reservationText().starts_with(text) || std::string_view(earlier).starts_with(text);
}

void reserveJournal(Files& files) {
    RecordWriter& writer = createForWriting(files, kJournalName);
    writeText(files, writer, reservationText());
    syncToStorage(files, writer);
    close(files, writer);
}

void writeJournal(Files& files, const RotationJournal& journal) {
    RecordWriter& writer = openForRewriting(files, kJournalName);
    writeText(files, writer, journalText(journal));
    syncToStorage(files, writer);
    close(files, writer);
    syncDirectory(files);
}

void removeJournal(Files& files, const Where& where) {
    deleteFile(files, kJournalName, where);
    syncDirectory(files, where);
}

}  // namespace reriduru
