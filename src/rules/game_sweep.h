#pragma once

#include <string_view>

#include "console/console.h"
#include "files/config_file.h"
#include "files/game_index.h"
#include "files/player_file.h"
#include "files/record_file.h"
#include "rules/day_number.h"

namespace reriduru {

struct SweepCounts {
    float completedCount = 0;
    float inactiveCount = 0;
    int creditedLosses = 0;  // the abandoned games whose player was found and credited
};

// Everything the sweep reads and changes.
struct SweepInput {
    const MaintenanceLimits& limits;
    DayNumber today;
    int lastGame;
};

// Reads, judges and shows game slots 1 to lastGame from the open game index, removes expired
// and abandoned games from the game table, credits abandoning players with a loss, closes the
// game index and shows the two summary lines.
SweepCounts sweepGames(Files& files, Console& console, RecordReader& gameIndex, GameTable& games,
                       PlayerTable& players, const SweepInput& input);

// Credits the first player named `loserName` with one more loss and shows it. No when no player
// has that name.
bool creditLoss(Console& console, PlayerTable& players, std::string_view loserName);

}  // namespace reriduru
