#include "rules/rotation_recovery.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "fakes/faulty_file_system.h"
#include "fakes/memory_file_system.h"
#include "harness/file_bytes.h"
#include "harness/run_error_probe.h"

namespace reriduru {
namespace {

using namespace harness;

const std::string kConfig = "7\r\n30\r\n";
const std::string kPreviousPlayers = "KRV\r\nANN LEE, 10, 15, 5, 1500, A\r\n";
const std::string kNewPlayers = "KRV\r\nANN LEE, 10, 15, 6, 1500, A\r\n";
const std::string kPreviousGames = "ANN LEE, BOB RAY, W, 01-15-2000\r\n\r\n";
const std::string kNewGames = "\r\n\r\n";
const std::string kOldPlayerBackup = "PLAYERS OF THE RUN BEFORE\r\n";
const std::string kOldGameBackup = "GAMES OF THE RUN BEFORE\r\n";

std::string journal() {
    return rotationRecordText(RotationRecord{stampOf(kNewPlayers), stampOf(kNewGames)});
}

// What every completed rotation leaves.
DirectoryFiles rotated() {
    return {{"RERIDURU.CFG", kConfig},
            {"PLAYER.BGN", kNewPlayers},
            {"PLAYER.BKU", kPreviousPlayers},
            {"DRIM.IDX", kNewGames},
            {"DRIM.BKU", kPreviousGames}};
}

// The journal on stable storage, and the rotation not begun.
DirectoryFiles notBegun() {
    return {{"RERIDURU.CFG", kConfig},   {"player.bgn", kPreviousPlayers},
            {"PLAYER.BBU", kNewPlayers}, {"drim.idx", kPreviousGames},
            {"DRIM.IBU", kNewGames},     {"RERIDURU.JNL", journal()}};
}

DirectoryFiles with(DirectoryFiles files, const DirectoryFiles& changes,
                    const std::vector<std::string>& removed = {}) {
    for (const auto& [name, content] : changes) files[name] = content;
    for (const std::string& name : removed) files.erase(name);
    return files;
}

// Each state in which the rotation's steps leave the directory once its journal is written.
struct State {
    const char* name;
    DirectoryFiles files;
};

std::vector<State> statesOfTheRotation() {
    const DirectoryFiles start = notBegun();
    const DirectoryFiles playerMoved =
        with(start, {{"PLAYER.BKU", kPreviousPlayers}}, {"player.bgn"});
    const DirectoryFiles playerDone =
        with(playerMoved, {{"PLAYER.BGN", kNewPlayers}}, {"PLAYER.BBU"});
    const DirectoryFiles gamesMoved =
        with(playerDone, {{"DRIM.BKU", kPreviousGames}}, {"drim.idx"});
    const DirectoryFiles gamesDone = with(gamesMoved, {{"DRIM.IDX", kNewGames}}, {"DRIM.IBU"});
    return {
        {"journal written, backups of the run before",
         with(start, {{"player.bku", kOldPlayerBackup}, {"drim.bku", kOldGameBackup}})},
        {"journal written, first run without backups", start},
        {"a player backup made sure of", with(start, {{"PLAYER.BKU", ""}})},
        {"old player backup deleted, old game backup there",
         with(start, {{"drim.bku", kOldGameBackup}})},
        {"a game index backup made sure of", with(start, {{"DRIM.BKU", ""}})},
        {"both old backups deleted", start},
        {"live player file moved to its backup", playerMoved},
        {"new player file live", playerDone},
        {"new player file live, live game index moved", gamesMoved},
        {"every rename done, the journal still there", gamesDone},
    };
}

struct Rig {
    explicit Rig(const DirectoryFiles& start) {
        for (const auto& [name, content] : start) memory.putFile(name, content);
    }
    MemoryFileSystem memory;
    FaultyFileSystem faulty{memory};
    NoStepBoundary boundary;
    Files files{faulty, boundary};
};

// Whether any call wrote, removed or renamed a file (a file created by an open would show in
// the directory's files).
bool changesAnything(const FaultyFileSystem& faulty) {
    return faulty.count(FsOperation::WriteAt) + faulty.count(FsOperation::Remove) +
               faulty.count(FsOperation::Rename) !=
           0;
}

TEST(RotationRecovery, EveryStateOfTheRotationIsCompleted) {
    for (const State& state : statesOfTheRotation()) {
        SCOPED_TRACE(state.name);
        Rig rig(state.files);
        ASSERT_TRUE(rotationRecordFound(rig.files));
        EXPECT_EQ(completeInterruptedRotation(rig.files), RecoveryOutcome::Completed);
        EXPECT_EQ(rig.memory.files(), rotated());
        EXPECT_EQ(rig.memory.openHandles(), 0u);
        EXPECT_EQ(rig.memory.unsyncedDirectoryChanges(), 0u);
        EXPECT_FALSE(rotationRecordFound(rig.files));
    }
}

// A power cut at any instant of the recovery leaves a directory from which the next recovery
// completes the same rotation, or the rotation completed with its journal gone.
TEST(RotationRecovery, PowerCutAtAnyInstantOfTheRecoveryIsCompletedNextTime) {
    int images = 0;
    for (const State& state : statesOfTheRotation()) {
        SCOPED_TRACE(state.name);
        Rig rig(state.files);
        std::vector<MemoryFileSystem> instants;
        rig.faulty.beforeStep = [&](std::size_t) { instants.push_back(rig.memory); };
        completeInterruptedRotation(rig.files);
        instants.push_back(rig.memory);
        for (std::size_t i = 0; i < instants.size(); ++i) {
            const std::size_t unsynced = instants[i].unsyncedDirectoryChanges();
            for (std::size_t kept = 0; kept <= unsynced; ++kept) {
                SCOPED_TRACE("instant " + std::to_string(i) + ", keeping " + std::to_string(kept) +
                             " of " + std::to_string(unsynced) + " directory changes");
                MemoryFileSystem image = instants[i];
                const DirectoryFiles survivors = image.crash(kept);
                ++images;
                Rig next(survivors);
                if (rotationRecordFound(next.files)) {
                    EXPECT_EQ(completeInterruptedRotation(next.files), RecoveryOutcome::Completed);
                }
                EXPECT_EQ(next.memory.files(), rotated());
            }
        }
    }
    EXPECT_GT(images, 0);
}

// The files the journal would put in place do not match it, or the names are in no state of
// the rotation: the run stops with a message naming the journal, and nothing changes.
TEST(RotationRecovery, FilesThatDoNotMatchTheJournalStopItAndChangeNothing) {
    const std::vector<State> states = statesOfTheRotation();
    const DirectoryFiles start = states[0].files;
    const DirectoryFiles playerMoved = states[6].files;
    const DirectoryFiles playerDone = states[7].files;
    const DirectoryFiles gamesMoved = states[8].files;
    std::string otherByte = kNewGames;
    otherByte[0] = 'X';
    const struct {
        const char* name;
        DirectoryFiles files;
        std::string message;
    } rows[] = {
        {"new player file of another size", with(start, {{"PLAYER.BBU", kNewPlayers + "X"}}),
         "RERIDURU.JNL does not match PLAYER.BBU"},
        {"new game index of the same size, another checksum",
         with(start, {{"DRIM.IBU", otherByte}}), "RERIDURU.JNL does not match DRIM.IBU"},
        {"new player file missing, the live file not moved", with(start, {}, {"PLAYER.BBU"}),
         "RERIDURU.JNL does not match PLAYER.BGN"},
        {"new game index missing, the live file not moved", with(playerDone, {}, {"DRIM.IBU"}),
         "RERIDURU.JNL does not match DRIM.IDX"},
        {"the live player file after its swap is not the new one",
         with(playerDone, {{"PLAYER.BGN", kPreviousPlayers}}),
         "RERIDURU.JNL does not match PLAYER.BGN"},
        {"new game index missing after the live one moved", with(gamesMoved, {}, {"DRIM.IBU"}),
         "RERIDURU.JNL: neither DRIM.IDX nor DRIM.IBU exists"},
        {"the moved player file without its backup", with(playerMoved, {}, {"PLAYER.BKU"}),
         "RERIDURU.JNL: PLAYER.BKU is missing"},
        {"the game index moved before the player file",
         with(start, {{"DRIM.BKU", kPreviousGames}}, {"drim.idx"}),
         std::string(recovery::kOutOfOrder)},
        {"an unfinished journal after the rotation began",
         with(playerDone, {{"RERIDURU.JNL", journal().substr(0, 30)}}),
         std::string(recovery::kDamaged)},
        {"an unfinished journal beside a missing new file",
         with(start, {{"RERIDURU.JNL", ""}}, {"DRIM.IBU"}), std::string(recovery::kDamaged)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig(row.files);
        EXPECT_EQ(failureOf([&] { completeInterruptedRotation(rig.files); }), row.message);
        EXPECT_EQ(rig.memory.files(), row.files);
        EXPECT_FALSE(changesAnything(rig.faulty));
    }
}

// A journal whose writing was cut off before the rotation began: it goes, and nothing else.
TEST(RotationRecovery, UnfinishedJournalBeforeTheRotationIsRemoved) {
    const std::string text = journal();
    const struct {
        const char* name;
        std::string journal;
    } rows[] = {
        {"empty", ""},
        {"cut off in its second line", text.substr(0, 30)},
        {"without its end line", text.substr(0, text.find("END"))},
        {"zeros of its length", std::string(text.size(), '\0')},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const DirectoryFiles start =
            with(notBegun(), {{"RERIDURU.JNL", row.journal}, {"player.bku", kOldPlayerBackup}});
        Rig rig(start);
        EXPECT_EQ(completeInterruptedRotation(rig.files), RecoveryOutcome::RecordRemoved);
        EXPECT_EQ(rig.memory.files(), with(start, {}, {"RERIDURU.JNL"}));
        EXPECT_EQ(rig.memory.unsyncedDirectoryChanges(), 0u);
    }
}

}  // namespace
}  // namespace reriduru
