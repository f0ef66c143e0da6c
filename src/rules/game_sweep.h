#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "files/config_file.h"
#include "files/game_index.h"
#include "files/player_file.h"
#include "files/record_file.h"
#include "rules/day_number.h"

namespace reriduru {

// The start of the line that shows a removed game, before its players, status, date and age.
inline constexpr std::string_view kCompletedRemovedLabel = "Completed Game Removed: ";
inline constexpr std::string_view kInactiveRemovedLabel = "Inactive Game  Removed: ";

enum class RemovalKind { Completed, Inactive };

// A game that the sweep removed from the game table, as its slot held it.
struct RemovedGame {
    RemovalKind kind = RemovalKind::Completed;
    int slot = 0;
    std::string firstPlayer;
    std::string secondPlayer;
    std::string status;
    std::string gameDate;
    float age = 0;               // in days, as its line shows it
    std::string creditedPlayer;  // the player credited with the loss; empty: nobody
    friend bool operator==(const RemovedGame&, const RemovedGame&) = default;
};

struct SweepCounts {
    float completedCount = 0;
    float inactiveCount = 0;
    int creditedLosses = 0;  // the abandoned games whose player was found and credited
    std::vector<RemovedGame> removedGames;  // in the order of their slots
};

// What the sweep judges by: the limits, today, the last slot in use, and whether it previews.
struct SweepGround {
    const MaintenanceLimits& limits;
    DayNumber today;
    int lastGame;
    // A preview of the run (the dry run): the summary lines tell what would be deleted.
    bool preview = false;
};

// Reads, judges and shows game slots 1 to lastGame from the open game index, removes expired
// and abandoned games from the game table, credits abandoning players with a loss, closes the
// game index and shows the two summary lines ("... has Deleted N ...", in a preview "... would
// Delete N ...").
SweepCounts sweepGames(Files& files, Console& console, RecordReader& gameIndex, GameTable& games,
                       PlayerTable& players, const SweepGround& input);

// Credits the first player named `loserName` with one more loss and shows it. No when no player
// has that name.
bool creditLoss(Console& console, PlayerTable& players, std::string_view loserName);

}  // namespace reriduru
