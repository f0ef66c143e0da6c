#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "fakes/fake_terminal.h"
#include "fakes/faulty_file_system.h"
#include "fakes/memory_file_system.h"
#include "fakes/recording_journal.h"
#include "files/file_system.h"
#include "harness/fixtures.h"
#include "rules/rotation/rotated_files.h"
#include "run/run_driver.h"

namespace reriduru::harness {

// Whole runs of the driver on fixture directories, for the unit tests of the run.

// The first `lines` lines of a text of CR LF lines, with their line ends.
std::string firstLines(std::string_view text, std::size_t lines);

// The two data files of a run: the player file and the game index.
struct DataFiles {
    std::string playerFile;
    std::string gameIndex;
};

// The data files of a fixture run: before/ holds the previous ones under their live names, after/
// the new ones under the live names (a swap keeps the live file's own name).
struct FixtureData {
    DirectoryFiles before;
    DirectoryFiles after;
    DataFiles previous;
    DataFiles next;
    // The players and the games in use in the previous files, as the journal counts them.
    int playersRead = 0;
    int gamesRead = 0;
};
FixtureData loadFixtureData(std::string_view name);

// Checks that each of the given contents is whole under one of the names a later run or a
// sysop would look at: player.bgn, player.bku, player.bbu for a player file and drim.idx,
// drim.bku, drim.ibu for a game index, in any letter case. Gives what is missing, and what the
// directory holds instead, or nothing when every content is whole. Two names that differ only
// in letter case count as a fault too.
std::optional<std::string> missingContents(const DirectoryFiles& files, const FixtureData& data,
                                           bool newOnesToo);

// The names in the directory with, for each, which of the fixture's contents it holds ("new
// player file", "empty", "other, 12 bytes", ...); for failure messages.
std::string describeFiles(const DirectoryFiles& files, const FixtureData& data);

// How far a removing run has got, told by what it has shown so far: before the new files,
// while writing the new player file or the new game index, then in the commit, whose file steps
// are each followed by one more dot after its backup heading: closing the new game index, then
// each step of the rotation (kRotationSteps, the journal written in the first), then removing
// the journal. The stages are in the order of the run, so "from the journal on" reads
// stage >= rotationStage(kRotationSteps.front().step).
enum class RunStage {
    BeforeWriting = 1,
    WritingPlayerFile,
    WritingGameIndex,
    ClosingGameIndex,  // syncing and closing the new game index; no dot yet
    // one stage for each step of the rotation: rotationStage
    RenamesDone = ClosingGameIndex + 1 + static_cast<int>(kRotationStepCount),
};
inline constexpr int kRunStages = static_cast<int>(RunStage::RenamesDone);
constexpr RunStage rotationStage(RotationStep step) {
    return static_cast<RunStage>(static_cast<int>(RunStage::ClosingGameIndex) + 1 +
                                 static_cast<int>(step));
}
RunStage runStageShown(std::string_view output);
// The stage's number, 1 to kRunStages, for messages.
std::string stageNumber(RunStage stage);

// One run of the driver on an in-memory directory: the terminal, the file system as the fault
// injection (with its step hook) over the directory, and a journal that records the entries.
struct DriverRun {
    // `swapsEntries`: whether the file system can swap two entries in one step.
    explicit DriverRun(const DirectoryFiles& files, bool swapsEntries = true);
    DriverRun(const DriverRun&) = delete;
    DriverRun& operator=(const DriverRun&) = delete;

    // runMaintenance on the terminal and the stack; its exit status.
    int run(RunMode mode = RunMode::Maintenance);

    FakeTerminal terminal;
    MemoryFileSystem memory;
    FaultyFileSystem faulty{memory, memory};
    RecordingJournal journal;
};

}  // namespace reriduru::harness
