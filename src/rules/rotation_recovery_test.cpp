#include "rules/rotation_recovery.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fakes/faulty_file_system.h"
#include "fakes/memory_file_system.h"
#include "files/rotated_files.h"
#include "harness/file_bytes.h"
#include "harness/run_error_probe.h"
#include "rules/live_directory.h"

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

std::string reservation() {
    return std::string(reservationText());
}

std::string journal() {
    return journalText(RotationJournal{stampOf(kNewPlayers), stampOf(kNewGames),
                                       stampOf(kPreviousPlayers), stampOf(kPreviousGames)});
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

// The journal on stable storage with backups of the run before, the rotation not begun.
DirectoryFiles withOldBackups() {
    return with(notBegun(), {{"player.bku", kOldPlayerBackup}, {"drim.bku", kOldGameBackup}});
}

// Each state in which the rotation's steps leave the directory once its journal is written,
// with the last step done; none for the states before the first step.
struct State {
    const char* name;
    std::optional<RotationStep> lastDone;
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
        {"journal written, backups of the run before", std::nullopt, withOldBackups()},
        {"journal written, first run without backups", std::nullopt, start},
        {"a player backup made sure of", RotationStep::MakeSureOfPlayerBackup,
         with(start, {{"PLAYER.BKU", ""}})},
        {"old player backup deleted, old game backup there", RotationStep::DeletePlayerBackup,
         with(start, {{"drim.bku", kOldGameBackup}})},
        {"a game index backup made sure of", RotationStep::MakeSureOfGameBackup,
         with(start, {{"DRIM.BKU", ""}})},
        {"both old backups deleted", RotationStep::DeleteGameBackup, start},
        {"live player file moved to its backup", RotationStep::MoveLivePlayerFile, playerMoved},
        {"new player file live", RotationStep::PlaceNewPlayerFile, playerDone},
        {"new player file live, live game index moved", RotationStep::MoveLiveGameIndex,
         gamesMoved},
        {"every rename done, the journal still there", RotationStep::PlaceNewGameIndex, gamesDone},
    };
}

