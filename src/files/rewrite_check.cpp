#include "files/rewrite_check.h"

#include <algorithm>
#include <charconv>

#include "base/run_error.h"
#include "files/record_scanner.h"

namespace reriduru {

namespace {

// What the reads noted of each text, or its bytes where no read gave it (a text the sweep put
// into the table): whether the records written from the tables read back as the same fields,
// each record on its own line.

bool slotReadsBack(const PlayerSlot& slot) {
    return std::all_of(slot.fields.begin(), slot.fields.end(), readsBackAsField);
}

// The line of the first player record that would not read back as it is in the table; 0: none.
// Only lines before `limit` are looked at (a fault is known there already).
std::uint64_t firstPlayerLineNotReadBack(const PlayerTable& table, std::uint64_t limit) {
    if (!readsBackAsLine(table.headerLine)) return 1;
    for (std::uint64_t index = 0; index < table.slots.size(); ++index) {
        const PlayerSlot& slot = table.slots[index];
        const std::uint64_t line = index + 2;  // the header is line 1
        if (slot.playerName().empty() || line >= limit) break;
        if (!slotReadsBack(slot)) return line;
    }
    return 0;
}

bool slotReadsBack(const GameSlot& slot) {
    // A free slot is written as an empty line, which reads back as a slot of empty fields.
    if (slot.firstPlayer.empty()) {
        return slot.secondPlayer.empty() && slot.status.empty() && slot.gameDate.empty();
    }
    return readsBackAsField(slot.firstPlayer) && readsBackAsField(slot.secondPlayer) &&
           readsBackAsField(slot.status) && readsBackAsField(slot.gameDate);
}

std::uint64_t firstGameLineNotReadBack(const GameTable& table, std::uint64_t limit) {
    for (std::uint64_t index = 0; index < table.slots.size(); ++index) {
        const std::uint64_t line = index + 1;
        if (line >= limit) break;
        if (!slotReadsBack(table.slots[index])) return line;
    }
    return 0;
}

// "<file> line <n> would not be rewritten as read"
std::string rewriteFaultMessage(std::string_view fileName, std::uint64_t line) {
    char digits[24];
    const auto result = std::to_chars(std::begin(digits), std::end(digits), line);
    std::string message(fileName);
    message += " line ";
    message.append(digits, result.ptr);
    message += " would not be rewritten as read";
    return message;
}

void refuseOnFault(RewriteFault fault, std::uint64_t readBackLine, std::string_view fileName,
                   const Where& where) {
    if (readBackLine != 0) noteFault(fault, readBackLine);
    if (fault.line == 0) return;
    const std::string message = rewriteFaultMessage(fileName, fault.line);
    // The reason is the message without the file's name, which the cause names already.
    raise(message, ErrorCause{std::string(fileName), message.substr(fileName.size() + 1)}, where);
}

std::uint64_t faultLineLimit(const RewriteFault& fault) {
    return fault.line == 0 ? UINT64_MAX : fault.line;
}

}  // namespace

void checkRewrite(const PlayerTable& players, const GameTable& games, const Where& where) {
    refuseOnFault(players.fault, firstPlayerLineNotReadBack(players, faultLineLimit(players.fault)),
                  kPlayerFileName, where);
    refuseOnFault(games.fault, firstGameLineNotReadBack(games, faultLineLimit(games.fault)),
                  kGameIndexName, where);
}

}  // namespace reriduru
