#pragma once

#include <map>
#include <optional>
#include <string>

#include "harness/run_fixture.h"

namespace reriduru::harness {

// The game writing to its files after a run of the worked example was interrupted, and what the
// next run makes of it. The game records a result of ANN LEE in player.bgn, or a move of GUS OAK
// and HAL RYE in drim.idx: a change in place, of the same size, to whichever file is live then
// (the previous or the new one; the line is the same in both); or both; or it records a new
// player by opening player.bgn to append, which creates the file where it is missing; or it
// records ANN LEE's result through a descriptor it opened before the run, which writes into the
// previous player file wherever the rotation has put it.
enum class GameWrite {
    PlayerFile,
    GameIndex,
    BothFiles,
    NewPlayerAppended,
    ThroughEarlierDescriptor
};
inline constexpr GameWrite kGameWrites[] = {GameWrite::PlayerFile, GameWrite::GameIndex,
                                            GameWrite::BothFiles, GameWrite::NewPlayerAppended,
                                            GameWrite::ThroughEarlierDescriptor};

// The directory once the game has written; none when the file it writes is not there (the
// append makes its file).
std::optional<DirectoryFiles> afterGameWrite(const DirectoryFiles& files, GameWrite write,
                                             const FixtureData& data);

// What the next run did after a write of the game.
enum class AfterWrite { Completed, Abandoned, Refused, UnfinishedJournalRemoved, NoJournal };

struct GameWriteTally {
    int tried = 0;
    std::map<AfterWrite, int> byOutcome;
    std::map<std::string, int> refusals;  // by their message
    int stalePutInPlace = 0;              // the game's write not in the live file at the end
    int creditedTwice = 0;
    int stoppedOtherwise = 0;  // an error line other than a refusal the write explains
};

// Lets the game write to `interrupted`, the directory an interruption left (nothing when the file
// it writes is not there), then runs the driver on it. It must
// end with the new files live and the game's write in them, crediting no loss twice; or stop with
// a refusal that the write explains, changing nothing: the game wrote both the swapped player
// file and the game index; it made player.bgn while that name was missing; or its write went into
// the previous player file after the rotation had moved it.
void expectGameWriteKept(const DirectoryFiles& interrupted, GameWrite write,
                         const FixtureData& data, GameWriteTally& tally, bool swapsEntries = true);
std::string describeTally(const GameWriteTally& tally);

}  // namespace reriduru::harness
