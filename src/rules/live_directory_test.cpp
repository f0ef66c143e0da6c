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
#include "files/rotation_record.h"
#include "harness/run_fixture.h"
#include "harness/run_texts.h"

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

TEST(LiveDirectory, NamesTheRotationWouldWriteThroughEndTheRunBeforeAnyChange) {
    const DirectoryRow rows[] = {
        {"a link as the player backup", "worked_example",
         [](MemoryFileSystem& fs) { fs.putLink("PLAYER.BKU", "secret.txt"); },
         symbolicLinkMessage("PLAYER.BKU")},
        {"a dangling link as the new game index", "worked_example",
         [](MemoryFileSystem& fs) { fs.putLink("DRIM.IBU", "nowhere"); },
         symbolicLinkMessage("DRIM.IBU")},
        {"a dangling link as the game index backup", "worked_example",
         [](MemoryFileSystem& fs) { fs.putLink("drim.bku", "nowhere"); },
         symbolicLinkMessage("drim.bku")},
        {"a link as the new player file", "worked_example",
         [](MemoryFileSystem& fs) { fs.putLink("Player.bbu", "secret.txt"); },
         symbolicLinkMessage("Player.bbu")},
        {"the live player file is a link", "worked_example",
         [](MemoryFileSystem& fs) {
             fs.putFile("real.bgn", *fs.content("player.bgn"));
             fs.remove("player.bgn");
             fs.putLink("player.bgn", "real.bgn");
         },
         symbolicLinkMessage("player.bgn")},
        {"a FIFO as the game index backup", "worked_example",
         [](MemoryFileSystem& fs) { fs.putSpecial("DRIM.BKU"); },
         notRegularFileMessage("DRIM.BKU")},
        {"a directory as the player backup", "worked_example",
         [](MemoryFileSystem& fs) { fs.putDirectory("player.bku"); },
         notRegularFileMessage("player.bku")},
        {"twins of the live player file", "worked_example",
         [](MemoryFileSystem& fs) { fs.putFile("PLAYER.BGN", "ANOTHER\r\n"); },
         caseTwinsMessage("PLAYER.BGN", "player.bgn")},
        {"twins of the game index backup", "worked_example",
         [](MemoryFileSystem& fs) {
             fs.putFile("drim.bku", "a");
             fs.putFile("DRIM.BKU", "b");
         },
         caseTwinsMessage("DRIM.BKU", "drim.bku")},
        {"twins of the new player file", "worked_example",
         [](MemoryFileSystem& fs) {
             fs.putFile("Player.bbu", "a");
             fs.putFile("PLAYER.BBU", "b");
         },
         caseTwinsMessage("PLAYER.BBU", "Player.bbu")},
        {"the game index is a FIFO", "worked_example",
         [](MemoryFileSystem& fs) {
             fs.remove("drim.idx");
             fs.putSpecial("drim.idx");
         },
         std::string(message::kPathFileAccessError)},
        {"the configuration through a link", "worked_example",
         [](MemoryFileSystem& fs) {
             fs.putFile("limits.txt", *fs.content("RERIDURU.CFG"));
             fs.remove("RERIDURU.CFG");
             fs.putLink("RERIDURU.CFG", "limits.txt");
         },
         std::nullopt},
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
         std::string(message::kPermissionDenied)},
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
        const int exitStatus = !row.message                                 ? 0
                               : *row.message == message::kPermissionDenied ? 75
                                                                            : 1;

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

TEST(LiveDirectory, TheLockIsTakenBeforeAnyFileIsOpenedAndARefusedRunTouchesNoFile) {
    DriverRun run(loadFixtureDirectory("worked_example/before"));
    run.terminal.outputTerminal = false;
    run.memory.refuseLock(EWOULDBLOCK);
    EXPECT_EQ(run.run(), 75);
    ASSERT_EQ(run.faulty.stepCount(), 2u);
    EXPECT_EQ(run.faulty.calls()[0].operation, FsOperation::BecomeDirectoryOwner);
    EXPECT_EQ(run.faulty.calls()[1].operation, FsOperation::LockDirectory);
    EXPECT_EQ(run.faulty.calls()[1].name, "RERIDURU.LCK");

    DriverRun clean(loadFixtureDirectory("worked_example/before"));
    clean.terminal.outputTerminal = false;
    EXPECT_EQ(clean.run(), 0);
    EXPECT_TRUE(clean.memory.locked());
    EXPECT_EQ(clean.faulty.calls()[0].operation, FsOperation::BecomeDirectoryOwner);
    EXPECT_EQ(clean.faulty.calls()[1].operation, FsOperation::LockDirectory);
    EXPECT_EQ(clean.memory.content("RERIDURU.LCK"), "");
}

TEST(LiveDirectory, ARefusedChangeToTheDirectorysOwnerEndsTheRunBeforeAnyFileIsTouched) {
    DriverRun run(loadFixtureDirectory("worked_example/before"));
    run.terminal.outputTerminal = false;
    run.memory.setDirectoryOwner(65534, 100);
    run.memory.refuseOwnerSwitch(EPERM);
    const DirectoryFiles before = run.memory.files();
    EXPECT_EQ(run.run(), 1);
    EXPECT_EQ(errorMessage(run.terminal.output), std::string(kCannotBecomeOwner))
        << run.terminal.output;
    ASSERT_EQ(run.faulty.stepCount(), 1u);
    EXPECT_EQ(run.faulty.calls()[0].operation, FsOperation::BecomeDirectoryOwner);
    EXPECT_TRUE(run.memory.files() == before);
    EXPECT_TRUE(run.memory.privileged());
}

TEST(LiveDirectory, AfterTheChangeToTheDirectorysOwnerEveryFileMadeIsTheOwners) {
    DriverRun run(loadFixtureDirectory("worked_example/before"));
    run.terminal.outputTerminal = false;
    run.memory.setDirectoryOwner(65534, 100);
    for (const char* name : {"player.bgn", "drim.idx", "RERIDURU.CFG"}) {
        run.memory.setAttributes(name, 65534, 100, 0640);
    }
    EXPECT_EQ(run.run(), 0);
    EXPECT_TRUE(completed(run.terminal.output)) << run.terminal.output;
    EXPECT_FALSE(run.memory.privileged());
    EXPECT_EQ(run.memory.user(), 65534u);
    for (const char* name : {"RERIDURU.LCK", "PLAYER.BGN", "DRIM.IDX"}) {
        SCOPED_TRACE(name);
        const std::optional<FileStatus> status = run.memory.statusOf(name);
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(status->owner, 65534u);
        EXPECT_EQ(status->group, 100u);
    }
    EXPECT_EQ(run.memory.statusOf("RERIDURU.LCK")->permissions, 0600u);
}

TEST(LiveDirectory, TheLeaguesFilesAreNeverReadThroughALinkOnlyTheConfiguration) {
    const struct {
        const char* label;
        const char* link;
        std::optional<std::string> message;  // none: the run completes
    } rows[] = {
        {"the player file", "player.bgn", symbolicLinkMessage("player.bgn")},
        {"the game index", "drim.idx", symbolicLinkMessage("drim.idx")},
        {"the configuration", "RERIDURU.CFG", std::nullopt},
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

struct ChangeRow {
    const char* label;
    FsOperation when;      // the change is made right before the first call of this kind
    std::string whenName;  // on this file
    std::function<void(MemoryFileSystem&)> change;
    std::optional<std::string> message;
};

TEST(LiveDirectory, LiveFilesChangedDuringTheRunEndItBeforeTheRotationChangesAnything) {
    const FixtureData data = loadFixtureData("worked_example");
    const std::string newPlayer = "NEW GUY, 0, 0, 0, 1500, N\r\n";
    const ChangeRow rows[] = {
        {"a player added while the sweep runs", FsOperation::Open, "PLAYER.BBU",
         [&](MemoryFileSystem& fs) { appendAsAnotherProgram(fs, "player.bgn", newPlayer); },
         changedDuringRunMessage("player.bgn")},
        {"the player file replaced by a new one of the same size", FsOperation::Open, "PLAYER.BBU",
         [&](MemoryFileSystem& fs) { fs.putFile("player.bgn", data.previous.playerFile); },
         changedDuringRunMessage("player.bgn")},
        {"a game added while the new game index is synced", FsOperation::Sync, "DRIM.IBU",
         [&](MemoryFileSystem& fs) { appendAsAnotherProgram(fs, "drim.idx", "X"); },
         changedDuringRunMessage("drim.idx")},
        {"the game index renamed away before the commit", FsOperation::Close, "DRIM.IBU",
         [&](MemoryFileSystem& fs) { fs.renameNoReplace("drim.idx", "drim.old"); },
         changedDuringRunMessage("drim.idx")},
        {"the player file given another spelling", FsOperation::Open, "DRIM.IBU",
         [&](MemoryFileSystem& fs) { fs.renameNoReplace("player.bgn", "PLAYER.BGN"); },
         changedDuringRunMessage("player.bgn")},
        {"the configuration changed", FsOperation::Open, "PLAYER.BBU",
         [&](MemoryFileSystem& fs) { appendAsAnotherProgram(fs, "RERIDURU.CFG", "1\r\n"); },
         std::nullopt},
    };
    for (const ChangeRow& row : rows) {
        SCOPED_TRACE(row.label);
        DriverRun run(data.before);
        run.terminal.outputTerminal = false;
        bool changed = false;
        run.faulty.beforeStep = [&](std::size_t step) {
            const FaultyFileSystem::Call& call = run.faulty.calls()[step - 1];
            if (changed || call.operation != row.when || call.name != row.whenName) return;
            changed = true;
            row.change(run.memory);
        };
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
        EXPECT_NE(output.find("Creating BackUp Files..\r\n" + *row.message + " in module "),
                  std::string::npos)
            << output;
    }
}

// ---- Owner, group and bits of the new files ----

struct OwnerRow {
    const char* label;
    std::function<void(MemoryFileSystem&)> setUp;
    std::uint32_t owner;
    std::uint32_t group;
    std::uint32_t permissions;
};

TEST(LiveDirectory, NewFilesGetTheOwnerAndBitsOfTheLiveFilesTheyReplaceNeverWider) {
    const auto liveFiles = [](std::uint32_t owner, std::uint32_t group, std::uint32_t bits) {
        return [=](MemoryFileSystem& fs) {
            fs.setAttributes("player.bgn", owner, group, bits);
            fs.setAttributes("drim.idx", owner, group, bits);
        };
    };
    const OwnerRow rows[] = {
        {"root over the game's files", liveFiles(1000, 1000, 0640), 1000, 1000, 0640},
        {"root over private files", liveFiles(1000, 50, 0600), 1000, 50, 0600},
        {"root over files for everyone", liveFiles(1000, 50, 0666), 1000, 50, 0666},
        {"another user in the files' group",
         [&](MemoryFileSystem& fs) {
             liveFiles(1000, 50, 0660)(fs);
             fs.runAs(2000, 2000, {50});
         },
         2000, 50, 0660},
        {"another user outside the files' group: the group bits go",
         [&](MemoryFileSystem& fs) {
             liveFiles(1000, 50, 0664)(fs);
             fs.runAs(2000, 2000);
         },
         2000, 2000, 0604},
        {"the files' own user",
         [&](MemoryFileSystem& fs) {
             liveFiles(1000, 1000, 0640)(fs);
             fs.runAs(1000, 1000);
         },
         1000, 1000, 0640},
    };
    for (const OwnerRow& row : rows) {
        SCOPED_TRACE(row.label);
        DriverRun run(loadFixtureDirectory("worked_example/before"));
        run.terminal.outputTerminal = false;
        row.setUp(run.memory);

        EXPECT_EQ(run.run(), 0);

        ASSERT_TRUE(completed(run.terminal.output)) << run.terminal.output;
        for (const char* name : {"PLAYER.BGN", "DRIM.IDX"}) {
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
TEST(LiveDirectory, TheJournalGetsTheOwnerAndBitsOfThePlayerFile) {
    DriverRun run(loadFixtureDirectory("worked_example/before"));
    run.terminal.outputTerminal = false;
    run.memory.setAttributes("player.bgn", 1000, 50, 0640);
    run.memory.setAttributes("drim.idx", 1000, 50, 0640);
    run.faulty.failOperation(FsOperation::Rename, "PLAYER.BKU", EIO);

    EXPECT_EQ(run.run(), 1);

    const auto status = run.memory.statusOf(std::string(kRotationRecordName));
    ASSERT_TRUE(status.has_value()) << run.terminal.output;
    EXPECT_EQ(status->owner, 1000u);
    EXPECT_EQ(status->group, 50u);
    EXPECT_EQ(status->permissions, 0640u);
}

}  // namespace
}  // namespace reriduru
