#include "rules/rotation/rotation_recovery.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fakes/faulty_file_system.h"
#include "fakes/memory_file_system.h"
#include "files/file_names.h"
#include "harness/file_bytes.h"
#include "harness/run_error_probe.h"
#include "rules/rotation/rotated_files.h"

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

// The journal, with the counts of what the run read (one player, one game); the journal of the
// earlier version has no counts.
std::string journal(bool earlierVersion = false) {
    RotationJournal text{stampOf(kNewPlayers),
                         stampOf(kNewGames),
                         stampOf(kPreviousPlayers),
                         stampOf(kPreviousGames),
                         1,
                         1};
    if (earlierVersion) text.playersRead = text.gamesRead = std::nullopt;
    return journalText(text);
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
// with the last step done; none for the states before the first step. The rotation by renames
// (a file system that cannot swap entries, or a run of the earlier version) has states of its own.
struct State {
    const char* name;
    std::optional<RotationStep> lastDone;
    DirectoryFiles files;
};

std::vector<State> statesOfTheRotation() {
    const DirectoryFiles start = notBegun();
    const DirectoryFiles playerSwapped =
        with(start, {{"player.bgn", kNewPlayers}, {"PLAYER.BBU", kPreviousPlayers}});
    const DirectoryFiles playerDone =
        with(playerSwapped, {{"PLAYER.BKU", kPreviousPlayers}}, {"PLAYER.BBU"});
    const DirectoryFiles gamesSwapped =
        with(playerDone, {{"drim.idx", kNewGames}, {"DRIM.IBU", kPreviousGames}});
    const DirectoryFiles gamesDone =
        with(gamesSwapped, {{"DRIM.BKU", kPreviousGames}}, {"DRIM.IBU"});
    const DirectoryFiles playerMoved =
        with(start, {{"PLAYER.BKU", kPreviousPlayers}}, {"player.bgn"});
    const DirectoryFiles playerPlaced =
        with(playerMoved, {{"PLAYER.BGN", kNewPlayers}}, {"PLAYER.BBU"});
    const DirectoryFiles gamesMoved =
        with(playerPlaced, {{"DRIM.BKU", kPreviousGames}}, {"drim.idx"});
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
        {"new player file swapped in", RotationStep::SwapInNewPlayerFile, playerSwapped},
        {"previous player file kept", RotationStep::KeepPreviousPlayerFile, playerDone},
        {"new game index swapped in", RotationStep::SwapInNewGameIndex, gamesSwapped},
        {"every step done, the journal still there", RotationStep::KeepPreviousGameIndex,
         gamesDone},
        {"by renames: live player file moved to its backup", std::nullopt, playerMoved},
        {"by renames: new player file live", std::nullopt, playerPlaced},
        {"by renames: live game index moved", std::nullopt, gamesMoved},
        {"by renames, earlier journal: live player file moved", std::nullopt,
         with(playerMoved, {{"RERIDURU.JNL", journal(true)}})},
        {"earlier journal: new player file swapped in", std::nullopt,
         with(playerSwapped, {{"RERIDURU.JNL", journal(true)}})},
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

// A state of the rotation by renames, by its name.
DirectoryFiles byRenames(std::string_view name) {
    for (const State& state : statesOfTheRotation()) {
        if (state.name == "by renames: " + std::string(name)) return state.files;
    }
    ADD_FAILURE() << "no state " << name;
    return {};
}

struct Rig {
    explicit Rig(const DirectoryFiles& start) {
        for (const auto& [name, content] : start) memory.putFile(name, content);
    }
    MemoryFileSystem memory;
    FaultyFileSystem faulty{memory, memory};
    NoStepBoundary boundary;
    Files files{faulty, faulty, boundary};
};

// Whether any call wrote, removed or renamed a file (a file created by an open would show in
// the directory's files).
bool changesAnything(const FaultyFileSystem& faulty) {
    return faulty.count(FsOperation::WriteAt) + faulty.count(FsOperation::Remove) +
               faulty.count(FsOperation::Rename) + faulty.count(FsOperation::Exchange) !=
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
        EXPECT_EQ(byUpperCaseNames(rig.memory.files()), rotated());
        EXPECT_EQ(rig.memory.openHandles(), 0u);
        EXPECT_EQ(rig.memory.unsyncedDirectoryChanges(), 0u);
        EXPECT_FALSE(journalFound(rig.files));
    }
}

// A power cut at any instant of the recovery leaves a directory from which the next recovery
// completes the same rotation, or the rotation completed with its journal gone.
// What a power cut at each instant of a recovery from `start` leaves: for each instant (before
// each of its file steps, and after its last), every number of the unsynced directory changes
// kept.
std::vector<DirectoryFiles> imagesOfARecovery(const DirectoryFiles& start) {
    Rig rig(start);
    std::vector<MemoryFileSystem> instants;
    rig.faulty.beforeStep = [&](std::size_t) { instants.push_back(rig.memory); };
    completeInterruptedRotation(rig.files);
    instants.push_back(rig.memory);
    std::vector<DirectoryFiles> images;
    for (const MemoryFileSystem& instant : instants) {
        for (std::size_t kept = 0; kept <= instant.unsyncedDirectoryChanges(); ++kept) {
            MemoryFileSystem image = instant;
            images.push_back(image.crash(kept));
        }
    }
    return images;
}

TEST(RotationRecovery, PowerCutAtAnyInstantOfTheRecoveryIsCompletedNextTime) {
    int images = 0;
    for (const State& state : statesOfTheRotation()) {
        SCOPED_TRACE(state.name);
        for (const DirectoryFiles& survivors : imagesOfARecovery(state.files)) {
            SCOPED_TRACE("image " + std::to_string(images));
            ++images;
            Rig next(survivors);
            if (journalFound(next.files)) {
                EXPECT_EQ(completeInterruptedRotation(next.files), RecoveryOutcome::Completed);
            }
            EXPECT_EQ(byUpperCaseNames(next.memory.files()), rotated());
        }
    }
    EXPECT_GT(images, 0);
}

// The files the journal would put in place do not match it, or the names are in no state of
// the rotation: the run stops with a message naming the journal, and nothing changes.
TEST(RotationRecovery, FilesThatDoNotMatchTheJournalStopItAndChangeNothing) {
    const DirectoryFiles start = withOldBackups();
    const DirectoryFiles playerMoved = byRenames("live player file moved to its backup");
    const DirectoryFiles playerDone = after(RotationStep::KeepPreviousPlayerFile);
    const DirectoryFiles gamesMoved = byRenames("live game index moved");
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
         with(playerDone, {{"player.bgn", kPreviousPlayers}}),
         "RERIDURU.JNL: PLAYER.BBU is missing"},
        {"the new player file under both its names",
         with(after(RotationStep::SwapInNewPlayerFile), {{"PLAYER.BBU", kNewPlayers}}),
         "RERIDURU.JNL does not match PLAYER.BGN"},
        {"new game index missing after the live one moved", with(gamesMoved, {}, {"DRIM.IBU"}),
         "RERIDURU.JNL: neither DRIM.IDX nor DRIM.IBU exists"},
        {"the moved player file without its backup", with(playerMoved, {}, {"PLAYER.BKU"}),
         "RERIDURU.JNL: PLAYER.BKU is missing"},
        {"the game index moved before the player file",
         with(notBegun(), {{"DRIM.BKU", kPreviousGames}}, {"drim.idx"}),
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

// The game wrote to player.bgn or drim.idx after the rotation was interrupted (through the live
// name, or through a descriptor it opened before the swap). Nothing it wrote is put behind: the
// rotation is completed where that keeps the write, the league goes back to what it was before
// the run where that keeps it, and otherwise nothing changes and the run says which file holds
// what.
TEST(RotationRecovery, WhatTheGameWroteSinceIsNeverPutBehind) {
    const DirectoryFiles oldBackups = withOldBackups();
    const DirectoryFiles noBackups = notBegun();
    const DirectoryFiles backupsDeleted = after(RotationStep::DeleteGameBackup);
    const DirectoryFiles playerSwapped = after(RotationStep::SwapInNewPlayerFile);
    const DirectoryFiles playerDone = after(RotationStep::KeepPreviousPlayerFile);
    const DirectoryFiles gamesSwapped = after(RotationStep::SwapInNewGameIndex);
    const DirectoryFiles gamesDone = after(RotationStep::KeepPreviousGameIndex);
    const DirectoryFiles playerMoved = byRenames("live player file moved to its backup");
    const DirectoryFiles playerPlaced = byRenames("new player file live");
    const std::string addedPlayer = "NEW PLAYER, 0, 0, 0, 1500, N\r\n";
    const std::string movedPlayers = kPreviousPlayers + addedPlayer;
    const std::string movedGames = "ANN LEE, BOB RAY, B, 01-16-2000\r\n\r\n";  // same size
    const std::string placedPlayers = kNewPlayers + addedPlayer;
    const std::string placedGames = "ANN LEE, CAL OX, W, 01-16-2000\r\n";
    const std::string createdPlayers = addedPlayer;  // appended to a missing file
    // What a dropped rotation leaves: the live files as the game wrote them, the backups as the
    // interrupted run left them, no new file and no journal.
    const auto dropped = [](const DirectoryFiles& state, const DirectoryFiles& writes) {
        return with(with(state, writes), {}, {"PLAYER.BBU", "DRIM.IBU", "RERIDURU.JNL"});
    };
    // The league as before the run, with the game's move: the previous player file live again.
    const DirectoryFiles undone = {
        {"RERIDURU.CFG", kConfig}, {"PLAYER.BGN", kPreviousPlayers}, {"DRIM.IDX", movedGames}};
    const struct {
        const char* name;
        DirectoryFiles files;
        std::optional<RecoveryOutcome> outcome;  // none: the run stops with `message`
        DirectoryFiles after;                    // by the upper-case names
        std::string message;
    } rows[] = {
        {"nothing swapped, a player added", with(oldBackups, {{"player.bgn", movedPlayers}}),
         RecoveryOutcome::Abandoned,
         byUpperCaseNames(dropped(oldBackups, {{"player.bgn", movedPlayers}})), ""},
        {"nothing swapped, a move of the same size", with(noBackups, {{"drim.idx", movedGames}}),
         RecoveryOutcome::Abandoned,
         byUpperCaseNames(dropped(noBackups, {{"drim.idx", movedGames}})), ""},
        {"old backups deleted, both files written",
         with(backupsDeleted, {{"player.bgn", movedPlayers}, {"drim.idx", movedGames}}),
         RecoveryOutcome::Abandoned,
         byUpperCaseNames(
             dropped(backupsDeleted, {{"player.bgn", movedPlayers}, {"drim.idx", movedGames}})),
         ""},
        {"player file swapped, a move recorded", with(playerSwapped, {{"drim.idx", movedGames}}),
         RecoveryOutcome::Abandoned, undone, ""},
        {"player file done, a move recorded", with(playerDone, {{"drim.idx", movedGames}}),
         RecoveryOutcome::Abandoned, undone, ""},
        {"by renames, player file moved, a move recorded",
         with(playerMoved, {{"drim.idx", movedGames}}), RecoveryOutcome::Abandoned, undone, ""},
        {"by renames, player file placed, a move recorded",
         with(playerPlaced, {{"drim.idx", movedGames}}), RecoveryOutcome::Abandoned, undone, ""},
        {"player file swapped, a player added to it",
         with(playerSwapped, {{"player.bgn", placedPlayers}}), RecoveryOutcome::Completed,
         with(rotated(), {{"PLAYER.BGN", placedPlayers}}), ""},
        {"game index swapped, a player added", with(gamesSwapped, {{"player.bgn", placedPlayers}}),
         RecoveryOutcome::Completed, with(rotated(), {{"PLAYER.BGN", placedPlayers}}), ""},
        {"every step done, both files written",
         with(gamesDone, {{"player.bgn", placedPlayers}, {"drim.idx", placedGames}}),
         RecoveryOutcome::Completed,
         with(rotated(), {{"PLAYER.BGN", placedPlayers}, {"DRIM.IDX", placedGames}}), ""},
        {"player file swapped, the game wrote both files",
         with(playerDone, {{"player.bgn", placedPlayers}, {"drim.idx", movedGames}}),
         std::nullopt,
         {},
         "the game wrote the new player.bgn and the old drim.idx since the interrupted run: "
         "completing it keeps the player.bgn writes, undoing it keeps the drim.idx writes"},
        {"by renames, player file moved, the game created player.bgn",
         with(playerMoved, {{"player.bgn", createdPlayers}}),
         std::nullopt,
         {},
         "player.bgn was written by the game after the interrupted run; PLAYER.BKU holds the 1 "
         "player the run read"},
        {"earlier journal, player file moved, the game created player.bgn",
         with(playerMoved, {{"player.bgn", createdPlayers}, {"RERIDURU.JNL", journal(true)}}),
         std::nullopt,
         {},
         "player.bgn was written by the game after the interrupted run; PLAYER.BKU holds the "
         "player file the run read"},
        {"player file swapped, the game wrote through a descriptor of the previous file",
         with(playerSwapped, {{"PLAYER.BBU", movedPlayers}}),
         std::nullopt,
         {},
         "the game wrote player.bgn during the rotation; its write is in PLAYER.BBU"},
        {"player file swapped, the game wrote the new player.bgn and through a descriptor of "
         "the previous file",
         with(playerSwapped, {{"player.bgn", placedPlayers}, {"PLAYER.BBU", movedPlayers}}),
         std::nullopt,
         {},
         "the game wrote player.bgn during the rotation; its write is in PLAYER.BBU"},
        {"every step done, the game wrote through a descriptor of the previous file",
         with(gamesDone, {{"PLAYER.BKU", movedPlayers}}),
         std::nullopt,
         {},
         "the game wrote player.bgn during the rotation; its write is in PLAYER.BKU"},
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
        EXPECT_EQ(byUpperCaseNames(rig.memory.files()), row.after);
        EXPECT_EQ(rig.memory.unsyncedDirectoryChanges(), 0u);
        // Nothing the recovery read counts as read by the run that goes on.
        EXPECT_EQ(fileRead(rig.files, "player.bgn"), nullptr);
        EXPECT_EQ(fileRead(rig.files, "drim.idx"), nullptr);
    }
}

// Undoing the player file is as safe as completing: a power cut at any instant of it leaves a
// directory from which the next recovery leaves the league as before the run, with the move.
TEST(RotationRecovery, PowerCutWhileThePlayerFileIsUndoneIsUndoneNextTime) {
    const std::string movedGames = "ANN LEE, BOB RAY, B, 01-16-2000\r\n\r\n";
    const DirectoryFiles undone = {
        {"RERIDURU.CFG", kConfig}, {"PLAYER.BGN", kPreviousPlayers}, {"DRIM.IDX", movedGames}};
    int images = 0;
    for (const DirectoryFiles& state : {after(RotationStep::KeepPreviousPlayerFile),
                                        byRenames("live player file moved to its backup")}) {
        for (const DirectoryFiles& survivors :
             imagesOfARecovery(with(state, {{"drim.idx", movedGames}}))) {
            SCOPED_TRACE("image " + std::to_string(images));
            ++images;
            Rig next(survivors);
            if (journalFound(next.files)) completeInterruptedRotation(next.files);
            // Leftover new files are replaced by the next run's own writing.
            DirectoryFiles left = byUpperCaseNames(next.memory.files());
            left.erase("PLAYER.BBU");
            left.erase("DRIM.IBU");
            EXPECT_EQ(left, undone);
        }
    }
    EXPECT_GT(images, 0);
}

// A league moved, between the interrupted run and the next, to a file system that cannot swap
// entries: the swapped player file goes back by renames, as a rotation by renames would have come.
TEST(RotationRecovery, ASwappedPlayerFileIsUndoneByRenamesWhereTheFileSystemCannotSwap) {
    const std::string movedGames = "ANN LEE, BOB RAY, B, 01-16-2000\r\n\r\n";
    const DirectoryFiles undone = {
        {"RERIDURU.CFG", kConfig}, {"PLAYER.BGN", kPreviousPlayers}, {"DRIM.IDX", movedGames}};
    for (const RotationStep step :
         {RotationStep::SwapInNewPlayerFile, RotationStep::KeepPreviousPlayerFile}) {
        SCOPED_TRACE(static_cast<int>(step));
        Rig rig(with(after(step), {{"drim.idx", movedGames}}));
        rig.memory.allowExchange(false);
        EXPECT_EQ(completeInterruptedRotation(rig.files), RecoveryOutcome::Abandoned);
        EXPECT_EQ(byUpperCaseNames(rig.memory.files()), undone);
        EXPECT_EQ(rig.faulty.count(FsOperation::Exchange), 1u);
        EXPECT_EQ(rig.memory.unsyncedDirectoryChanges(), 0u);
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

// A journal that grows after its size was looked at is read no further than a journal's length.
TEST(RotationRecovery, AJournalThatGrowsWhileItIsReadIsDamaged) {
    Rig rig(notBegun());
    const std::string grown(3 * kFileBlockSize, 'x');
    rig.faulty.beforeStep = [&](std::size_t step) {
        const FaultyFileSystem::Call& call = rig.faulty.calls()[step - 1];
        if (call.operation == FsOperation::Open && call.name == "RERIDURU.JNL") {
            rig.memory.putFile("RERIDURU.JNL", journal() + grown);
        }
    };
    EXPECT_EQ(failureOf([&] { completeInterruptedRotation(rig.files); }),
              "RERIDURU.JNL is damaged");
    std::uint64_t read = 0;
    for (const FaultyFileSystem::Call& call : rig.faulty.calls()) {
        if (call.operation == FsOperation::ReadAt && call.name == "RERIDURU.JNL") ++read;
    }
    EXPECT_LE(read, 2u) << "read block by block to its end";
}

// The player file moved to its backup but its new file not yet live, and the game index already
// moved: no rotation leaves that, and the recovery refuses to go on.
TEST(RotationRecovery, AGameIndexMovedWhileThePlayerFileIsHalfMovedIsRefused) {
    const DirectoryFiles files = with(byRenames("live player file moved to its backup"),
                                      {{"DRIM.BKU", kPreviousGames}}, {"drim.idx"});
    Rig rig(files);
    EXPECT_EQ(failureOf([&] { completeInterruptedRotation(rig.files); }),
              "RERIDURU.JNL: the game index was moved before the player file");
    EXPECT_EQ(rig.memory.files(), files);
    EXPECT_FALSE(changesAnything(rig.faulty));
}

// Whatever the recovery does, its renames and swaps are on stable storage before the journal is
// removed: a directory sync stands between the last of them and the journal's removal.
TEST(RotationRecovery, TheJournalGoesOnlyOnceTheRecoverysStepsAreSynced) {
    for (const DirectoryFiles& start :
         {after(RotationStep::KeepPreviousPlayerFile),
          byRenames("live player file moved to its backup"),
          with(after(RotationStep::KeepPreviousPlayerFile),
               {{"drim.idx", "ANN LEE, BOB RAY, B, 01-16-2000\r\n\r\n"}})}) {
        Rig rig(start);
        completeInterruptedRotation(rig.files);
        bool unsynced = false;
        bool checked = false;
        for (const FaultyFileSystem::Call& call : rig.faulty.calls()) {
            if (call.operation == FsOperation::Rename || call.operation == FsOperation::Exchange) {
                unsynced = true;
            }
            if (call.operation == FsOperation::SyncDirectory) unsynced = false;
            if (call.operation == FsOperation::Remove && call.name == "RERIDURU.JNL") {
                EXPECT_FALSE(unsynced) << "the journal removed before the steps were synced";
                checked = true;
            }
        }
        EXPECT_TRUE(checked);
    }
}

}  // namespace
}  // namespace reriduru
