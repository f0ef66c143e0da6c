// --last and --restore through the driver, on an in-memory directory: the record a run leaves,
// what --last tells of it, the restore and its refusals, and a restore cut off at any instant.

#include "run/undo_driver.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "harness/file_bytes.h"
#include "harness/run_fixture.h"
#include "harness/run_texts.h"
#include "rules/rotation/run_record.h"

namespace reriduru {
namespace {

using namespace harness;

struct Undo {
    std::string output;
    std::string errors;  // the lines reported on standard error
    int status = 0;
    DirectoryFiles after;
};

// Each call builds its own DriverRun from the given files, so requests tried on one league do not
// affect each other. The same faulty object serves as file system and as process identity.
Undo undo(const DirectoryFiles& files, UndoRequest request, bool swapsEntries = true) {
    DriverRun run(files, swapsEntries);
    run.terminal.outputTerminal = false;
    Undo result;
    result.status = runUndo(run.terminal, run.faulty, run.faulty, request);
    result.output = run.terminal.output;
    result.errors = run.terminal.errorOutput;
    result.after = run.memory.files();
    return result;
}

// The worked example's league once its run has rotated.
DirectoryFiles afterTheRun(const FixtureData& data) {
    DriverRun run(data.before);
    run.terminal.outputTerminal = false;
    EXPECT_EQ(run.run(), 0);
    return run.memory.files();
}

// The league as the run found it, its backups what the run wrote.
DirectoryFiles restoredLeague(const FixtureData& data) {
    // Live files and backups trade places: data.previous goes live and data.next becomes the
    // backup. RERIDURU.LST is not listed, so compare this with what leagueFiles returns, not with
    // a raw directory.
    return {{"RERIDURU.CFG", data.before.at("RERIDURU.CFG")},
            {"player.bgn", data.previous.playerFile},
            {"PLAYER.BKU", data.next.playerFile},
            {"drim.idx", data.previous.gameIndex},
            {"DRIM.BKU", data.next.gameIndex},
            {"RERIDURU.LCK", ""}};
}

// Takes its first argument by value, so the caller's league stays as it is. A name already there
// gets the new content, a new name is added.
DirectoryFiles with(DirectoryFiles files, const DirectoryFiles& changes) {
    for (const auto& [name, content] : changes) files[name] = content;
    return files;
}

// Splits at each CR LF and drops the line end: "a\r\n\r\nb\r\n" gives "a", "" and "b". Text after
// the last CR LF is left out, so an unfinished line is not returned.
std::vector<std::string> linesOf(std::string_view text) {
    std::vector<std::string> lines;
    for (std::size_t end; (end = text.find("\r\n")) != std::string_view::npos;) {
        lines.emplace_back(text.substr(0, end));
        text.remove_prefix(end + 2);
    }
    return lines;
}

TEST(Undo, TheRecordOfARunSaysWhatItReadWroteAndRemoved) {
    const FixtureData data = loadFixtureData("worked_example");
    const DirectoryFiles after = afterTheRun(data);
    ASSERT_TRUE(after.contains("RERIDURU.LST"));
    const std::optional<RunRecord> record = parseRunRecord(after.at("RERIDURU.LST"));
    ASSERT_TRUE(record.has_value()) << after.at("RERIDURU.LST");
    EXPECT_EQ(record->date, "03-01-2024");
    EXPECT_EQ(record->players.read, stampOf(data.previous.playerFile));
    EXPECT_EQ(record->players.written, stampOf(data.next.playerFile));
    EXPECT_EQ(record->games.read, stampOf(data.previous.gameIndex));
    EXPECT_EQ(record->games.written, stampOf(data.next.gameIndex));
    EXPECT_EQ(record->players.permissions, 0644u);
    ASSERT_EQ(record->removed.size(), 2u);
    EXPECT_EQ(record->removed[0].kind, RemovalKind::Completed);
    EXPECT_EQ(record->removed[1].kind, RemovalKind::Inactive);
    EXPECT_EQ(record->removed[1].creditedPlayer, "EVE KAY");
    // Read back as written, whatever bytes the names hold.
    RunRecord odd = *record;
    // A comma, spaces, a percent sign, a control byte and a byte above 0x7F: all must come back
    // unchanged from writing and parsing.
    odd.removed[0].firstPlayer = "A, B %\x01\xB3";
    EXPECT_EQ(parseRunRecord(runRecordText(odd)), odd);
    std::string damaged = runRecordText(odd);
    // Flips one bit and keeps the length, so the parser has to notice changed content; it must
    // then give no record at all instead of a slightly wrong one.
    damaged[30] ^= 1;
    EXPECT_EQ(parseRunRecord(damaged), std::nullopt);
}

// The states a league can be in after a run, each with what --last says and what --restore does.
TEST(Undo, LastAndRestoreInEachStateOfTheLeague) {
    const FixtureData data = loadFixtureData("worked_example");
    const DirectoryFiles ran = afterTheRun(data);
    // Made by a real restore, not by restoredLeague, so it also carries the record that restore
    // left. The last row needs that record to restore once more, which brings the run's own files
    // back.
    const DirectoryFiles restored = undo(ran, UndoRequest::Restore).after;
    std::string moved = data.next.gameIndex;
    // Both dates have ten characters, so the index keeps its size and differs only in content. The
    // added player below covers the other case, a file that has grown.
    moved.replace(moved.find("01-31-2024"), 10, "02-01-2024");
    std::string addedTo = data.next.playerFile + "NEW PLAYER, 0, 0, 0, 1500, N\r\n";
    DirectoryFiles damaged = ran;
    damaged["RERIDURU.LST"].back() = 'x';
    DirectoryFiles noRecord = ran;
    noRecord.erase("RERIDURU.LST");
    DirectoryFiles rotatedAgain = ran;  // another run's backups since
    // The live files still match the record here; only the backup is no longer the file the run
    // read. This reaches the refusal about PLAYER.BKU, not the one about lost changes.
    rotatedAgain["PLAYER.BKU"] = data.next.playerFile;
    // In each row exactly one of refusal and restores has a value. The loop relies on it: it reads
    // restores only after the refusal branch has moved on to the next row.
    const struct {
        const char* name;
        DirectoryFiles files;
        std::string lastEnds;                    // --last's last line
        std::optional<std::string> refusal;      // --restore's; none: it restores
        std::optional<DirectoryFiles> restores;  // the league it leaves
    } rows[] = {
        {"after a run", ran, "--restore would put the files the run read back in place.",
         std::nullopt, restoredLeague(data)},
        {"after a run and a move of the game", with(ran, {{"drim.idx", moved}}),
         "--restore would refuse: drim.idx is not what the last run wrote: restoring would lose "
         "what was written to it since.",
         "drim.idx is not what the last run wrote: restoring would lose what was written to it "
         "since",
         std::nullopt},
        {"after a run and a player added", with(ran, {{"player.bgn", addedTo}}),
         "--restore would refuse: player.bgn is not what the last run wrote: restoring would "
         "lose what was written to it since.",
         "player.bgn is not what the last run wrote: restoring would lose what was written to "
         "it since",
         std::nullopt},
        {"after another rotation of the backups", rotatedAgain,
         "--restore would refuse: PLAYER.BKU is not what the last run read: restoring would put "
         "another file live.",
         "PLAYER.BKU is not what the last run read: restoring would put another file live",
         std::nullopt},
        {"after a restore", restored, "--restore would put the files the run read back in place.",
         std::nullopt, leagueFiles(ran)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Undo last = undo(row.files, UndoRequest::Last);
        EXPECT_EQ(last.status, 0) << last.output;
        const std::vector<std::string> lines = linesOf(last.output);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), "Last run that rotated: 03-01-2024.");
        EXPECT_EQ(lines.back(), row.lastEnds);
        // The whole directory is compared, without leagueFiles, so a change to any file in it
        // would show.
        EXPECT_EQ(last.after, row.files) << "--last changes nothing";

        const Undo preview = undo(row.files, UndoRequest::RestorePreview);
        EXPECT_EQ(preview.after, row.files) << "a preview changes nothing";
        const Undo done = undo(row.files, UndoRequest::Restore);
        if (row.refusal) {
            EXPECT_EQ(done.status, 1);
            EXPECT_EQ(preview.status, 1);
            EXPECT_EQ(errorMessage(done.output), *row.refusal) << done.output;
            // The line on standard error names the file that refused, first in the refusal.
            const std::string refusing = row.refusal->substr(0, row.refusal->find(' '));
            // The file name is the refusal's text up to the first space: "drim.idx is not what..."
            // gives the prefix "reriduru: /srv/league/drim.idx: ". Calling rfind with position 0
            // tests only the start of the string.
            EXPECT_EQ(done.errors.rfind("reriduru: /srv/league/" + refusing + ": ", 0), 0u)
                << done.errors;
            // A restore takes the directory's lock before it checks the files, so the lock file is
            // the one thing a refusal may leave behind.
            EXPECT_EQ(done.after, withLockFile(row.files)) << "a refusal changes nothing";
            continue;
        }
        EXPECT_EQ(preview.status, 0);
        EXPECT_EQ(done.status, 0) << done.output;
        EXPECT_EQ(leagueFiles(done.after), *row.restores) << describeFiles(done.after, data);
    }
    // Without a whole record --last and --restore stop, changing nothing.
    for (const auto& [files, message] :
         {std::pair{damaged, "RERIDURU.LST is damaged"},
          std::pair{noRecord, "RERIDURU.LST is missing: no run that rotated is recorded"}}) {
        SCOPED_TRACE(message);
        for (const UndoRequest request : {UndoRequest::Last, UndoRequest::Restore}) {
            const Undo stopped = undo(files, request);
            EXPECT_EQ(stopped.status, 1);
            EXPECT_EQ(errorMessage(stopped.output), std::string(message)) << stopped.output;
            EXPECT_EQ(leagueFiles(stopped.after), leagueFiles(withLockFile(files)));
        }
    }
}

// The owner, group and bits of every file stay as they were, through a restore and back.
TEST(Undo, ARestoreKeepsTheOwnerGroupAndBitsOfEveryFile) {
    const FixtureData data = loadFixtureData("worked_example");
    DriverRun run(data.before);
    run.terminal.outputTerminal = false;
    for (const char* name : {"player.bgn", "drim.idx", "RERIDURU.CFG"}) {
        // Set before the run, so both the run and the restore have to carry the attributes over to
        // the files they put in place.
        run.memory.setAttributes(name, 1000, 100, 0640);
    }
    ASSERT_EQ(run.run(), 0);
    // The restore goes on with the same DriverRun, since a DirectoryFiles holds names and contents
    // but no attributes. Clearing the output leaves only the restore's own text for a failure
    // message.
    run.terminal.output.clear();
    ASSERT_EQ(runUndo(run.terminal, run.faulty, run.faulty, UndoRequest::Restore), 0)
        << run.terminal.output;
    for (const char* name : {"player.bgn", "drim.idx", "PLAYER.BKU", "DRIM.BKU", "RERIDURU.LST"}) {
        SCOPED_TRACE(name);
        const std::optional<FileStatus> status = run.memory.statusOf(name);
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(status->owner, 1000u);
        EXPECT_EQ(status->group, 100u);
        EXPECT_EQ(status->permissions, 0640u);
    }
    // Shows that the restore really took place; unchanged attributes alone would also fit one that
    // did nothing.
    EXPECT_EQ(run.memory.content("player.bgn"), data.previous.playerFile);
}

// A file system that cannot swap entries: the restore refuses before it changes anything.
TEST(Undo, WithoutSwapsARestoreChangesNothing) {
    const FixtureData data = loadFixtureData("worked_example");
    const DirectoryFiles ran = afterTheRun(data);
    const Undo done = undo(ran, UndoRequest::Restore, false);
    EXPECT_EQ(done.status, 1);
    EXPECT_EQ(errorMessage(done.output),
              "--restore needs a file system that swaps two entries in one step");
    EXPECT_EQ(leagueFiles(done.after), leagueFiles(withLockFile(ran)));
}

// Every file step of a restore failed in turn, and a power cut at every instant of it: the league
// is the run's or the restored one, and the next --restore leaves it restored (or, after a
// restore that was done, redoes the run).
TEST(Undo, ARestoreCutOffAnywhereIsCompletedByTheNextOne) {
    const FixtureData data = loadFixtureData("worked_example");
    const DirectoryFiles ran = afterTheRun(data);
    const DirectoryFiles restored = restoredLeague(data);
    const DirectoryFiles runs = leagueFiles(withLockFile(ran));
    DriverRun clean(ran);
    std::vector<MemoryFileSystem> instants;
    // Copies the whole in-memory file system before each step of an undisturbed restore. The copy
    // pushed after runUndo adds the finished state, so a cut after the last step is tried too.
    clean.faulty.beforeStep = [&](std::size_t) { instants.push_back(clean.memory); };
    ASSERT_EQ(runUndo(clean.terminal, clean.faulty, clean.faulty, UndoRequest::Restore), 0);
    instants.push_back(clean.memory);
    const std::size_t steps = clean.faulty.stepCount();
    int images = 0;
    int completedNext = 0;
    // Judges one league left by a failure or a cut. Without a journal it must be wholly the run's
    // or wholly the restored one; with a journal the files may be halfway, and the next restore
    // has to finish the work.
    const auto expectWhole = [&](const DirectoryFiles& left, const std::string& how) {
        SCOPED_TRACE(how);
        const DirectoryFiles league = leagueFiles(left);
        const bool journal = league.contains("RERIDURU.JNL");
        DirectoryFiles withoutJournal = league;
        withoutJournal.erase("RERIDURU.JNL");
        EXPECT_TRUE(withoutJournal == runs || withoutJournal == restored || journal)
            << describeFiles(left, data);
        const Undo next = undo(left, UndoRequest::Restore);
        EXPECT_EQ(next.status, 0) << next.output;
        // Restored files without a journal mean the first restore was done, so the next one swaps
        // back to the run's files. In every other case, a leftover journal included, the next one
        // must end at the restored league.
        const bool wasRestored = withoutJournal == restored && !journal;
        EXPECT_EQ(leagueFiles(next.after), wasRestored ? runs : restored)
            << next.output << describeFiles(left, data);
        if (next.output.find("Restore of an interrupted --restore completed") != std::string::npos)
            ++completedNext;
        ++images;
    };
    // Steps are numbered from 1, so k runs up to and including the count taken from the clean
    // restore. Each k gets a new DriverRun, so one failure never builds on another.
    for (std::size_t k = 1; k <= steps; ++k) {
        DriverRun faulted(ran);
        faulted.terminal.outputTerminal = false;
        faulted.faulty.failStep(k, EIO);
        const int status =
            runUndo(faulted.terminal, faulted.faulty, faulted.faulty, UndoRequest::Restore);
        // A failed step need not stop the restore, so no fixed status is expected, only that it
        // agrees with the screen: 1 when an error message was shown, 0 when none was.
        EXPECT_EQ(status, errorMessage(faulted.terminal.output) ? 1 : 0);
        expectWhole(faulted.memory.files(), "step " + std::to_string(k) + " failed");
    }
    for (std::size_t i = 0; i < instants.size(); ++i) {
        const std::size_t unsynced = instants[i].unsyncedDirectoryChanges();
        // Tries every number of unsynced directory changes that may have survived the cut: with 2
        // unsynced, kept is 0, 1 and 2, which gives three leagues. Each starts from a new copy of
        // the instant, so one crash does not alter the next.
        for (std::size_t kept = 0; kept <= unsynced; ++kept) {
            MemoryFileSystem image = instants[i];
            expectWhole(image.crash(kept), "power cut at instant " + std::to_string(i) +
                                               " keeping " + std::to_string(kept));
        }
    }
    // Guards the test itself: if no cut had left a restore for the next one to complete, the
    // checks above could pass without ever trying that recovery.
    EXPECT_GT(completedNext, 0);
    std::cout << "restore: " << steps << " file steps failed in turn and " << instants.size()
              << " instants cut; " << images << " leagues left, the next --restore completed an "
              << "interrupted one on " << completedNext << "\n";
}

}  // namespace
}  // namespace reriduru
