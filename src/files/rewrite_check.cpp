#include "files/rewrite_check.h"

#include <algorithm>
#include <charconv>

#include "base/run_error.h"
#include "files/buffer_file_system.h"

namespace reriduru {

namespace {

// One record written and read back in memory, with no step boundary: the bytes the writer makes
// for the record, as the reader takes them.
class ReadBack {
  public:
    template <class Write>
    RecordReader& rewrite(Write write) {
        RecordWriter& writer = createForWriting(files_, kScratchName);
        write(files_, writer);
        close(files_, writer);
        return openForReading(files_, kScratchName);
    }

    // Whether the reader took the record's one line exactly and nothing is left.
    bool tookOneLine(RecordReader& reader) {
        const bool exact = linesEnded(reader) == 1 && atEnd(files_, reader);
        close(files_, reader);
        return exact;
    }

    Files& files() { return files_; }

  private:
    static constexpr std::string_view kScratchName = "RECORD.CHK";
    NoStepBoundary boundary_;
    BufferFileSystem fileSystem_;
    Files files_{fileSystem_, boundary_};
};

// The line of the first player record that would not read back as it is in the table; 0: none.
// Only lines before `limit` are looked at (a fault is known there already).
std::uint64_t firstPlayerLineNotReadBack(const PlayerTable& table, std::uint64_t limit) {
    ReadBack check;
    {
        RecordReader& reader = check.rewrite([&](Files& files, RecordWriter& writer) {
            writeText(files, writer, table.headerLine);
            endLine(files, writer);
        });
        const bool same = readLine(check.files(), reader) == table.headerLine;
        if (!check.tookOneLine(reader) || !same) return 1;
    }
    for (std::uint64_t index = 0; index < table.slots.size(); ++index) {
        const PlayerSlot& slot = table.slots[index];
        const std::uint64_t line = index + 2;  // the header is line 1
        if (slot.playerName().empty() || line >= limit) break;
        RecordReader& reader = check.rewrite(
            [&](Files& files, RecordWriter& writer) { writePlayerLine(files, writer, slot); });
        PlayerSlot back;
        const bool kept = readPlayerFields(check.files(), reader, back);
        if (!check.tookOneLine(reader) || !kept || back.fields != slot.fields) return line;
    }
    return 0;
}

bool sameGame(const GameSlot& a, const GameSlot& b) {
    return a.firstPlayer == b.firstPlayer && a.secondPlayer == b.secondPlayer &&
           a.status == b.status && a.gameDate == b.gameDate;
}

std::uint64_t firstGameLineNotReadBack(const GameTable& table, std::uint64_t limit) {
    ReadBack check;
    for (std::uint64_t index = 0; index < table.slots.size(); ++index) {
        const GameSlot& slot = table.slots[index];
        const std::uint64_t line = index + 1;
        if (line >= limit) break;
        RecordReader& reader = check.rewrite(
            [&](Files& files, RecordWriter& writer) { writeGameLine(files, writer, slot); });
        GameSlot back;
        const bool kept = readGameFields(check.files(), reader, back);
        if (!check.tookOneLine(reader) || !kept || !sameGame(back, slot)) return line;
    }
    return 0;
}

void refuseOnFault(RewriteFault fault, std::uint64_t readBackLine, std::string_view fileName,
                   const Where& where) {
    if (readBackLine != 0) noteFault(fault, readBackLine, rewriteFault::kReadBack);
    if (fault.line == 0) return;
    const std::string message = rewriteFaultMessage(fileName, fault.line);
    // The reason is the message without the file's name, which the cause names already.
    raise(message, ErrorCause{std::string(fileName), message.substr(fileName.size() + 1)}, where);
}

std::uint64_t limitOf(const RewriteFault& fault) {
    return fault.line == 0 ? UINT64_MAX : fault.line;
}

}  // namespace

std::string rewriteFaultMessage(std::string_view fileName, std::uint64_t line) {
    char digits[24];
    const auto result = std::to_chars(std::begin(digits), std::end(digits), line);
    std::string message(fileName);
    message += " line ";
    message.append(digits, result.ptr);
    message += " would not be rewritten as read";
    return message;
}

void checkRewrite(const PlayerTable& players, const GameTable& games, const Where& where) {
    refuseOnFault(players.fault, firstPlayerLineNotReadBack(players, limitOf(players.fault)),
                  kPlayerFileName, where);
    refuseOnFault(games.fault, firstGameLineNotReadBack(games, limitOf(games.fault)),
                  kGameIndexName, where);
}

}  // namespace reriduru