// The directory once the rotation's steps up to `step` are done.
DirectoryFiles after(RotationStep step) {
    for (const State& state : statesOfTheRotation()) {
        if (state.lastDone == step) return state.files;
    }
    ADD_FAILURE() << "no state after step " << static_cast<int>(step);
    return {};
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
    // A state for each step of the rotation, a step added to it included.
    for (const RotationStepEntry& entry : kRotationSteps) after(entry.step);
    for (const State& state : statesOfTheRotation()) {
        SCOPED_TRACE(state.name);
        Rig rig(state.files);
        ASSERT_TRUE(journalFound(rig.files));
        EXPECT_EQ(completeInterruptedRotation(rig.files), RecoveryOutcome::Completed);
        EXPECT_EQ(rig.memory.files(), rotated());
        EXPECT_EQ(rig.memory.openHandles(), 0u);
        EXPECT_EQ(rig.memory.unsyncedDirectoryChanges(), 0u);
        EXPECT_FALSE(journalFound(rig.files));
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
                if (journalFound(next.files)) {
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
    const DirectoryFiles start = withOldBackups();
    const DirectoryFiles playerMoved = after(RotationStep::MoveLivePlayerFile);
    const DirectoryFiles playerDone = after(RotationStep::PlaceNewPlayerFile);
    const DirectoryFiles gamesMoved = after(RotationStep::MoveLiveGameIndex);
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
         "RERIDURU.JNL: PLAYER.BBU is missing"},
        {"new game index missing, the live file not moved", with(playerDone, {}, {"DRIM.IBU"}),
         "RERIDURU.JNL: DRIM.IBU is missing"},
        {"the live player file after its swap is the previous one",
         with(playerDone, {{"PLAYER.BGN", kPreviousPlayers}}),
         "RERIDURU.JNL: PLAYER.BBU is missing"},
        {"new game index missing after the live one moved", with(gamesMoved, {}, {"DRIM.IBU"}),
         "RERIDURU.JNL: neither DRIM.IDX nor DRIM.IBU exists"},
        {"the moved player file without its backup", with(playerMoved, {}, {"PLAYER.BKU"}),
         "RERIDURU.JNL: PLAYER.BKU is missing"},
        {"the game index moved before the player file",
         with(start, {{"DRIM.BKU", kPreviousGames}}, {"drim.idx"}),
         "RERIDURU.JNL: the game index was moved before the player file"},
        {"an unfinished journal after the rotation began",
         with(playerDone, {{"RERIDURU.JNL", journal().substr(0, 30)}}), "RERIDURU.JNL is damaged"},
        {"an unfinished journal beside a missing new file",
         with(start, {{"RERIDURU.JNL", journal().substr(0, 30)}}, {"DRIM.IBU"}),
         "RERIDURU.JNL is damaged"},
        {"a journal one byte longer than a record",
         with(start, {{"RERIDURU.JNL", journal() + " "}}), "RERIDURU.JNL is damaged"},
        {"a reservation one byte too long", with(start, {{"RERIDURU.JNL", reservation() + " "}}),
         "RERIDURU.JNL is damaged"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig(row.files);
        const DirectoryFiles before = rig.memory.files();
        EXPECT_EQ(failureOf([&] { planRecovery(rig.files); }), row.message);
        EXPECT_EQ(failureOf([&] { completeInterruptedRotation(rig.files); }), row.message);
        EXPECT_EQ(rig.memory.files(), before);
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
        {"the record written over the first half of its reservation",
         text.substr(0, 120) + reservation().substr(120)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const DirectoryFiles start =
            with(notBegun(), {{"RERIDURU.JNL", row.journal}, {"player.bku", kOldPlayerBackup}});
        Rig rig(start);
        EXPECT_EQ(planRecovery(rig.files), RecoveryOutcome::UnfinishedJournalRemoved);
        EXPECT_FALSE(changesAnything(rig.faulty));
        EXPECT_EQ(completeInterruptedRotation(rig.files),
                  RecoveryOutcome::UnfinishedJournalRemoved);
        EXPECT_EQ(rig.memory.files(), with(start, {}, {"RERIDURU.JNL"}));
        EXPECT_EQ(rig.memory.unsyncedDirectoryChanges(), 0u);
    }
}

// A journal only reserved, or reserved in part, says that nothing began, whatever new files a
// failed run left beside it: it goes, and nothing else.
TEST(RotationRecovery, AReservedJournalIsRemovedWhateverNewFilesStand) {
    const DirectoryFiles previous =
        with(notBegun(), {}, {"PLAYER.BBU", "DRIM.IBU", "RERIDURU.JNL"});
    const struct {
        const char* name;
        DirectoryFiles files;
    } rows[] = {
        {"no new file written", with(previous, {{"RERIDURU.JNL", reservation()}})},
        {"a new player file cut off", with(previous, {{"RERIDURU.JNL", reservation()},
                                                      {"PLAYER.BBU", kNewPlayers.substr(0, 5)}})},
        {"both new files written", with(notBegun(), {{"RERIDURU.JNL", reservation()}})},
        {"the reservation cut off", with(previous, {{"RERIDURU.JNL", reservation().substr(0, 9)}})},
        {"the reservation created empty", with(previous, {{"RERIDURU.JNL", ""}})},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig(row.files);
        EXPECT_EQ(planRecovery(rig.files), RecoveryOutcome::UnfinishedJournalRemoved);
        EXPECT_EQ(completeInterruptedRotation(rig.files),
                  RecoveryOutcome::UnfinishedJournalRemoved);
        EXPECT_EQ(rig.memory.files(), with(row.files, {}, {"RERIDURU.JNL"}));
        EXPECT_EQ(rig.memory.unsyncedDirectoryChanges(), 0u);
    }
}

// The game wrote to player.bgn or drim.idx after the rotation was interrupted. A live file still
// to be renamed away that changed drops the rotation while nothing is swapped, and stops the run
// once the player file is; a live file already in place is the game's and stays as it is.
TEST(RotationRecovery, WhatTheGameWroteSinceIsNeverReplaced) {
    const DirectoryFiles oldBackups = withOldBackups();
    const DirectoryFiles noBackups = notBegun();
    const DirectoryFiles backupsDeleted = after(RotationStep::DeleteGameBackup);
    const DirectoryFiles playerMoved = after(RotationStep::MoveLivePlayerFile);
    const DirectoryFiles playerDone = after(RotationStep::PlaceNewPlayerFile);
    const DirectoryFiles gamesMoved = after(RotationStep::MoveLiveGameIndex);
    const DirectoryFiles gamesDone = after(RotationStep::PlaceNewGameIndex);
    const std::string movedPlayers = kPreviousPlayers + "NEW PLAYER, 0, 0, 0, 1500, N\r\n";
    const std::string movedGames = "ANN LEE, BOB RAY, B, 01-16-2000\r\n\r\n";  // same size
    const std::string placedPlayers = kNewPlayers + "NEW PLAYER, 0, 0, 0, 1500, N\r\n";
    const std::string placedGames = "ANN LEE, CAL OX, W, 01-16-2000\r\n";
    // What a dropped rotation leaves: the live files as the game wrote them, the backups as the
    // interrupted run left them, no new file and no journal.
    const auto dropped = [](const DirectoryFiles& state, const DirectoryFiles& writes) {
        return with(with(state, writes), {}, {"PLAYER.BBU", "DRIM.IBU", "RERIDURU.JNL"});
    };
    const struct {
        const char* name;
        DirectoryFiles files;
        std::optional<RecoveryOutcome> outcome;  // none: the run stops with `message`
        DirectoryFiles after;
        std::string message;
    } rows[] = {
        {"nothing swapped, a player added", with(oldBackups, {{"player.bgn", movedPlayers}}),
         RecoveryOutcome::Abandoned, dropped(oldBackups, {{"player.bgn", movedPlayers}}), ""},
        {"nothing swapped, a move of the same size", with(noBackups, {{"drim.idx", movedGames}}),
         RecoveryOutcome::Abandoned, dropped(noBackups, {{"drim.idx", movedGames}}), ""},
        {"old backups deleted, both files written",
         with(backupsDeleted, {{"player.bgn", movedPlayers}, {"drim.idx", movedGames}}),
         RecoveryOutcome::Abandoned,
         dropped(backupsDeleted, {{"player.bgn", movedPlayers}, {"drim.idx", movedGames}}), ""},
        {"player file moved, a move recorded",
         with(playerMoved, {{"drim.idx", movedGames}}),
         std::nullopt,
         {},
         "DRIM.IDX changed since the interrupted run; PLAYER.BBU is new, DRIM.IDX is old"},
        {"player file swapped, a move recorded",
         with(playerDone, {{"drim.idx", movedGames}}),
         std::nullopt,
         {},
         "DRIM.IDX changed since the interrupted run; PLAYER.BGN is new, DRIM.IDX is old"},
        {"player file swapped, a player added to it",
         with(playerDone, {{"PLAYER.BGN", placedPlayers}}), RecoveryOutcome::Completed,
         with(rotated(), {{"PLAYER.BGN", placedPlayers}}), ""},
        {"game index moved, a player added", with(gamesMoved, {{"PLAYER.BGN", placedPlayers}}),
         RecoveryOutcome::Completed, with(rotated(), {{"PLAYER.BGN", placedPlayers}}), ""},
        {"every rename done, both files written",
         with(gamesDone, {{"PLAYER.BGN", placedPlayers}, {"DRIM.IDX", placedGames}}),
         RecoveryOutcome::Completed,
         with(rotated(), {{"PLAYER.BGN", placedPlayers}, {"DRIM.IDX", placedGames}}), ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig(row.files);
        if (!row.outcome) {
            EXPECT_EQ(failureOf([&] { planRecovery(rig.files); }), row.message);
            EXPECT_EQ(failureOf([&] { completeInterruptedRotation(rig.files); }), row.message);
            EXPECT_EQ(rig.memory.files(), row.files);
            EXPECT_FALSE(changesAnything(rig.faulty));
            continue;
        }
        EXPECT_EQ(planRecovery(rig.files), *row.outcome);
        EXPECT_FALSE(changesAnything(rig.faulty));
        EXPECT_EQ(rig.memory.files(), row.files);
        EXPECT_EQ(completeInterruptedRotation(rig.files), *row.outcome);
        EXPECT_EQ(rig.memory.files(), row.after);
        EXPECT_EQ(rig.memory.unsyncedDirectoryChanges(), 0u);
        // Nothing the recovery read counts as read by the run that goes on.
        EXPECT_EQ(fileRead(rig.files, "player.bgn"), nullptr);
        EXPECT_EQ(fileRead(rig.files, "drim.idx"), nullptr);
    }
}

// Sizes are compared before any checksum is taken: a new file or a journal of another size is
// refused without a byte of it read.
TEST(RotationRecovery, AFileOfAnotherSizeIsToldWithoutReadingIt) {
    const std::string huge(3 * kFileBlockSize, 'x');
    const struct {
        const char* name;
        DirectoryFiles files;
        std::string unread;
        std::string message;
    } rows[] = {
        {"a new player file of another size", with(notBegun(), {{"PLAYER.BBU", huge}}),
         "PLAYER.BBU", "RERIDURU.JNL does not match PLAYER.BBU"},
        {"a journal longer than a record", with(notBegun(), {{"RERIDURU.JNL", huge}}),
         "RERIDURU.JNL", "RERIDURU.JNL is damaged"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig(row.files);
        EXPECT_EQ(failureOf([&] { completeInterruptedRotation(rig.files); }), row.message);
        for (const FaultyFileSystem::Call& call : rig.faulty.calls()) {
            const bool reads =
                call.operation == FsOperation::ReadAt || call.operation == FsOperation::Open;
            EXPECT_FALSE(reads && call.name == row.unread) << operationName(call.operation);
        }
    }
}

}  // namespace
}  // namespace reriduru
