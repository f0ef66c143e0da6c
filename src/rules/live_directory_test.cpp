// Whole runs of the driver over a data directory that other programs share: links, special
// files and letter-case twins where the rotation writes, the directory's lock held elsewhere, the
// live files changed while the run goes on, and the owner and bits of the new files.

#include "rules/live_directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/run_error.h"
#include "harness/next_run.h"
#include "harness/run_fixture.h"
#include "harness/run_texts.h"
#include "rules/rotation/rotation_journal.h"
#include "rules/rotation/rotation_recovery.h"

namespace reriduru {
namespace {

using namespace harness;

bool completed(const std::string& output) {
    return output.find("KRV Maintenance Run is Complete.") != std::string::npos;
}

// ---- Names the rotation would write through, and twins ----

struct DirectoryRow {
    const char* label;
    const char* fixture;
    std::function<void(MemoryFileSystem&)> plant;
    std::optional<std::string> message;  // none: the run completes
};

TEST(LiveDirectoryRun, NamesTheRotationWouldWriteThroughEndTheRunBeforeAnyChange) {
    const DirectoryRow rows[] = {
        {"a link as the player backup", "worked_example",
         [](MemoryFileSystem& fs) { fs.putLink("PLAYER.BKU", "secret.txt"); },
         "PLAYER.BKU is a symbolic link"},
        {"a dangling link as the new game index", "worked_example",
         [](MemoryFileSystem& fs) { fs.putLink("DRIM.IBU", "nowhere"); },
         "DRIM.IBU is a symbolic link"},
        {"a dangling link as the game index backup", "worked_example",
         [](MemoryFileSystem& fs) { fs.putLink("drim.bku", "nowhere"); },
         "drim.bku is a symbolic link"},
        {"a link as the new player file", "worked_example",
         [](MemoryFileSystem& fs) { fs.putLink("Player.bbu", "secret.txt"); },
         "Player.bbu is a symbolic link"},
        {"the live player file is a link", "worked_example",
         [](MemoryFileSystem& fs) {
             fs.putFile("real.bgn", *fs.content("player.bgn"));
             fs.remove("player.bgn");
             fs.putLink("player.bgn", "real.bgn");
         },
         "player.bgn is a symbolic link"},
        {"a FIFO as the game index backup", "worked_example",
         [](MemoryFileSystem& fs) { fs.putSpecial("DRIM.BKU"); }, "DRIM.BKU is not a regular file"},
        {"a directory as the player backup", "worked_example",
         [](MemoryFileSystem& fs) { fs.putDirectory("player.bku"); },
         "player.bku is not a regular file"},
        {"twins of the live player file", "worked_example",
         [](MemoryFileSystem& fs) { fs.putFile("PLAYER.BGN", "ANOTHER\r\n"); },
         "PLAYER.BGN and player.bgn differ only in letter case"},
        {"twins of the game index backup", "worked_example",
         [](MemoryFileSystem& fs) {
             fs.putFile("drim.bku", "a");
             fs.putFile("DRIM.BKU", "b");
         },
         "DRIM.BKU and drim.bku differ only in letter case"},
        {"twins of the new player file", "worked_example",
         [](MemoryFileSystem& fs) {
             fs.putFile("Player.bbu", "a");
             fs.putFile("PLAYER.BBU", "b");
         },
         "PLAYER.BBU and Player.bbu differ only in letter case"},
        {"the game index is a FIFO", "worked_example",
         [](MemoryFileSystem& fs) {
             fs.remove("drim.idx");
             fs.putSpecial("drim.idx");
         },
         "Path/File access error"},
        {"the configuration through a link", "worked_example",
         [](MemoryFileSystem& fs) {
             fs.putFile("limits.txt", *fs.content("RERIDURU.CFG"));
             fs.remove("RERIDURU.CFG");
             fs.putLink("RERIDURU.CFG", "limits.txt");
         },
         "RERIDURU.CFG is a symbolic link"},
        {"a leftover new player file", "worked_example",
         [](MemoryFileSystem& fs) { fs.putFile("Player.bbu", "left over"); }, std::nullopt},
        {"twins in a run that rewrites nothing", "nothing_removed",
         [](MemoryFileSystem& fs) {
             fs.putFile("drim.bku", "a");
             fs.putFile("DRIM.BKU", "b");
             fs.putLink("PLAYER.BKU", "nowhere");
         },
         std::nullopt},
        {"the directory's lock held by another run", "worked_example",
         [](MemoryFileSystem& fs) {
             fs.putFile("RERIDURU.LCK", "");
             fs.refuseLock(EWOULDBLOCK);
         },
         "Permission denied"},
    };
    for (const DirectoryRow& row : rows) {
        SCOPED_TRACE(row.label);
        DriverRun run(loadFixtureDirectory(std::string(row.fixture) + "/before"));
        run.terminal.outputTerminal = false;
        row.plant(run.memory);
        const DirectoryFiles before = run.memory.files();
        std::vector<std::string> entriesBefore = run.memory.listDirectory().value;
        // The lock file is the one file a run makes before it looks at the others.
        if (!before.contains(std::string(kLockFile))) {
            entriesBefore.emplace_back(kLockFile);
            std::sort(entriesBefore.begin(), entriesBefore.end());
        }
        // Only the lock held by another run asks for a later try.
        const int exitStatus = !row.message ? 0 : *row.message == "Permission denied" ? 75 : 1;

        EXPECT_EQ(run.run(), exitStatus);

        const std::string& output = run.terminal.output;
        EXPECT_EQ(errorMessage(output), row.message) << output;
        EXPECT_EQ(run.memory.openHandles(), 0u);
        if (row.message) {
            EXPECT_FALSE(completed(output));
            // Nothing was created, written, removed or renamed: every entry as it was.
            EXPECT_TRUE(run.memory.files() == withLockFile(before));
            EXPECT_EQ(run.memory.listDirectory().value, entriesBefore);
            EXPECT_EQ(output.find("Updating Player File."), std::string::npos);
        } else {
            EXPECT_TRUE(completed(output)) << output;
        }
    }
}

// Before the lock the run only looks at the directory's entries, to know whose league it is.
void expectOnlyLooksBeforeTheLock(const FaultyFileSystem& faulty) {
    const auto& calls = faulty.calls();
    const auto lock = std::find_if(calls.begin(), calls.end(), [](const auto& call) {
        return call.operation == FsOperation::LockDirectory;
    });
    ASSERT_NE(lock, calls.end());
    EXPECT_EQ(lock->name, "RERIDURU.LCK");
    for (auto call = calls.begin(); call != lock; ++call) {
        SCOPED_TRACE(operationName(call->operation));
        EXPECT_TRUE(call->operation == FsOperation::ListDirectory ||
                    call->operation == FsOperation::EntryStatus ||
                    call->operation == FsOperation::BecomeUser);
    }
}

TEST(LiveDirectoryRun, TheLockIsTakenBeforeAnyFileIsOpenedAndARefusedRunTouchesNoFile) {
    DriverRun run(loadFixtureDirectory("worked_example/before"));
    run.terminal.outputTerminal = false;
    run.memory.refuseLock(EWOULDBLOCK);
    EXPECT_EQ(run.run(), 75);
    expectOnlyLooksBeforeTheLock(run.faulty);
    EXPECT_EQ(run.faulty.calls().back().operation, FsOperation::LockDirectory);

    DriverRun clean(loadFixtureDirectory("worked_example/before"));
    clean.terminal.outputTerminal = false;
    EXPECT_EQ(clean.run(), 0);
    EXPECT_TRUE(clean.memory.locked());
    expectOnlyLooksBeforeTheLock(clean.faulty);
    EXPECT_EQ(clean.memory.content("RERIDURU.LCK"), "");
}

TEST(LiveDirectoryRun, ALockFileThatCannotBeOpenedIsNamedWithWhomItRefused) {
    const struct {
        int error;
        std::string line;
    } rows[] = {
        {EACCES,
         "reriduru: /srv/league/RERIDURU.LCK: Permission denied to root in groups 0 "
         "(Path/File access error)\n"},
        {EROFS,
         "reriduru: /srv/league/RERIDURU.LCK: Read-only file system (Path/File access error)\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        DriverRun run(loadFixtureDirectory("worked_example/before"));
        run.terminal.outputTerminal = false;
        run.memory.addUser(0, "root", 0);
        run.memory.refuseLock(row.error);
        EXPECT_EQ(run.run(), 1);
        EXPECT_EQ(run.terminal.errorOutput, row.line);
    }
}

void giveLeagueFiles(MemoryFileSystem& fs, std::uint32_t owner, std::uint32_t group,
                     std::uint32_t bits = 0640) {
    for (const char* name : {"player.bgn", "drim.idx", "RERIDURU.CFG"}) {
        fs.setAttributes(name, owner, group, bits);
    }
}

TEST(LiveDirectoryRun, ARefusedChangeToTheFilesOwnerEndsTheRunBeforeAnyFileIsTouched) {
    DriverRun run(loadFixtureDirectory("worked_example/before"));
    run.terminal.outputTerminal = false;
    giveLeagueFiles(run.memory, 65534, 100);
    run.memory.refuseOwnerSwitch(EPERM);
    const DirectoryFiles before = run.memory.files();
    EXPECT_EQ(run.run(), 1);
    EXPECT_EQ(errorMessage(run.terminal.output), "Cannot run as the owner of the league's files")
        << run.terminal.output;
    EXPECT_EQ(run.faulty.calls().back().operation, FsOperation::BecomeUser);
    EXPECT_TRUE(run.memory.files() == before);
    EXPECT_TRUE(run.memory.privileged());
}

TEST(LiveDirectoryRun, RootBecomesTheOwnerOfTheLiveFilesWithThatUsersGroupsNotTheDirectorysOwner) {
    const struct {
        const char* label;
        std::function<void(MemoryFileSystem&)> setUp;
        std::uint32_t user, group;  // whom the run became
        std::vector<std::uint32_t> groups;
    } rows[] = {
        {"the files' owner with its entry's groups",
         [](MemoryFileSystem& fs) {
             fs.setDirectoryOwner(0, 0);
             fs.addUser(65534, "gamesrv", 65534, {100});
             giveLeagueFiles(fs, 65534, 100);
         },
         65534,
         65534,
         {100}},
        {"a directory of another user: still the files' owner",
         [](MemoryFileSystem& fs) {
             fs.setDirectoryOwner(2000, 2000);
             fs.addUser(65534, "gamesrv", 65534, {100});
             giveLeagueFiles(fs, 65534, 100);
         },
         65534,
         65534,
         {100}},
        {"a user without an entry: the files' group alone",
         [](MemoryFileSystem& fs) { giveLeagueFiles(fs, 65534, 100); },
         65534,
         100,
         {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        {
            SCOPED_TRACE("a dry run reads as the owner too, and leaves the owner's lock file");
            DriverRun dry(loadFixtureDirectory("worked_example/before"));
            dry.terminal.outputTerminal = false;
            row.setUp(dry.memory);
            EXPECT_EQ(dry.run(RunMode::DryRun), 0);
            EXPECT_FALSE(dry.memory.privileged());
            EXPECT_EQ(dry.memory.identity().user, row.user);
            ASSERT_TRUE(dry.memory.statusOf("RERIDURU.LCK").has_value());
            EXPECT_EQ(dry.memory.statusOf("RERIDURU.LCK")->owner, 65534u);
        }
        DriverRun run(loadFixtureDirectory("worked_example/before"));
        run.terminal.outputTerminal = false;
        row.setUp(run.memory);
        EXPECT_EQ(run.run(), 0);
        EXPECT_TRUE(completed(run.terminal.output)) << run.terminal.output;
        EXPECT_FALSE(run.memory.privileged());
        const RunIdentity identity = run.memory.identity();
        EXPECT_EQ(identity.user, row.user);
        EXPECT_EQ(identity.group, row.group);
        EXPECT_EQ(identity.groups, row.groups);
        for (const char* name : {"RERIDURU.LCK", "player.bgn", "drim.idx"}) {
            SCOPED_TRACE(name);
            const std::optional<FileStatus> status = run.memory.statusOf(name);
            ASSERT_TRUE(status.has_value());
            EXPECT_EQ(status->owner, 65534u);
        }
        EXPECT_EQ(run.memory.statusOf("player.bgn")->group, 100u);
        EXPECT_EQ(run.memory.statusOf("player.bgn")->permissions, 0640u);
    }
}

TEST(LiveDirectoryRun, TheLeaguesFilesAreNeverReadThroughALinkTheConfigurationIncluded) {
    const struct {
        const char* label;
        const char* link;
        std::optional<std::string> message;  // none: the run completes
    } rows[] = {
        {"the player file", "player.bgn", "player.bgn is a symbolic link"},
        {"the game index", "drim.idx", "drim.idx is a symbolic link"},
        {"the configuration", "RERIDURU.CFG", "RERIDURU.CFG is a symbolic link"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        // A run that removes nothing: it never looks at the directory's entries for links.
        DriverRun run(loadFixtureDirectory("nothing_removed/before"));
        run.terminal.outputTerminal = false;
        const std::string content = *run.memory.content(row.link);
        run.memory.putFile("elsewhere", content);
        run.memory.putLink(row.link, "elsewhere");
        EXPECT_EQ(run.run(), row.message ? 1 : 0);
        EXPECT_EQ(errorMessage(run.terminal.output), row.message) << run.terminal.output;
        EXPECT_EQ(completed(run.terminal.output), !row.message.has_value());
    }
}

// ---- The live files changed by another program while the run goes on ----

// Appends to the file as another program would, through its own handle.
void appendAsAnotherProgram(MemoryFileSystem& fs, const std::string& name,
                            const std::string& bytes) {
    const auto handle = fs.open(name, OpenMode::ReadWriteCreate);
    ASSERT_TRUE(handle.ok());
    fs.writeAt(handle.value, fs.fileStatus(handle.value).value.size, bytes);
    fs.close(handle.value);
}

// Makes `change` once, right before the run's first call of `operation` on the file `name`;
// `changed` says afterwards whether the run got there.
void changeOnceBefore(DriverRun& run, FsOperation operation, const std::string& name,
                      std::function<void(MemoryFileSystem&)> change, bool& changed) {
    run.faulty.beforeStep = [&run, operation, name, change, &changed](std::size_t step) {
        const FaultyFileSystem::Call& call = run.faulty.calls()[step - 1];
        if (changed || call.operation != operation || call.name != name) return;
        changed = true;
        change(run.memory);
    };
}

struct ChangeRow {
    const char* label;
    FsOperation when;      // the change is made right before the first call of this kind
    std::string whenName;  // on this file
    std::function<void(MemoryFileSystem&)> change;
    std::optional<std::string> message;
};

TEST(LiveDirectoryRun, LiveFilesChangedDuringTheRunEndItBeforeTheRotationChangesAnything) {
    const FixtureData data = loadFixtureData("worked_example");
    const std::string newPlayer = "NEW GUY, 0, 0, 0, 1500, N\r\n";
    const ChangeRow rows[] = {
        {"a player added while the sweep runs", FsOperation::Open, "PLAYER.BBU",
         [&](MemoryFileSystem& fs) { appendAsAnotherProgram(fs, "player.bgn", newPlayer); },
         "player.bgn changed during the run"},
        {"the player file replaced by a new one of the same size", FsOperation::Open, "PLAYER.BBU",
         [&](MemoryFileSystem& fs) { fs.putFile("player.bgn", data.previous.playerFile); },
         "player.bgn changed during the run"},
        {"a game added while the new game index is synced", FsOperation::Sync, "DRIM.IBU",
         [&](MemoryFileSystem& fs) { appendAsAnotherProgram(fs, "drim.idx", "X"); },
         "drim.idx changed during the run"},
        {"the game index renamed away before the commit", FsOperation::Close, "DRIM.IBU",
         [&](MemoryFileSystem& fs) { fs.renameNoReplace("drim.idx", "drim.old"); },
         "drim.idx changed during the run"},
        {"the player file given another spelling", FsOperation::Open, "DRIM.IBU",
         [&](MemoryFileSystem& fs) { fs.renameNoReplace("player.bgn", "PLAYER.BGN"); },
         "player.bgn changed during the run"},
        {"the configuration changed", FsOperation::Open, "PLAYER.BBU",
         [&](MemoryFileSystem& fs) { appendAsAnotherProgram(fs, "RERIDURU.CFG", "1\r\n"); },
         std::nullopt},
    };
    for (const ChangeRow& row : rows) {
        SCOPED_TRACE(row.label);
        DriverRun run(data.before);
        run.terminal.outputTerminal = false;
        bool changed = false;
        changeOnceBefore(run, row.when, row.whenName, row.change, changed);
        EXPECT_EQ(run.run(), row.message ? 1 : 0);

        ASSERT_TRUE(changed);
        const std::string& output = run.terminal.output;
        EXPECT_EQ(errorMessage(output), row.message) << output;
        if (!row.message) {
            EXPECT_TRUE(completed(output));
            continue;
        }
        // The rotation never began: no backup made, the live files hold the other program's
        // change, and the new files are whole beside them.
        const DirectoryFiles files = run.memory.files();
        EXPECT_FALSE(findAnyCase(files, "player.bku").has_value());
        EXPECT_FALSE(findAnyCase(files, "drim.bku").has_value());
        EXPECT_EQ(findAnyCase(files, "player.bbu"), data.next.playerFile);
        EXPECT_EQ(findAnyCase(files, "drim.ibu"), data.next.gameIndex);
        // Stopped before the first dot of the rotation's line.
        EXPECT_TRUE(endsWithErrorLine(output, *row.message, "Creating BackUp Files..\r\n"))
            << output;
    }
}

// ---- The live files grown or cut at every read ----

// The names and sizes of the files, for failure messages.
std::string sizesOf(const DirectoryFiles& files) {
    std::string text;
    for (const auto& [name, content] : files) {
        text += name + " " + std::to_string(content.size()) + " bytes\n";
    }
    return text;
}

// The run's files grown or cut by another program at each file step of the run's reading, to
// the close of the last file it reads, with the files mapped in place as the
// platform maps them: what the other program appends shows past the end that was mapped, and
// what it cuts off reads as zero bytes. The leagues end in a field that runs to the end of its
// file, which a reader that went past the mapped end would never leave. The run always ends; a
// file changed after the run opened it ends it before anything is written, and a file grown then
// reads as it was mapped.
TEST(LiveDirectoryRun, AFileGrownOrCutAtEveryReadOfTheRunEndsItBeforeAnyFileIsWritten) {
    const FixtureData data = loadFixtureData("worked_example");
    const auto withoutEnd = [](std::string text, std::size_t endBytes) {
        text.resize(text.size() - endBytes);
        return text;
    };
    // The 99th line a game without its line end, the player file without its last line end
    // and end mark.
    DirectoryFiles fullLeague = data.before;
    fullLeague["drim.idx"] =
        withoutEnd(data.previous.gameIndex, 2) + "HAL RYE, GUS OAK, W, 01-31-2024";
    fullLeague["player.bgn"] = withoutEnd(data.previous.playerFile, 3);
    // A quoted field in slot 3 that no quote closes.
    DirectoryFiles unclosedQuote = data.before;
    std::string& index = unclosedQuote["drim.idx"];
    index.insert(index.find("EVE KAY"), "\"");

    const struct {
        const char* label;
        const char* name;
        bool grow;  // else cut to half its size
        const char* message;
    } changes[] = {
        {"drim.idx grown", "drim.idx", true, "drim.idx changed during the run"},
        {"drim.idx cut", "drim.idx", false, "drim.idx changed during the run"},
        {"player.bgn grown", "player.bgn", true, "player.bgn changed during the run"},
        {"player.bgn cut", "player.bgn", false, "player.bgn changed during the run"},
    };
    for (const auto& [leagueLabel, league] :
         {std::pair{"a full league", fullLeague}, std::pair{"an unclosed quote", unclosedQuote}}) {
        SCOPED_TRACE(leagueLabel);
        // The points of a run where another program may act: before each file step, and after
        // each step of the run (each read of a field or a line), counted from 1 in turn.
        DriverRun clean(league);
        clean.terminal.outputTerminal = false;
        clean.memory.mapInPlace();
        std::size_t cleanPoints = 0;
        std::size_t readingPoints = 0;  // to the close of the last file read
        bool lastReadOpen = false;
        clean.faulty.beforeStep = [&](std::size_t at) {
            ++cleanPoints;
            const FsOperation operation = clean.faulty.calls()[at - 1].operation;
            if (operation == FsOperation::MapForReading) lastReadOpen = true;
            if (lastReadOpen && operation == FsOperation::Close) {
                readingPoints = cleanPoints;
                lastReadOpen = false;
            }
        };
        clean.terminal.onAbortPressAsked = [&] { ++cleanPoints; };
        const int cleanStatus = clean.run();
        const std::optional<std::string> cleanError = errorMessage(clean.terminal.output);
        ASSERT_EQ(cleanStatus, cleanError ? 1 : 0);
        // A run that goes on after its reads looks at the live files before it writes.
        const bool checked = cleanPoints > readingPoints;

        for (const auto& change : changes) {
            SCOPED_TRACE(change.label);
            const std::string& before = league.at(change.name);
            const std::string changed =
                change.grow ? before + std::string(3860, 'y') : before.substr(0, before.size() / 2);
            for (std::size_t point = 1; point <= readingPoints; ++point) {
                SCOPED_TRACE("point " + std::to_string(point));
                DriverRun run(league);
                run.terminal.outputTerminal = false;
                run.memory.mapInPlace();
                std::size_t points = 0;
                bool readBefore = false;  // the run took the file's status before the change
                const auto next = [&] {
                    if (++points != point) return;
                    if (change.grow) {
                        appendAsAnotherProgram(run.memory, change.name, std::string(3860, 'y'));
                    } else {
                        run.memory.resizeAsAnotherProgram(change.name, changed.size());
                    }
                };
                run.faulty.beforeStep = [&](std::size_t at) {
                    next();
                    const FaultyFileSystem::Call& call = run.faulty.calls()[at - 1];
                    if (points < point && call.operation == FsOperation::FileStatus &&
                        call.name == change.name) {
                        readBefore = true;
                    }
                };
                run.terminal.onAbortPressAsked = next;
                const int status = run.run();
                // A run that stops with an error line exits with 1, any other with 0.
                EXPECT_EQ(status, errorMessage(run.terminal.output) ? 1 : 0);
                if (!readBefore) continue;  // the run read the changed file from the start

                DirectoryFiles expected = withLockFile(league);
                expected[change.name] = changed;
                EXPECT_TRUE(run.memory.files() == expected) << sizesOf(run.memory.files());
                const std::optional<std::string> message = errorMessage(run.terminal.output);
                if (!change.grow) {
                    // Read in part as zero bytes: whatever the run made of it, it wrote nothing.
                    EXPECT_TRUE(message.has_value());
                } else if (checked) {
                    EXPECT_EQ(message, change.message);
                } else {
                    EXPECT_EQ(message, cleanError);
                }
            }
        }
    }
}

// The game writes while the rotation runs, after its journal is written. Each live file is
// looked at again right before the swap that moves it away: a change found before the first
// swap leaves nothing swapped; one found before the game index's swap leaves the player file
// swapped, and the next run puts the player file it read back. Either way that run drops the
// rotation and does the job over the game's files, whose write stays live. A write that falls
// after that look, or goes through a descriptor the game opened before the swap, lands in the
// previous file: the run finds it there once the rotation is done and stops, naming where it is,
// with the journal kept, and the next run stops on it too, changing nothing.
TEST(LiveDirectoryRun, AWriteOfTheGameDuringTheRotationIsNeverPutBehindUnseen) {
    const FixtureData data = loadFixtureData("worked_example");
    const std::size_t moveAt = data.previous.gameIndex.find("01-31-2024");
    std::string moved = data.previous.gameIndex;
    moved.replace(moveAt, 10, "02-01-2024");
    const std::string inBackup =
        "the game wrote drim.idx during the rotation; its write is in DRIM.BKU";
    const struct {
        const char* label;
        FsOperation when;  // the write comes right before the first such call on that file
        std::string whenName;
        bool throughEarlierDescriptor;  // opened before the run, written then
        std::string message;
        bool playerSwapped;
    } rows[] = {
        {"while the old game backup is deleted", FsOperation::Remove, "DRIM.BKU", false,
         "drim.idx changed during the run", false},
        {"while the new player file is swapped in", FsOperation::Exchange, "PLAYER.BBU", false,
         "drim.idx changed during the run", true},
        {"right after the last look, as the new game index is swapped in", FsOperation::Exchange,
         "DRIM.IBU", false, inBackup, true},
        {"through a descriptor of drim.idx opened before the run, after the swap",
         FsOperation::Rename, "DRIM.IBU", true, inBackup, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        DriverRun run(data.before);
        run.terminal.outputTerminal = false;
        const auto earlier = run.memory.open("drim.idx", OpenMode::ReadWriteCreate);
        ASSERT_TRUE(earlier.ok());
        bool changed = false;
        // A move of GUS OAK and HAL RYE, in place.
        changeOnceBefore(
            run, row.when, row.whenName,
            [&](MemoryFileSystem& fs) {
                FileHandle handle = earlier.value;
                if (!row.throughEarlierDescriptor) {
                    const auto opened = fs.open("drim.idx", OpenMode::ReadWriteCreate);
                    ASSERT_TRUE(opened.ok());
                    handle = opened.value;
                }
                fs.writeAt(handle, moveAt, std::string_view("02-01-2024"));
                if (!row.throughEarlierDescriptor) fs.close(handle);
            },
            changed);
        EXPECT_EQ(run.run(), 1);
        run.memory.close(earlier.value);
        ASSERT_TRUE(changed);
        EXPECT_EQ(errorMessage(run.terminal.output), row.message) << run.terminal.output;
        const DirectoryFiles files = run.memory.files();
        EXPECT_TRUE(parseJournal(*findAnyCase(files, "reriduru.jnl")).has_value());

        DriverRun next(files);
        next.terminal.outputTerminal = false;
        if (row.message == inBackup) {
            // The rotation is done; the write is in the backup, where the next run leaves it.
            EXPECT_EQ(findAnyCase(files, "drim.idx"), data.next.gameIndex);
            EXPECT_EQ(findAnyCase(files, "drim.bku"), moved);
            EXPECT_EQ(findAnyCase(files, "player.bgn"), data.next.playerFile);
            EXPECT_EQ(next.run(), 1);
            EXPECT_EQ(errorMessage(next.terminal.output), inBackup);
            EXPECT_EQ(next.memory.files(), files);
            continue;
        }
        EXPECT_EQ(findAnyCase(files, "drim.idx"), moved);
        EXPECT_EQ(findAnyCase(files, "player.bgn"),
                  row.playerSwapped ? data.next.playerFile : data.previous.playerFile);
        // With the player file swapped, the next run puts back the one it read before it drops
        // the rotation: either way it then does the job over the game's files.
        EXPECT_EQ(next.run(), 0);
        EXPECT_NE(next.terminal.output.find(kJournalDroppedLine), std::string::npos);
        EXPECT_EQ(findAnyCase(next.memory.files(), "drim.bku"), moved);
        EXPECT_EQ(findAnyCase(next.memory.files(), "player.bku"), data.previous.playerFile);
        EXPECT_TRUE(completed(next.terminal.output)) << next.terminal.output;
    }
}

// ---- Owner, group and bits of the new files ----

struct OwnerRow {
    const char* label;
    std::function<void(MemoryFileSystem&)> setUp;
    std::uint32_t owner;
    std::uint32_t group;
    std::uint32_t permissions;
    std::optional<std::string> refusal;  // the run stops with this before it writes
};

TEST(LiveDirectoryRun, NewFilesGetTheOwnerGroupAndBitsOfTheLiveFilesTheyReplaceOrTheRunStops) {
    const auto liveFiles = [](std::uint32_t owner, std::uint32_t group, std::uint32_t bits) {
        return [=](MemoryFileSystem& fs) {
            fs.setAttributes("player.bgn", owner, group, bits);
            fs.setAttributes("drim.idx", owner, group, bits);
        };
    };
    const OwnerRow rows[] = {
        {"root over the game's files", liveFiles(1000, 1000, 0640), 1000, 1000, 0640, {}},
        {"root over private files", liveFiles(1000, 50, 0600), 1000, 50, 0600, {}},
        {"root over files for everyone", liveFiles(1000, 50, 0666), 1000, 50, 0666, {}},
        {"the files' own user in their group",
         [&](MemoryFileSystem& fs) {
             liveFiles(1000, 50, 0660)(fs);
             fs.runAs(1000, 1000, {50});
         },
         1000,
         50,
         0660,
         {}},
        {"the files' own user, the group given by the directory",
         [&](MemoryFileSystem& fs) {
             liveFiles(1000, 50, 0660)(fs);
             fs.setDirectoryOwner(0, 50, 02775);
             fs.runAs(1000, 1000);
         },
         1000,
         50,
         0660,
         {}},
        {"the files' own user",
         [&](MemoryFileSystem& fs) {
             liveFiles(1000, 1000, 0640)(fs);
             fs.runAs(1000, 1000);
         },
         1000,
         1000,
         0640,
         {}},
        {"another user in the files' group: the owner would change",
         [&](MemoryFileSystem& fs) {
             liveFiles(1000, 50, 0660)(fs);
             fs.runAs(2000, 2000, {50});
         },
         1000, 50, 0660,
         "player.bgn belongs to 1000: the run (2000 in groups 2000, 50) cannot give its new file "
         "that owner"},
        {"the files' own user outside their group: the group would change",
         [&](MemoryFileSystem& fs) {
             liveFiles(1000, 50, 0664)(fs);
             fs.addUser(1000, "gamesrv", 1000);
             fs.nameGroup(50, "league");
             fs.runAs(1000, 1000);
         },
         1000, 50, 0664,
         "player.bgn is in the group league: the run (gamesrv in groups 1000) cannot give its new "
         "file that group"},
        {"an owner who may not create files in the directory",
         [&](MemoryFileSystem& fs) {
             liveFiles(1000, 1000, 0644)(fs);
             fs.addUser(1000, "gamesrv", 1000);
             fs.refuseDirectoryWrites(EACCES);
         },
         1000, 1000, 0644,
         "player.bgn belongs to gamesrv: the run (gamesrv in groups 1000) may not create files in "
         "this directory: Permission denied"},
        {"two files of different owners",
         [&](MemoryFileSystem& fs) {
             fs.setAttributes("player.bgn", 1000, 1000, 0644);
             fs.setAttributes("drim.idx", 2000, 1000, 0644);
             fs.addUser(0, "root", 0);
             fs.addUser(2000, "pipdancer", 2000);
         },
         1000, 1000, 0644,
         "drim.idx belongs to pipdancer, player.bgn to 1000: the run (root in groups 0) cannot "
         "keep both owners"},
    };
    for (const OwnerRow& row : rows) {
        SCOPED_TRACE(row.label);
        DriverRun run(loadFixtureDirectory("worked_example/before"));
        run.terminal.outputTerminal = false;
        row.setUp(run.memory);
        const DirectoryFiles before = run.memory.files();

        if (row.refusal) {
            EXPECT_EQ(run.run(), 1);
            EXPECT_EQ(errorMessage(run.terminal.output), *row.refusal) << run.terminal.output;
            // A refusal of root's comes before the lock, the others before the first write.
            EXPECT_TRUE(run.memory.files() == before || run.memory.files() == withLockFile(before));
            EXPECT_EQ(run.memory.statusOf("player.bgn")->owner, row.owner);
            continue;
        }
        EXPECT_EQ(run.run(), 0);

        ASSERT_TRUE(completed(run.terminal.output)) << run.terminal.output;
        for (const char* name : {"player.bgn", "drim.idx"}) {
            SCOPED_TRACE(name);
            const auto status = run.memory.statusOf(name);
            ASSERT_TRUE(status.has_value());
            EXPECT_EQ(status->owner, row.owner);
            EXPECT_EQ(status->group, row.group);
            EXPECT_EQ(status->permissions, row.permissions);
        }
        // They are set on the open file before any byte of it is written or synced.
        for (const char* name : {"PLAYER.BBU", "DRIM.IBU"}) {
            SCOPED_TRACE(name);
            const auto& calls = run.faulty.calls();
            const auto first = [&](FsOperation operation) {
                return std::find_if(calls.begin(), calls.end(), [&](const auto& call) {
                    return call.operation == operation && call.name == name;
                });
            };
            EXPECT_LT(first(FsOperation::SetPermissions), first(FsOperation::WriteAt));
            EXPECT_LT(first(FsOperation::SetPermissions), first(FsOperation::Sync));
            EXPECT_LT(first(FsOperation::Open), first(FsOperation::SetOwner));
        }
    }
}

// The journal of an interrupted rotation belongs to the league like its files: a later run as the
// game's user has to read it to complete the rotation.
TEST(LiveDirectoryRun, TheJournalGetsTheOwnerAndBitsOfThePlayerFile) {
    DriverRun run(loadFixtureDirectory("worked_example/before"));
    run.terminal.outputTerminal = false;
    run.memory.setAttributes("player.bgn", 1000, 50, 0640);
    run.memory.setAttributes("drim.idx", 1000, 50, 0640);
    run.faulty.failOperation(FsOperation::Rename, "PLAYER.BKU", EIO);

    EXPECT_EQ(run.run(), 1);

    const auto status = run.memory.statusOf(std::string(kJournalName));
    ASSERT_TRUE(status.has_value()) << run.terminal.output;
    EXPECT_EQ(status->owner, 1000u);
    EXPECT_EQ(status->group, 50u);
    EXPECT_EQ(status->permissions, 0640u);
}

}  // namespace
}  // namespace reriduru
