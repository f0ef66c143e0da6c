#pragma once

#include <span>
#include <string_view>

#include "base/run_error.h"
#include "rules/game_sweep.h"
#include "run/system_journal.h"

namespace reriduru {

// The MESSAGE_ID of each kind of entry, fixed for all versions, so that a query or a catalog
// can name the kind without reading the text.
inline constexpr std::string_view kCompletedGameMessageId = "55e4dff512174241b844a5dd18871632";
inline constexpr std::string_view kInactiveGameMessageId = "bb8e03f33235447395f41f8da90caee9";
inline constexpr std::string_view kRunMessageId = "a69af49ed874444e849f4330a5858c09";

enum class RunResult {
    Completed,    // games removed and the files replaced
    NothingToDo,  // no game to remove, no file written
    Abandoned,    // F2 went on with the closing sequence
    Failed,       // the error stop ended the run
};

// How a run ended, as its entries tell it.
struct RunReport {
    RunResult result = RunResult::Completed;
    std::string_view directory;  // the data directory's absolute path
    // The games removed from the files: the sweep's removals once the new files replaced the
    // old ones, none before.
    std::span<const RemovedGame> removedGames;
    const RunError* error = nullptr;  // what ended a failed run
    int exitStatus = 0;
};

// The entry of one removed game: its MESSAGE is the game's line of the transcript.
JournalEntry removalEntry(const RemovedGame& game, std::string_view directory);

// The entry of the run: its result, with the counts of what it removed and credited.
JournalEntry runEntry(const RunReport& report);

// One entry for each removed game, in the order of their slots, then the run's.
void sendRunEntries(SystemJournal& journal, const RunReport& report);

}  // namespace reriduru
