#pragma once

#include <map>
#include <optional>
#include <string>

#include "harness/run_fixture.h"

namespace reriduru::harness {

// The game writing to its files after a run of the worked example was interrupted, and what the
// next run makes of it. The game records a result of ANN LEE in player.bgn, or a move of GUS OAK
// and HAL RYE in drim.idx: a change in place, of the same size, to whichever file is live then
// (the previous or the new one; the line is the same in both).
enum class GameWrite { PlayerFile, GameIndex };
inline constexpr GameWrite kGameWrites[] = {GameWrite::PlayerFile, GameWrite::GameIndex};

// The directory once the game has written to its live file; none when that file is not there.
std::optional<DirectoryFiles> afterGameWrite(const DirectoryFiles& files, GameWrite write);

// What the next run did after a write of the game.
enum class AfterWrite { Completed, Abandoned, Refused, UnfinishedJournalRemoved, NoJournal };

struct GameWriteTally {
    int tried = 0;
    std::map<AfterWrite, int> byOutcome;
    int stalePutInPlace = 0;  // the game's write not in the live file at the end
    int creditedTwice = 0;
    int stoppedOtherwise = 0;  // an error line other than the refusal after a swap
};

// Runs the driver on `written`, a directory the game wrote to after an interruption. It must
// end with the new files live and the game's write in them, crediting no loss twice; or, once the
// player file was swapped and the game wrote to drim.idx, stop with the refusal and change
// nothing. Then the manual's way out is taken (the previous player file put back, the new files
// and the journal removed) and the run that follows must end the same way as the first.
void expectGameWriteKept(const DirectoryFiles& written, GameWrite write, const FixtureData& data,
                         GameWriteTally& tally);
std::string describeTally(const GameWriteTally& tally);

}  // namespace reriduru::harness
