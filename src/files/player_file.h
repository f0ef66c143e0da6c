#pragma once

#include <array>
#include <string>
#include <string_view>

#include "console/console.h"
#include "files/record_file.h"
#include "files/record_shape.h"

namespace reriduru {

inline constexpr std::string_view kPlayerFileName = "player.bgn";
// The new player file that the run writes, and the backup the live one becomes.
inline constexpr std::string_view kNewPlayerFileName = "Player.bbu";
inline constexpr std::string_view kPlayerBackupName = "player.bku";
inline constexpr int kPlayerSlots = 99;
inline constexpr int kPlayerFields = 6;

struct PlayerSlot {
    std::array<FieldText, kPlayerFields> fields;  // field 1 is fields[0]
    FieldText& playerName() { return fields[0]; }
    const FieldText& playerName() const { return fields[0]; }
    FieldText& lossCount() { return fields[3]; }
    const FieldText& lossCount() const { return fields[3]; }
};

struct PlayerTable {
    FieldText headerLine;
    std::array<PlayerSlot, kPlayerSlots> slots;  // slot 1 is slots[0]
    // Where writing the table back as the player file would lose or move a player.
    RewriteFault fault;
};

// Reads player.bgn.
//
// Besides the reads of the table, it notes in `fault` the first line that a rewrite would not
// keep: a player line of another number of fields than six or with a field that runs across a
// line end, an empty line or empty name before a later player, a line left unread after the
// 594th field, and bytes after an end-of-file mark that are not all padding. For the last two
// it reads on after the 594th field (alternately atEnd and readLine, only while the lines hold
// nothing but blanks and line ends) and reads the bytes after the content (dataAfterContent)
// once the end is reached; these reads never fail at the end of the content, and none is made
// once a fault is known.
PlayerTable loadPlayerTable(Files& files);
// Writes Player.bbu from the table, with its progress line, brings it to stable storage
// (syncToStorage, the step before close) and closes it.
void writePlayerFile(Files& files, Console& console, const PlayerTable& table);

}  // namespace reriduru
