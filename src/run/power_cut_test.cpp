// A power cut at every instant of a removing run: whatever survives, every player and every game
// is whole in the previous or the new set, under a name a later run or a sysop looks at, and
// the next normal run ends with the new files live and the previous ones as the backups.

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "harness/game_writes.h"
#include "harness/next_run.h"
#include "harness/run_fixture.h"
#include "harness/run_texts.h"
#include "rules/rotation/rotation_journal.h"

namespace reriduru {
namespace {

using namespace harness;

// The directory as it stood just before one file step of the run (or after the run's last).
struct Instant {
    std::string name;
    bool commitUnderWay;  // the new game index has been closed: the rotation has begun
    MemoryFileSystem directory;
};

std::vector<Instant> instantsOfRun(const DirectoryFiles& before, const FixtureData& data,
                                   bool swapsEntries) {
    DriverRun run(before, swapsEntries);
    run.terminal.outputTerminal = false;
    std::vector<Instant> instants;
    run.faulty.beforeStep = [&](std::size_t step) {
        const RunStage stage = runStageShown(run.terminal.output);
        const FaultyFileSystem::Call* previous = step > 1 ? &run.faulty.calls()[step - 2] : nullptr;
        instants.push_back(
            {"before step " + std::to_string(step) + " (stage " + stageNumber(stage) +
                 (previous ? ", after " + std::string(operationName(previous->operation)) + " " +
                                 previous->name
                           : std::string()) +
                 ")",
             stage >= rotationStage(RotationStep::MakeSureOfPlayerBackup), run.memory});
    };
    EXPECT_EQ(run.run(), 0);
    EXPECT_EQ(byUpperCaseNames(leagueFiles(run.memory.files())), byUpperCaseNames(data.after));
    instants.push_back({"after the run", true, run.memory});
    return instants;
}

struct Tally {
    int images = 0;
    std::map<NextRunDid, int> byNextRun;  // what the next normal run did on what survived
    int creditedTwice = 0;
    int lostOrStopped = 0;
};

// A normal run on the files that survived: it ends without an error with the new files live and
// the previous ones as the backups, whether it completes an interrupted rotation from its
// journal, does the whole job again, or finds the job done; never crediting a loss twice.
void expectNextRunEndsAllNew(const DirectoryFiles& survivors, const FixtureData& data, Tally& tally,
                             GameWriteTally& writes, bool swapsEntries) {
    // The same, with the game writing to its files before the next run.
    for (const GameWrite write : kGameWrites) {
        expectGameWriteKept(survivors, write, data, writes, swapsEntries);
    }
    DriverRun next(survivors, swapsEntries);
    next.terminal.outputTerminal = false;
    EXPECT_EQ(next.run(), 0);
    const std::string& output = next.terminal.output;
    const DirectoryFiles after = byUpperCaseNames(leagueFiles(next.memory.files()));
    ++tally.images;
    ++tally.byNextRun[nextRunDid(output)];
    const bool stopped = showsErrorLine(output);
    const auto players = findAnyCase(after, "player.bgn");
    // The same games removed again from a live index that still had them, and their losses
    // credited to a player file that already held them.
    if (players && *players != data.next.playerFile && *players != data.previous.playerFile) {
        ++tally.creditedTwice;
    }
    const DirectoryFiles expected = byUpperCaseNames(data.after);
    if (stopped || after != expected) ++tally.lostOrStopped;
    EXPECT_FALSE(stopped) << output;
    EXPECT_EQ(after, expected) << "after the next run: " << describeFiles(after, data) << "\n"
                               << "it began with: " << describeFiles(survivors, data);
}

TEST(PowerCut, EveryInstantOfARemovingRun) {
    const FixtureData data = loadFixtureData("worked_example");
    DirectoryFiles withOldBackups = data.before;
    withOldBackups["player.bku"] = "PLAYERS OF THE RUN BEFORE\r\nANN LEE, 9, 15, 5, 1500, A\r\n";
    withOldBackups["drim.bku"] = "ANN LEE, BOB RAY, W, 01-02-2024\r\n";
    const struct {
        const char* name;
        DirectoryFiles before;
        bool swapsEntries;  // else the rotation renames, and the live name is missing a moment
    } rows[] = {
        {"first run, no backups yet", data.before, true},
        {"backups of an earlier run", withOldBackups, true},
        {"a file system that cannot swap entries, backups of an earlier run", withOldBackups,
         false},
    };
    Tally tally;
    GameWriteTally writes;
    int instantsTried = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<Instant> instants = instantsOfRun(row.before, data, row.swapsEntries);
        instantsTried += static_cast<int>(instants.size());
        ASSERT_GT(instants.size(), 1u);
        for (const Instant& instant : instants) {
            SCOPED_TRACE(instant.name);
            // The process ended there without a power cut: the files as it left them.
            EXPECT_EQ(missingContents(instant.directory.files(), data, instant.commitUnderWay),
                      std::nullopt)
                << "no power cut";
            expectNextRunEndsAllNew(instant.directory.files(), data, tally, writes,
                                    row.swapsEntries);
            // A power cut there: the data synced survive, and of the directory changes not
            // yet synced the oldest `kept`.
            const std::size_t unsynced = instant.directory.unsyncedDirectoryChanges();
            for (std::size_t kept = 0; kept <= unsynced; ++kept) {
                MemoryFileSystem image = instant.directory;
                const DirectoryFiles survivors = image.crash(kept);
                EXPECT_EQ(missingContents(survivors, data, instant.commitUnderWay), std::nullopt)
                    << "power cut keeping " << kept << " of " << unsynced << " directory changes";
                SCOPED_TRACE("next run after a power cut keeping " + std::to_string(kept) + " of " +
                             std::to_string(unsynced) + " directory changes");
                expectNextRunEndsAllNew(survivors, data, tally, writes, row.swapsEntries);
            }
        }
        // After the run everything is on stable storage: a power cut loses nothing of it.
        MemoryFileSystem finalImage = instants.back().directory;
        EXPECT_EQ(byUpperCaseNames(leagueFiles(finalImage.crash(0))), byUpperCaseNames(data.after));
    }
    EXPECT_EQ(tally.creditedTwice, 0);
    EXPECT_EQ(tally.lostOrStopped, 0);
    // The instants reach every way the next run can take.
    EXPECT_GT(tally.byNextRun[NextRunDid::CompletedFromJournal], 0);
    EXPECT_GT(tally.byNextRun[NextRunDid::UnfinishedJournalRemoved], 0);
    EXPECT_GT(tally.byNextRun[NextRunDid::WholeJob], 0);
    EXPECT_GT(tally.byNextRun[NextRunDid::NothingToDo], 0);
    std::cout << "power-cut instants tried: " << instantsTried
              << ", images (without and with a power cut): " << tally.images
              << "; the next run completed the rotation from the journal on "
              << tally.byNextRun[NextRunDid::CompletedFromJournal]
              << ", removed an unfinished journal and did the whole job on "
              << tally.byNextRun[NextRunDid::UnfinishedJournalRemoved] << ", did the whole job on "
              << tally.byNextRun[NextRunDid::WholeJob] << ", had nothing to do on "
              << tally.byNextRun[NextRunDid::NothingToDo] << "; credited a loss twice on "
              << tally.creditedTwice << ", lost a file or stopped on " << tally.lostOrStopped
              << "\n"
              << describeTally(writes) << "\n";
    EXPECT_EQ(writes.stalePutInPlace, 0);
    EXPECT_EQ(writes.creditedTwice, 0);
    EXPECT_EQ(writes.stoppedOtherwise, 0);
    // The writes reach every way the recovery can take.
    EXPECT_GT(writes.byOutcome[AfterWrite::Completed], 0);
    EXPECT_GT(writes.byOutcome[AfterWrite::Abandoned], 0);
    EXPECT_GT(writes.byOutcome[AfterWrite::Refused], 0);
    // Every kind of refusal is met: both files written, a file the game made while the live
    // name was missing, a write that went into the previous file.
    for (const std::string_view kind : {" and the old drim.idx since the interrupted run",
                                        " was written by the game after the interrupted run",
                                        " during the rotation; its write is in "}) {
        EXPECT_TRUE(std::any_of(
            writes.refusals.begin(), writes.refusals.end(),
            [&](const auto& refusal) { return refusal.first.find(kind) != std::string::npos; }))
            << kind;
    }
}

}  // namespace
}  // namespace reriduru
