#pragma once

#include <array>
#include <string>

#include "files/record_file.h"
#include "run/console.h"

namespace reriduru {

inline constexpr int kPlayerSlots = 99;
inline constexpr int kPlayerFields = 6;

struct PlayerSlot {
    std::array<std::string, kPlayerFields> fields;  // field 1 is fields[0]
    std::string& playerName() { return fields[0]; }
    const std::string& playerName() const { return fields[0]; }
    std::string& lossCount() { return fields[3]; }
};

struct PlayerTable {
    std::string headerLine;
    std::array<PlayerSlot, kPlayerSlots> slots;  // slot 1 is slots[0]
};

// Reads player.bgn.
PlayerTable loadPlayerTable(Files& files);
// Writes Player.bbu from the table, with its progress line, and closes it.
void writePlayerFile(Files& files, Console& console, const PlayerTable& table);

}  // namespace reriduru
