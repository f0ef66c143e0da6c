#pragma once

#include <array>
#include <string>

#include "files/record_file.h"
#include "run/console.h"

namespace reriduru {

inline constexpr int kGameSlots = 99;

struct GameSlot {
    std::string firstPlayer;  // empty: the slot holds no game
    std::string secondPlayer;
    std::string status;
    std::string gameDate;
};

struct GameTable {
    std::array<GameSlot, kGameSlots> slots;  // slot 1 is slots[0]
};

// Scans drim.idx for the last line in use among its 99 and shows the report; closes it.
int scanGameIndex(Files& files, Console& console);
// Opens drim.idx again for the slot-by-slot read.
RecordReader& openGameIndex(Files& files);
// Reads slot `slot` (1 to 99) from the open game index into the table.
void readGameSlot(Files& files, RecordReader& reader, GameTable& table, int slot);
void closeGameIndex(Files& files, RecordReader& reader);
// Writes DRIM.IBU from the table with its progress line; leaves the file open.
RecordWriter& writeGameIndexFile(Files& files, Console& console, const GameTable& table);

}  // namespace reriduru
