#pragma once

#include <array>
#include <string>
#include <string_view>

#include "console/console.h"
#include "files/record_file.h"
#include "files/record_shape.h"

namespace reriduru {

inline constexpr std::string_view kGameIndexName = "drim.idx";
// The new game index that the run writes, and the backup the live one becomes.
inline constexpr std::string_view kNewGameIndexName = "DRIM.IBU";
inline constexpr std::string_view kGameIndexBackupName = "drim.bku";
inline constexpr int kGameSlots = 99;

struct GameSlot {
    FieldText firstPlayer;  // empty: the slot holds no game
    FieldText secondPlayer;
    FieldText status;
    FieldText gameDate;
};

struct GameTable {
    std::array<GameSlot, kGameSlots> slots;  // slot 1 is slots[0]
    // Where writing the table back as the game index would lose or move a game.
    RewriteFault fault;
};

// Scans drim.idx for the last line in use among its 99 and shows the report; closes it.
//
// It also notes in the table's `fault` a line after the 99th that holds more than blanks, or
// bytes after an end-of-file mark that are not all padding: after its 99 lines it reads on
// (alternately atEnd and readLine, only while the lines hold nothing but blanks and line ends)
// and reads the bytes after the content (dataAfterContent) once the end is reached, before it
// closes the file.
int scanGameIndex(Files& files, Console& console, GameTable& table);
// Opens drim.idx again for the slot-by-slot read.
RecordReader& openGameIndex(Files& files);
// Reads slot `slot` (1 to 99) from the open game index into the table. Notes in the table's
// `fault` a game line of another number of fields than four or with a field that runs across a
// line end, or an empty first field followed by more fields on its line.
void readGameSlot(Files& files, RecordReader& reader, GameTable& table, int slot);
void closeGameIndex(Files& files, RecordReader& reader);
// Writes DRIM.IBU from the table with its progress line; leaves the file open.
RecordWriter& writeGameIndexFile(Files& files, Console& console, const GameTable& table);

}  // namespace reriduru
