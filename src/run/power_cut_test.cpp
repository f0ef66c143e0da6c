// A power cut at every instant of a removing run: whatever survives, every player and every game
// is whole in the previous or the new set, under a name a later run or a sysop looks at.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/run_fixture.h"

namespace reriduru {
namespace {

// The directory as it stood just before one file step of the run (or after the run's last).
struct Instant {
    std::string name;
    bool commitUnderWay;  // the new game index has been closed: the rotation has begun
    MemoryFileSystem directory;
};

std::vector<Instant> instantsOfRun(const DirectoryFiles& before, const FixtureData& data) {
    DriverRun run(before);
    run.terminal.outputTerminal = false;
    std::vector<Instant> instants;
    run.faulty.beforeStep = [&](std::size_t step) {
        const int stage = runStageShown(run.terminal.output);
        const FaultyFileSystem::Call* previous = step > 1 ? &run.faulty.calls()[step - 2] : nullptr;
        instants.push_back(
            {"before step " + std::to_string(step) + " (stage " + std::to_string(stage) +
                 (previous ? ", after " + std::string(operationName(previous->operation)) + " " +
                                 previous->name
                           : std::string()) +
                 ")",
             stage >= 5, run.memory});
    };
    EXPECT_EQ(run.run(), 0);
    EXPECT_EQ(run.memory.files(), data.after);
    instants.push_back({"after the run", true, run.memory});
    return instants;
}

TEST(PowerCut, EveryInstantOfARemovingRun) {
    const FixtureData data = loadFixtureData("worked_example");
    DirectoryFiles withOldBackups = data.before;
    withOldBackups["player.bku"] = "PLAYERS OF THE RUN BEFORE\r\nANN LEE, 9, 15, 5, 1500, A\r\n";
    withOldBackups["drim.bku"] = "ANN LEE, BOB RAY, W, 01-02-2024\r\n";
    const struct {
        const char* name;
        DirectoryFiles before;
    } rows[] = {
        {"first run, no backups yet", data.before},
        {"backups of an earlier run", withOldBackups},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<Instant> instants = instantsOfRun(row.before, data);
        ASSERT_GT(instants.size(), 1u);
        for (const Instant& instant : instants) {
            SCOPED_TRACE(instant.name);
            // The process ended there without a power cut: the files as it left them.
            EXPECT_EQ(missingContents(instant.directory.files(), data, instant.commitUnderWay),
                      std::nullopt)
                << "no power cut";
            // A power cut there: the data synced survive, and of the directory changes not
            // yet synced the oldest `kept`.
            const std::size_t unsynced = instant.directory.unsyncedDirectoryChanges();
            for (std::size_t kept = 0; kept <= unsynced; ++kept) {
                MemoryFileSystem image = instant.directory;
                const DirectoryFiles survivors = image.crash(kept);
                EXPECT_EQ(missingContents(survivors, data, instant.commitUnderWay), std::nullopt)
                    << "power cut keeping " << kept << " of " << unsynced << " directory changes";
            }
        }
        // After the run everything is on stable storage: a power cut loses nothing of it.
        MemoryFileSystem finalImage = instants.back().directory;
        EXPECT_EQ(finalImage.crash(0), data.after);
    }
}

}  // namespace
}  // namespace reriduru
