// The built program in a data directory that it shares with the game and the sysop: a second
// run started while the first holds the directory, the game writing while a run goes on, links
// and special files planted where the run writes, names that differ only in letter case, a
// league owned by another user, closed standard streams, and a rename that has to fall back to
// a link and an unlink. Each case looks at every entry of the directory before and after (kind,
// bytes or link target, owner and bits) and at the error line.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness/data_files.h"
#include "harness/dates.h"
#include "harness/file_bytes.h"
#include "harness/key_presses.h"
#include "harness/launcher.h"
#include "harness/pty_session.h"
#include "harness/run_dir.h"
#include "harness/run_texts.h"
#include "rules/rotation/rotation_journal.h"

namespace reriduru::harness {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// One entry of a directory as a sysop would look at it.
struct Entry {
    std::string kind;   // "file", "link", "fifo", "directory", "other"
    std::string bytes;  // a file's content, a link's target
    unsigned owner = 0;
    unsigned group = 0;
    unsigned permissions = 0;
    friend bool operator==(const Entry&, const Entry&) = default;
};
using Entries = std::map<std::string, Entry>;

Entries entriesOf(const fs::path& directory) {
    Entries entries;
    for (const auto& item : fs::directory_iterator(directory)) {
        struct stat status {};
        if (::lstat(item.path().c_str(), &status) != 0) continue;
        Entry entry;
        entry.owner = status.st_uid;
        entry.group = status.st_gid;
        entry.permissions = status.st_mode & 07777;
        if (S_ISREG(status.st_mode)) {
            entry.kind = "file";
            entry.bytes = readFileIfAny(item.path()).value_or("");
        } else if (S_ISLNK(status.st_mode)) {
            entry.kind = "link";
            entry.bytes = fs::read_symlink(item.path()).string();
            entry.permissions = 0;
        } else if (S_ISFIFO(status.st_mode)) {
            entry.kind = "fifo";
        } else if (S_ISDIR(status.st_mode)) {
            entry.kind = "directory";
        } else {
            entry.kind = "other";
        }
        entries[item.path().filename().string()] = entry;
    }
    return entries;
}

std::string describe(const Entries& entries) {
    std::ostringstream out;
    for (const auto& [name, entry] : entries) {
        out << name << ": " << entry.kind << " " << entry.owner << ":" << entry.group << " "
            << std::oct << entry.permissions << std::dec << " "
            << (entry.kind == "file" ? std::to_string(entry.bytes.size()) + " bytes" : entry.bytes)
            << "\n";
    }
    return out.str();
}

// The entries with the lock file that a run leaves once it has taken the lock: empty, the
// directory owner's (the run's user in the tests), in the directory's group, with the bits 0600.
Entries withLockEntry(Entries entries, const fs::path& directory) {
    struct stat status {};
    EXPECT_EQ(::stat(directory.c_str(), &status), 0);
    entries.emplace("RERIDURU.LCK", Entry{"file", "", status.st_uid, status.st_gid, 0600});
    return entries;
}

// A league whose first game, abandoned long ago by BOB RAY, is removed on any day; with
// `inProgress` more games of today after it, the sweep pauses a second on each of them.
struct League {
    int inProgress = 0;

    std::string config() const { return configText("7", "30"); }
    std::string players() const {
        return playerFileText("KRV LEAGUE", {{"ANN LEE", "10", "15", "5", "1500", "A"},
                                             {"BOB RAY", "8", "12", "3", "1480", "B"},
                                             {"CAL OX", "3", "5", "2", "1400", "C"}});
    }
    std::string index() const {
        std::map<int, std::string> games = {{1, gameLine("ANN LEE", "BOB RAY", "B", "01-15-2000")}};
        for (int slot = 2; slot <= inProgress + 1; ++slot) {
            games[slot] = gameLine("CAL OX", "ANN LEE", "A", todayGameDate());
        }
        return gameIndexText(games);
    }
    void writeInto(const RunDir& dir) const {
        dir.write("RERIDURU.CFG", config());
        dir.write("player.bgn", players());
        dir.write("drim.idx", index());
    }
};

bool completed(const std::string& output) {
    return endsWithTheClosing(output);
}

// The run with its standard output piped and keys pressed until it ends, so that its pauses
// are short. A run that ends with its closing lines exits with 0, one that ends through the
// error stop with `failedStatus`.
std::string runWithKeys(const fs::path& directory, const std::string& program = {},
                        const std::vector<std::string>& arguments = {}, int failedStatus = 1) {
    SessionOptions options;
    options.directory = directory;
    options.output = StandardOutput::Pipe;
    if (!program.empty()) {
        options.program = program;
        options.arguments = arguments;
    }
    PtySession session(options);
    session.waitForRawMode();
    const std::optional<ExitStatus> status = pressKeysUntilExit(session);
    std::string output = session.outputBytes();
    EXPECT_EQ(status, ExitStatus::exited(completed(output) ? 0 : failedStatus))
        << session.describe();
    return output;
}

// What the league holds after one whole run of its own, nothing else around it.
Entries afterARunAlone(const League& league) {
    RunDir dir;
    league.writeInto(dir);
    const std::string output = runWithKeys(dir.path());
    EXPECT_TRUE(completed(output)) << visibleBytes(output);
    const Entries after = entriesOf(dir.path());
    EXPECT_EQ(after.at("PLAYER.BKU").bytes, league.players());
    EXPECT_EQ(after.at("DRIM.BKU").bytes, league.index());
    EXPECT_NE(after.at("player.bgn").bytes, league.players());
    return after;
}

bool isRoot() {
    return ::geteuid() == 0;
}

// ---- One run at a time ----

TEST(LiveDirectoryProgram, ASecondRunWhileTheFirstHoldsTheDirectoryIsRefusedAndChangesNothing) {
    const League league{5};
    const Entries alone = afterARunAlone(league);
    RunDir dir;
    league.writeInto(dir);
    const Entries before = entriesOf(dir.path());

    SessionOptions options;
    options.directory = dir.path();
    PtySession first(options);
    // The first run is pausing on a game slot: it holds the directory.
    ASSERT_TRUE(first.waitForText("Game still in progress")) << first.describe();

    SessionOptions secondOptions;
    secondOptions.directory = dir.path();
    secondOptions.output = StandardOutput::Pipe;
    secondOptions.input = StandardInput::Null;
    const Clock::time_point started = Clock::now();
    const RunResult second = runToEnd(secondOptions);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);

    EXPECT_EQ(second.status, ExitStatus::exited(75));
    EXPECT_EQ(errorMessage(second.output), "Permission denied") << visibleBytes(second.output);
    EXPECT_EQ(second.output.find("Analyzing"), std::string::npos);
    EXPECT_EQ(entriesOf(dir.path()), withLockEntry(before, dir.path()))
        << describe(entriesOf(dir.path()));
    // The first run was still under way when the second one ended.
    EXPECT_TRUE(first.stillRunningAfter(std::chrono::milliseconds(0)))
        << "the second run took " << took.count() << " ms";

    EXPECT_EQ(pressKeysUntilExit(first), ExitStatus::exited(0));
    EXPECT_TRUE(first.screen().find(kClosingSecond).has_value()) << first.describe();
    const Entries after = entriesOf(dir.path());
    EXPECT_EQ(after, alone) << describe(after);

    // The lock went with the first run: a third run works as usual.
    const std::string third = runWithKeys(dir.path());
    EXPECT_TRUE(completed(third)) << visibleBytes(third);
}

// ---- The game writes during the run ----

// The modification time of a file, to the nanosecond.
struct timespec modifiedTime(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0);
    return status.st_mtim;
}

void setModifiedTime(const fs::path& path, const struct timespec& time) {
    const struct timespec times[2] = {time, time};
    EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Overwrites bytes of the file where they stand: the same file, of the same size.
void rewriteInPlace(const fs::path& path, std::size_t offset, std::string_view bytes) {
    const int descriptor = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(descriptor, 0);
    EXPECT_EQ(::pwrite(descriptor, bytes.data(), bytes.size(), static_cast<off_t>(offset)),
              static_cast<ssize_t>(bytes.size()));
    ::close(descriptor);
}

std::string replacedAt(std::string text, std::size_t offset, std::string_view bytes) {
    return text.replace(offset, bytes.size(), bytes);
}

// The game writes to player.bgn or drim.idx while the run pauses on a slot. Each row is one real
// change that the game could make while the run goes on, and each row differs from the file the
// run read in one thing alone that the run looks at: the content (by its size), the time of its
// last change, or that time's nanoseconds. The players are read in place, so the pages past the
// new end of a file cut short read as zero bytes instead of ending the run with a bus error.
// Either way the run ends with the change before it writes a new file.
TEST(LiveDirectoryProgram, ALiveFileChangedWhileTheRunGoesOnEndsItBeforeAnyFileIsWritten) {
    const League league{3};
    const std::string added = "DAN FOX, 0, 0, 0, 1500, D\r\n";
    std::string longPlayers = league.players();
    for (int player = 1; player <= 5; ++player) {
        longPlayers += "ZED " + std::to_string(player) + ", 0, 0, 0, 1500, " +
                       std::string(20000, 'x') + "\r\n";
    }
    // BOB RAY's losses, 3, become 4 in place: a file of the same size.
    const std::size_t losses = league.players().find("12, 3,") + 4;
    // The first game's state, B, becomes W: the index keeps its size.
    const std::size_t state = league.index().find(", B,") + 2;
    const struct {
        const char* label;
        const char* name;     // the file changed
        std::string initial;  // its content as the run starts
        std::function<void(const fs::path& path)> change;
        std::string changed;  // its content once changed
    } rows[] = {
        {"a player added", "player.bgn", league.players(),
         [&](const fs::path& path) {
             std::ofstream(path, std::ios::binary | std::ios::app) << added;
         },
         league.players() + added},
        {"the file cut short", "player.bgn", longPlayers,
         [](const fs::path& path) { fs::resize_file(path, 100); }, longPlayers.substr(0, 100)},
        {"a loss credited in place: same file, same size, a later time", "player.bgn",
         league.players(), [&](const fs::path& path) { rewriteInPlace(path, losses, "4"); },
         replacedAt(league.players(), losses, "4")},
        {"a move recorded in place: same file, same size, a later time", "drim.idx", league.index(),
         [&](const fs::path& path) { rewriteInPlace(path, state, "W"); },
         replacedAt(league.index(), state, "W")},
        {"a player added and the time set back: only the size differs", "player.bgn",
         league.players(),
         [&](const fs::path& path) {
             const struct timespec before = modifiedTime(path);
             std::ofstream(path, std::ios::binary | std::ios::app) << added;
             setModifiedTime(path, before);
         },
         league.players() + added},
        {"a second write within the same second: only the nanoseconds differ", "drim.idx",
         league.index(),
         [&](const fs::path& path) {
             struct timespec time = modifiedTime(path);
             rewriteInPlace(path, state, "W");
             time.tv_nsec = time.tv_nsec == 0 ? 1 : time.tv_nsec - 1;
             setModifiedTime(path, time);
         },
         replacedAt(league.index(), state, "W")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        RunDir dir;
        league.writeInto(dir);
        dir.write(row.name, row.initial);
        const Entries before = entriesOf(dir.path());
        SessionOptions options;
        options.directory = dir.path();
        options.output = StandardOutput::Pipe;
        PtySession session(options);
        ASSERT_TRUE(session.waitForOutput(sweepShown)) << session.describe();
        row.change(dir.pathOf(row.name));
        EXPECT_EQ(pressKeysUntilExit(session), ExitStatus::exited(1));

        const std::string output = session.outputBytes();
        EXPECT_EQ(errorMessage(output), std::string(row.name) + " changed during the run")
            << visibleBytes(output);
        // Nothing written, renamed or reserved: the league as the game left it.
        Entries expected = withLockEntry(before, dir.path());
        expected.at(row.name).bytes = row.changed;
        EXPECT_EQ(entriesOf(dir.path()), expected) << describe(entriesOf(dir.path()));
    }
}

// ---- Links, special files and twins where the run writes ----

struct PlantRow {
    const char* label;
    std::function<void(const RunDir& dir, const RunDir& elsewhere)> plant;
    std::optional<std::string> message;  // none: the run completes
};

TEST(LiveDirectoryProgram, PlantedLinksSpecialFilesAndTwinsEndTheRunBeforeAnyChange) {
    if (!isRoot()) GTEST_SKIP() << "the planted links are a danger to a run as root";
    const League league;
    const auto link = [](const fs::path& target, const fs::path& name) {
        fs::create_symlink(target, name);
    };
    const PlantRow rows[] = {
        {"a link to a root-only file as the player backup",
         [&](const RunDir& dir, const RunDir& elsewhere) {
             link(elsewhere.pathOf("secret"), dir.pathOf("PLAYER.BKU"));
         },
         "PLAYER.BKU is a symbolic link"},
        {"a link to a root-only file as the game index backup",
         [&](const RunDir& dir, const RunDir& elsewhere) {
             link(elsewhere.pathOf("secret"), dir.pathOf("drim.bku"));
         },
         "drim.bku is a symbolic link"},
        {"a dangling link as the new player file",
         [&](const RunDir& dir, const RunDir& elsewhere) {
             link(elsewhere.pathOf("made"), dir.pathOf("Player.bbu"));
         },
         "Player.bbu is a symbolic link"},
        {"a dangling link as the new game index",
         [&](const RunDir& dir, const RunDir& elsewhere) {
             link(elsewhere.pathOf("made"), dir.pathOf("DRIM.IBU"));
         },
         "DRIM.IBU is a symbolic link"},
        {"the live player file is a link",
         [&](const RunDir& dir, const RunDir& elsewhere) {
             fs::rename(dir.pathOf("player.bgn"), elsewhere.pathOf("players"));
             link(elsewhere.pathOf("players"), dir.pathOf("player.bgn"));
         },
         "player.bgn is a symbolic link"},
        {"a FIFO as the player backup",
         [](const RunDir& dir, const RunDir&) {
             ASSERT_EQ(::mkfifo(dir.pathOf("player.bku").c_str(), 0644), 0);
         },
         "player.bku is not a regular file"},
        {"the game index is a FIFO",
         [](const RunDir& dir, const RunDir&) {
             fs::remove(dir.pathOf("drim.idx"));
             ASSERT_EQ(::mkfifo(dir.pathOf("drim.idx").c_str(), 0644), 0);
         },
         "Path/File access error"},
        {"the game index is a link to /dev/zero",
         [&](const RunDir& dir, const RunDir&) {
             fs::remove(dir.pathOf("drim.idx"));
             link("/dev/zero", dir.pathOf("drim.idx"));
         },
         "drim.idx is a symbolic link"},
        {"the player file beside a twin",
         [](const RunDir& dir, const RunDir&) { dir.write("PLAYER.BGN", "KRV LEAGUE\r\n"); },
         "PLAYER.BGN and player.bgn differ only in letter case"},
        {"twins of the game index backup",
         [](const RunDir& dir, const RunDir&) {
             dir.write("drim.bku", "one\r\n");
             dir.write("DRIM.BKU", "two\r\n");
         },
         "DRIM.BKU and drim.bku differ only in letter case"},
        {"the configuration through a link",
         [&](const RunDir& dir, const RunDir& elsewhere) {
             fs::rename(dir.pathOf("RERIDURU.CFG"), elsewhere.pathOf("limits"));
             link(elsewhere.pathOf("limits"), dir.pathOf("RERIDURU.CFG"));
         },
         "RERIDURU.CFG is a symbolic link"},
    };
    for (const PlantRow& row : rows) {
        SCOPED_TRACE(row.label);
        RunDir dir;
        RunDir elsewhere;
        league.writeInto(dir);
        elsewhere.write("secret", "root only\n");
        ::chmod(elsewhere.pathOf("secret").c_str(), 0600);
        row.plant(dir, elsewhere);
        const Entries before = entriesOf(dir.path());
        const Entries elsewhereBefore = entriesOf(elsewhere.path());

        const std::string output = runWithKeys(dir.path());

        EXPECT_EQ(entriesOf(elsewhere.path()), elsewhereBefore)
            << describe(entriesOf(elsewhere.path()));
        if (row.message) {
            EXPECT_EQ(errorMessage(output), *row.message) << visibleBytes(output);
            EXPECT_EQ(entriesOf(dir.path()), withLockEntry(before, dir.path()))
                << describe(entriesOf(dir.path()));
        } else {
            EXPECT_TRUE(completed(output)) << visibleBytes(output);
            EXPECT_EQ(entriesOf(dir.path()).at("PLAYER.BKU").bytes, league.players());
        }
    }
}

// A run that rewrites nothing does not look for twins or links.
TEST(LiveDirectoryProgram, TwinsAndLinksDoNotStopARunThatRewritesNothing) {
    RunDir dir;
    dir.write("RERIDURU.CFG", configText("7", "30"));
    dir.write("player.bgn", League().players());
    dir.write("drim.idx",
              gameIndexText({{1, gameLine("CAL OX", "ANN LEE", "A", todayGameDate())}}));
    dir.write("DRIM.BKU", "one\r\n");
    dir.write("drim.bku", "two\r\n");
    fs::create_symlink("nowhere", dir.pathOf("PLAYER.BKU"));
    const Entries before = entriesOf(dir.path());
    const std::string output = runWithKeys(dir.path());
    EXPECT_TRUE(completed(output)) << visibleBytes(output);
    EXPECT_NE(output.find("No updates required.."), std::string::npos);
    EXPECT_EQ(entriesOf(dir.path()), withLockEntry(before, dir.path()));
}

// ---- Owner and bits ----

struct OwnerRow {
    const char* label;
    unsigned owner, group, bits, directoryBits;  // the league's files and directory
    std::vector<std::string> runAs;              // setpriv arguments; empty: as root
    unsigned newOwner, newGroup, newBits;        // of PLAYER.BGN and DRIM.IDX afterwards
};

TEST(LiveDirectoryProgram, TheNewFilesKeepTheOwnerGroupAndBitsOfTheLeague) {
    if (!isRoot()) GTEST_SKIP() << "a league of another user needs root";
    const std::optional<fs::path> setpriv = programOnPath("setpriv");
    const League league;
    const OwnerRow rows[] = {
        {"root over a league of the game's user", 65534, 65534, 0640, 0750, {}, 65534, 65534, 0640},
        {"root over a private league", 65534, 65534, 0600, 0700, {}, 65534, 65534, 0600},
        // A data file has no use for the set-user, set-group and sticky bits, and a run that
        // may be root's never creates a file that has them: the new files go without.
        {"the set-group bit of the league's files is not kept",
         65534,
         65534,
         02664,
         0775,
         {},
         65534,
         65534,
         0664},
        {"nor the set-user and sticky bits", 65534, 65534, 05664, 0775, {}, 65534, 65534, 0664},
        {"the league's own user, in the league's group",
         65534,
         100,
         0660,
         0770,
         {"--reuid=65534", "--regid=65534", "--groups=100"},
         65534,
         100,
         0660},
    };
    for (const OwnerRow& row : rows) {
        SCOPED_TRACE(row.label);
        if (!row.runAs.empty() && !setpriv) {
            ADD_FAILURE() << "setpriv is not installed";
            continue;
        }
        RunDir dir;
        league.writeInto(dir);
        for (const auto& item : fs::directory_iterator(dir.path())) {
            ASSERT_EQ(::chown(item.path().c_str(), row.owner, row.group), 0);
            ASSERT_EQ(::chmod(item.path().c_str(), row.bits), 0);
        }
        ASSERT_EQ(::chown(dir.path().c_str(), row.owner, row.group), 0);
        ASSERT_EQ(::chmod(dir.path().c_str(), row.directoryBits), 0);
        const Entries before = entriesOf(dir.path());

        std::vector<std::string> arguments = row.runAs;
        if (!arguments.empty()) arguments.push_back(defaultProgram().string());
        const std::string output = runWithKeys(
            dir.path(), arguments.empty() ? std::string() : setpriv->string(), arguments);

        ASSERT_TRUE(completed(output)) << visibleBytes(output);
        const Entries after = entriesOf(dir.path());
        for (const char* name : {"player.bgn", "drim.idx"}) {
            SCOPED_TRACE(name);
            ASSERT_EQ(after.count(name), 1u) << describe(after);
            const Entry& entry = after.at(name);
            EXPECT_EQ(entry.owner, row.newOwner);
            EXPECT_EQ(entry.group, row.newGroup);
            EXPECT_EQ(entry.permissions, row.newBits) << std::oct << entry.permissions;
        }
        // The backups are the files as they were, owner and bits included.
        Entry previousPlayers = before.at("player.bgn");
        Entry previousIndex = before.at("drim.idx");
        EXPECT_EQ(after.at("PLAYER.BKU"), previousPlayers);
        EXPECT_EQ(after.at("DRIM.BKU"), previousIndex);
        EXPECT_EQ(after.at("RERIDURU.CFG"), before.at("RERIDURU.CFG"));
    }
}

// ---- Leagues as game servers lay them out ----

// A user of the user database by name: its user and primary group.
struct KnownUser {
    unsigned user = 0;
    unsigned group = 0;
};

std::optional<KnownUser> knownUser(const std::string& name) {
    std::ifstream passwd("/etc/passwd");
    for (std::string line; std::getline(passwd, line);) {
        std::istringstream fields(line);
        std::string field[4];
        for (auto& one : field) std::getline(fields, one, ':');
        if (field[0] == name) {
            return KnownUser{static_cast<unsigned>(std::stoul(field[2])),
                             static_cast<unsigned>(std::stoul(field[3]))};
        }
    }
    return std::nullopt;
}

// What a layout leaves: each file's owner, group and bits, or the run's refusal.
// The groups a login of the user would have: its groups in the user database, sorted as the
// kernel keeps them, or its primary group alone when it has no entry.
std::vector<gid_t> loginGroupsOf(uid_t user, gid_t primary) {
    std::vector<gid_t> groups{primary};
    if (const passwd* entry = ::getpwuid(user)) {
        int count = 64;
        groups.resize(static_cast<std::size_t>(count));
        if (::getgrouplist(entry->pw_name, primary, groups.data(), &count) < 0) {
            groups.resize(static_cast<std::size_t>(count));
            ::getgrouplist(entry->pw_name, primary, groups.data(), &count);
        }
        groups.resize(static_cast<std::size_t>(count));
    }
    std::sort(groups.begin(), groups.end());
    groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
    return groups;
}

// Who a run as that user is, as its error lines name it: "games in groups games", its primary
// group first, then the others a login of it has.
std::string loginIdentityText(const std::string& name) {
    const passwd* entry = ::getpwnam(name.c_str());
    if (entry == nullptr) return name;
    const auto groupName = [](gid_t group) {
        const struct group* found = ::getgrgid(group);
        return found != nullptr ? std::string(found->gr_name) : std::to_string(group);
    };
    std::string text = name + " in groups " + groupName(entry->pw_gid);
    for (const gid_t group : loginGroupsOf(entry->pw_uid, entry->pw_gid)) {
        if (group != entry->pw_gid) text += ", " + groupName(group);
    }
    return text;
}

struct LayoutRow {
    const char* label;
    // Lays the league out in `dir`, given the game's user and another user.
    std::function<void(const RunDir& dir, const KnownUser& game, const KnownUser& other)> layOut;
    // The refusal on standard error after "reriduru: <dir>/"; empty: the run completes.
    std::string refusal;
};

void setOwnerAndBits(const fs::path& path, const KnownUser& owner, unsigned bits) {
    ASSERT_EQ(::chown(path.c_str(), owner.user, owner.group), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), bits), 0) << path;
}

void allowByAccessList(const fs::path& directory, unsigned user) {
    const std::optional<fs::path> setfacl = programOnPath("setfacl");
    ASSERT_TRUE(setfacl) << "setfacl is not installed";
    const std::string command =
        setfacl->string() + " -m u:" + std::to_string(user) + ":rwx " + directory.string();
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

TEST(LiveDirectoryProgram, EachLayoutKeepsTheOwnerGroupAndBitsOfTheFilesOrStopsBeforeAnyWrite) {
    if (!isRoot()) GTEST_SKIP() << "leagues of other users need root";
    // The game's user and another one, as any Debian system has them.
    const std::optional<KnownUser> games = knownUser("games");
    const std::optional<KnownUser> daemon = knownUser("daemon");
    ASSERT_TRUE(games && daemon);
    const KnownUser root{0, 0};
    const auto files = [](const RunDir& dir, const KnownUser& owner, unsigned bits) {
        for (const char* name : {"RERIDURU.CFG", "player.bgn", "drim.idx"}) {
            setOwnerAndBits(dir.pathOf(name), owner, bits);
        }
    };
    const LayoutRow rows[] = {
        {"the owner's directory",
         [&](const RunDir& dir, const KnownUser& game, const KnownUser&) {
             setOwnerAndBits(dir.path(), game, 0755);
             files(dir, game, 0644);
         },
         ""},
        {"root's directory with an access list for the game's user",
         [&](const RunDir& dir, const KnownUser& game, const KnownUser&) {
             setOwnerAndBits(dir.path(), root, 0755);
             allowByAccessList(dir.path(), game.user);
             files(dir, game, 0644);
         },
         ""},
        {"another user's directory with an access list, files for the group",
         [&](const RunDir& dir, const KnownUser& game, const KnownUser& other) {
             setOwnerAndBits(dir.path(), other, 0755);
             allowByAccessList(dir.path(), game.user);
             files(dir, game, 0660);
         },
         ""},
        {"two files of different owners",
         [&](const RunDir& dir, const KnownUser& game, const KnownUser& other) {
             setOwnerAndBits(dir.path(), root, 0755);
             allowByAccessList(dir.path(), game.user);
             allowByAccessList(dir.path(), other.user);
             files(dir, game, 0644);
             setOwnerAndBits(dir.pathOf("drim.idx"), other, 0644);
         },
         "drim.idx: belongs to daemon, player.bgn to games: the run (root in groups root"},
        {"an owner who may not create files there",
         [&](const RunDir& dir, const KnownUser& game, const KnownUser&) {
             setOwnerAndBits(dir.path(), root, 0755);
             files(dir, game, 0644);
         },
         "player.bgn: belongs to games: the run (" + loginIdentityText("games") +
             ") may not create files in this directory: Permission denied\n"},
        {"a configuration the files' owner may not read",
         [&](const RunDir& dir, const KnownUser& game, const KnownUser&) {
             setOwnerAndBits(dir.path(), game, 0755);
             files(dir, game, 0644);
             setOwnerAndBits(dir.pathOf("RERIDURU.CFG"), root, 0600);
         },
         "RERIDURU.CFG: Permission denied to " + loginIdentityText("games") +
             " (Path/File access error)\n"},
    };
    const League league;
    for (const LayoutRow& row : rows) {
        SCOPED_TRACE(row.label);
        RunDir dir;
        league.writeInto(dir);
        row.layOut(dir, *games, *daemon);
        const Entries before = entriesOf(dir.path());
        RunDir streams;
        SessionOptions options;
        options.directory = dir.path();
        options.output = StandardOutput::Pipe;
        options.input = StandardInput::Null;
        options.controllingTerminal = false;
        options.errorFile = streams.pathOf("stderr");
        PtySession session(options);
        const std::optional<ExitStatus> status = session.waitForExit();
        const std::string errors = readFile(*options.errorFile);
        const Entries after = entriesOf(dir.path());
        if (row.refusal.empty()) {
            EXPECT_EQ(status, ExitStatus::exited(0)) << errors;
            EXPECT_EQ(errors, "");
            // Every file the run wrote has the owner, group and bits of the one it replaced.
            const std::pair<const char*, const char*> replaced[] = {{"player.bgn", "player.bgn"},
                                                                    {"drim.idx", "drim.idx"},
                                                                    {"PLAYER.BKU", "player.bgn"},
                                                                    {"DRIM.BKU", "drim.idx"}};
            for (const auto& [now, was] : replaced) {
                SCOPED_TRACE(now);
                ASSERT_EQ(after.count(now), 1u) << describe(after);
                EXPECT_EQ(after.at(now).owner, before.at(was).owner);
                EXPECT_EQ(after.at(now).group, before.at(was).group);
                EXPECT_EQ(after.at(now).permissions, before.at(was).permissions)
                    << std::oct << after.at(now).permissions;
            }
            EXPECT_EQ(after.at("RERIDURU.LCK").owner, games->user);
            continue;
        }
        EXPECT_EQ(status, ExitStatus::exited(1));
        EXPECT_TRUE(errors.starts_with("reriduru: " + dir.path().string() + "/" + row.refusal))
            << errors;
        // Nothing written; at most the lock file made.
        Entries unchanged = after;
        unchanged.erase("RERIDURU.LCK");
        EXPECT_EQ(unchanged, before) << describe(after);
    }
}

// ---- Root in a league of another user ----

// The lines of /proc/PID/status that tell whom a process runs as.
std::string identityOf(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string identity;
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("Uid:") || line.starts_with("Gid:") || line.starts_with("Groups:") ||
            line.starts_with("CapEff:") || line.starts_with("CapPrm:")) {
            // (Some kernels end an empty list of groups with a blank.)
            while (line.ends_with(' ')) line.pop_back();
            identity += line + "\n";
        }
    }
    return identity;
}

// The Groups line a login of the user would have, as /proc/PID/status shows it.
std::string groupsLineOf(uid_t user, gid_t primary) {
    std::string line = "Groups:\t";
    const std::vector<gid_t> groups = loginGroupsOf(user, primary);
    for (std::size_t i = 0; i < groups.size(); ++i) {
        line += (i == 0 ? "" : " ") + std::to_string(groups[i]);
    }
    return line + "\n";
}

// A league of the game's user (65534) in a directory of its own, written by root.
void giveTheLeagueTo(const RunDir& dir, unsigned user, unsigned group) {
    for (const auto& item : fs::directory_iterator(dir.path())) {
        ASSERT_EQ(::lchown(item.path().c_str(), user, group), 0);
    }
    ASSERT_EQ(::chown(dir.path().c_str(), user, group), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0750), 0);
}

TEST(LiveDirectoryProgram, RootRunsAsTheOwnerOfTheLeagueAndRootOnlyInADirectoryOfRoot) {
    if (!isRoot()) GTEST_SKIP() << "a league of another user needs root";
    const League league{2};
    const struct {
        const char* label;
        unsigned owner, group;  // of the directory and the league's files
        std::string identity;   // the lines of the run's status
    } rows[] = {
        // nobody's groups are those its entry in the user database gives it, as at a login.
        {"a league of the game's user", 65534, 65534,
         "Uid:\t65534\t65534\t65534\t65534\nGid:\t65534\t65534\t65534\t65534\n" +
             groupsLineOf(65534, 65534) + "CapPrm:\t0000000000000000\nCapEff:\t0000000000000000\n"},
        {"a league of root", 0, 0, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        RunDir dir;
        league.writeInto(dir);
        giveTheLeagueTo(dir, row.owner, row.group);
        SessionOptions options;
        options.directory = dir.path();
        options.output = StandardOutput::Pipe;
        PtySession session(options);
        ASSERT_TRUE(session.waitForOutput(sweepShown)) << session.describe();
        const std::string identity = identityOf(session.pid());
        EXPECT_EQ(pressKeysUntilExit(session), ExitStatus::exited(0));
        EXPECT_TRUE(completed(session.outputBytes())) << visibleBytes(session.outputBytes());
        if (row.owner != 0) {
            EXPECT_EQ(identity, row.identity);
        } else {
            EXPECT_TRUE(identity.starts_with("Uid:\t0\t0\t0\t0\n")) << identity;
        }
        // The files the run made are the owner's by themselves: the lock file, which nothing
        // gives an owner, as well as the new league files.
        const Entries after = entriesOf(dir.path());
        for (const char* name : {"RERIDURU.LCK", "player.bgn", "drim.idx"}) {
            SCOPED_TRACE(name);
            ASSERT_EQ(after.count(name), 1u) << describe(after);
            EXPECT_EQ(after.at(name).owner, row.owner);
            EXPECT_EQ(after.at(name).group, row.group);
        }
        EXPECT_EQ(after.at("RERIDURU.LCK").permissions, 0600u);
    }
}

TEST(LiveDirectoryProgram, ARootWhoMayNotChangeUserStopsBeforeItOpensAnyFile) {
    if (!isRoot()) GTEST_SKIP() << "a league of another user needs root";
    const std::optional<fs::path> setpriv = programOnPath("setpriv");
    if (!setpriv) GTEST_SKIP() << "setpriv is not installed";
    const League league;
    RunDir dir;
    league.writeInto(dir);
    giveTheLeagueTo(dir, 65534, 65534);
    const Entries before = entriesOf(dir.path());
    const std::string output = runWithKeys(
        dir.path(), setpriv->string(),
        {"--inh-caps=-all", "--bounding-set=-setuid,-setgid", defaultProgram().string()});
    EXPECT_EQ(errorMessage(output), "Cannot run as the owner of the league's files")
        << visibleBytes(output);
    EXPECT_EQ(output.find("Analyzing"), std::string::npos);
    // Not even the lock file was made.
    EXPECT_EQ(entriesOf(dir.path()), before) << describe(entriesOf(dir.path()));
}

TEST(LiveDirectoryProgram, LinksToFilesOfRootAreNeverReadAndADeviceNeverOpened) {
    if (!isRoot()) GTEST_SKIP() << "a file only root may read needs root";
    const League league;
    RunDir elsewhere;
    std::string secret;
    for (int line = 1; line <= 120; ++line) {
        secret += "SECRET" + std::to_string(line) + ", ROOT ONLY, B, 01-15-2000\r\n";
    }
    elsewhere.write("secret", secret);
    ASSERT_EQ(::chmod(elsewhere.pathOf("secret").c_str(), 0600), 0);
    const std::optional<fs::path> strace = programOnPath("strace");
    const struct {
        const char* label;
        const char* name;    // the league's file made a link
        std::string target;  // what it points to
        unsigned owner;      // of the league
    } rows[] = {
        {"the game index, root's run in a league of the game's user", "drim.idx",
         elsewhere.pathOf("secret").string(), 65534},
        {"the game index, in a league of root", "drim.idx", elsewhere.pathOf("secret").string(), 0},
        {"the player file, a link to a root-only file", "player.bgn",
         elsewhere.pathOf("secret").string(), 65534},
        {"the player file, a link to /dev/ptmx", "player.bgn", "/dev/ptmx", 65534},
        {"the player file, a link to /dev/ptmx in a league of root", "player.bgn", "/dev/ptmx", 0},
        {"the configuration, a link to a root-only file in a league of root", "RERIDURU.CFG",
         elsewhere.pathOf("secret").string(), 0},
        {"the configuration, a link to /dev/ptmx in a league of root", "RERIDURU.CFG", "/dev/ptmx",
         0},
        {"the lock file, a link to /dev/ptmx in a league of root", "RERIDURU.LCK", "/dev/ptmx", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        RunDir dir;
        league.writeInto(dir);
        fs::remove(dir.pathOf(row.name));
        fs::create_symlink(row.target, dir.pathOf(row.name));
        giveTheLeagueTo(dir, row.owner, row.owner);
        const Entries before = entriesOf(dir.path());
        const fs::path trace = elsewhere.pathOf("trace");
        const std::string output =
            strace ? runWithKeys(dir.path(), strace->string(),
                                 {"-f", "-qq", "-o", trace.string(), "-e", "trace=open,openat",
                                  defaultProgram().string()})
                   : runWithKeys(dir.path());
        EXPECT_EQ(errorMessage(output), std::string(row.name) + " is a symbolic link")
            << visibleBytes(output);
        EXPECT_EQ(output.find("SECRET"), std::string::npos) << visibleBytes(output);
        EXPECT_EQ(entriesOf(dir.path()), withLockEntry(before, dir.path()))
            << describe(entriesOf(dir.path()));
        if (strace) {
            // Neither the link nor what it points to was ever opened as a file: the link only
            // as a path, to be told apart.
            const std::string calls = readFileIfAny(trace).value_or("");
            EXPECT_NE(calls.find("RERIDURU.LCK"), std::string::npos) << calls;
            std::istringstream lines(calls);
            for (std::string line; std::getline(lines, line);) {
                if (line.find("\"" + std::string(row.name) + "\"") == std::string::npos) continue;
                EXPECT_NE(line.find("O_PATH"), std::string::npos) << line;
            }
            EXPECT_EQ(calls.find(row.target), std::string::npos) << calls;
        }
    }
}

// ---- The lock ----

// Takes flock(LOCK_EX) on `path` for as long as it lives, as another program would.
class HeldLock {
  public:
    // Close-on-exec: a run started meanwhile must not hold the lock through an inherited copy.
    explicit HeldLock(const fs::path& path)
        : descriptor_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        EXPECT_GE(descriptor_, 0) << path;
        EXPECT_EQ(::flock(descriptor_, LOCK_EX | LOCK_NB), 0) << path;
    }
    ~HeldLock() { ::close(descriptor_); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

  private:
    int descriptor_;
};

TEST(LiveDirectoryProgram, ALockOnTheDirectoryKeepsNoRunOutAndALockOnTheLockFileDoes) {
    const League league;
    const Entries alone = afterARunAlone(league);
    {
        SCOPED_TRACE("the directory locked, as any user who may read it can");
        RunDir dir;
        league.writeInto(dir);
        const HeldLock held(dir.path());
        const std::string output = runWithKeys(dir.path());
        EXPECT_TRUE(completed(output)) << visibleBytes(output);
        EXPECT_EQ(entriesOf(dir.path()), alone) << describe(entriesOf(dir.path()));
    }
    {
        SCOPED_TRACE("the lock file held");
        RunDir dir;
        league.writeInto(dir);
        dir.write("RERIDURU.LCK", "");
        ASSERT_EQ(::chmod(dir.pathOf("RERIDURU.LCK").c_str(), 0600), 0);
        const Entries before = entriesOf(dir.path());
        const HeldLock held(dir.pathOf("RERIDURU.LCK"));
        const std::string output = runWithKeys(dir.path(), {}, {}, 75);
        EXPECT_EQ(errorMessage(output), "Permission denied") << visibleBytes(output);
        EXPECT_EQ(entriesOf(dir.path()), before) << describe(entriesOf(dir.path()));
    }
}

// The sessions of a run without a console (no terminal on standard output, no controlling
// terminal, as under a timer or cron) and of a run on a console.
using namespace std::chrono_literals;

SessionOptions withoutAConsole(const fs::path& directory) {
    SessionOptions options;
    options.directory = directory;
    options.output = StandardOutput::Pipe;
    options.input = StandardInput::Null;
    options.controllingTerminal = false;
    return options;
}

TEST(LiveDirectoryProgram, ARunWithoutAConsoleWaitsForAHeldLockAndTakesItWhenItIsLetGo) {
    const League league{3};
    const Entries alone = afterARunAlone(league);
    RunDir dir;
    league.writeInto(dir);
    dir.write("RERIDURU.LCK", "");
    ASSERT_EQ(::chmod(dir.pathOf("RERIDURU.LCK").c_str(), 0600), 0);
    auto held = std::make_unique<HeldLock>(dir.pathOf("RERIDURU.LCK"));

    PtySession session(withoutAConsole(dir.path()));
    // Still waiting while the lock is held (a run that gave up would have ended by now).
    EXPECT_TRUE(session.stillRunningAfter(3s)) << session.describe();
    EXPECT_EQ(session.outputBytes(), "");
    held.reset();

    EXPECT_EQ(session.waitForExit(), ExitStatus::exited(0)) << session.describe();
    EXPECT_TRUE(completed(session.outputBytes())) << visibleBytes(session.outputBytes());
    EXPECT_EQ(entriesOf(dir.path()), alone) << describe(entriesOf(dir.path()));
}

TEST(LiveDirectoryProgram, ARunWithoutAConsoleShowsWhatARunOnAConsoleShowsWithoutPausing) {
    // Three slots in use and the closing pause: about nine seconds of pauses on a console.
    const League league{2};
    RunDir watchedDir;
    league.writeInto(watchedDir);
    const std::string watched = runWithKeys(watchedDir.path());
    ASSERT_TRUE(completed(watched)) << visibleBytes(watched);

    RunDir dir;
    league.writeInto(dir);
    PtySession session(withoutAConsole(dir.path()));
    // No key is pressed: far below the closing pause alone.
    const std::optional<ExitStatus> status = session.waitForExit(3s);
    ASSERT_TRUE(status) << session.describe();
    EXPECT_EQ(*status, ExitStatus::exited(0));
    EXPECT_EQ(session.outputBytes(), watched);
    EXPECT_EQ(entriesOf(dir.path()), entriesOf(watchedDir.path()));
}

// ---- Closed standard streams ----

struct ClosedStreamsRun {
    int status = -1;
    std::set<std::string> standardTargets;  // what descriptors 0, 1 and 2 were seen open on
};

// The program started in `directory` with the descriptors of `closed` closed (the others on
// /dev/null). While it runs, what its descriptors 0, 1 and 2 stand for is looked at every few
// milliseconds.
ClosedStreamsRun runWithClosed(const fs::path& directory, const std::string& closed) {
    const std::string program = defaultProgram().string();
    // Closed on exec: its end tells that the program runs, with the descriptors set.
    int started[2];
    if (::pipe2(started, O_CLOEXEC) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(started[0]);
        // A session of its own, as under cron: no controlling terminal, so no console.
        ::setsid();
        if (::chdir(directory.c_str()) != 0) ::_exit(126);
        const int null = ::open("/dev/null", O_RDWR);
        for (int descriptor = 0; descriptor <= 2; ++descriptor) {
            if (closed.find(static_cast<char>('0' + descriptor)) == std::string::npos) {
                ::dup2(null, descriptor);
            } else {
                ::close(descriptor);
            }
        }
        if (null > 2) ::close(null);
        ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(started[1]);
    char byte = 0;
    while (::read(started[0], &byte, 1) < 0 && errno == EINTR) {
    }
    ::close(started[0]);
    ClosedStreamsRun run;
    const fs::path descriptors = fs::path("/proc") / std::to_string(child) / "fd";
    while (::waitpid(child, &run.status, WNOHANG) == 0) {
        for (const char* descriptor : {"0", "1", "2"}) {
            std::error_code error;
            const fs::path target = fs::read_symlink(descriptors / descriptor, error);
            if (!error) run.standardTargets.insert(target.string());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return run;
}

TEST(LiveDirectoryProgram, WithStandardStreamsClosedNoFileOfTheRunGetsTheirNumbers) {
    const League league{1};
    const Entries alone = afterARunAlone(league);
    const std::vector<std::string> closedSets = {"1", "0", "2", "01", "012"};
    // Every directory is made before the first run starts: a thread that looked into `dirs`
    // while it grew could find its entry moved away.
    std::vector<std::unique_ptr<RunDir>> dirs;
    for (std::size_t i = 0; i < closedSets.size(); ++i) {
        dirs.push_back(std::make_unique<RunDir>());
        league.writeInto(*dirs.back());
    }
    // Each run, without a console, waits for its lock while its descriptors are looked at.
    std::vector<std::unique_ptr<HeldLock>> locks;
    for (const auto& dir : dirs) {
        dir->write("RERIDURU.LCK", "");
        ASSERT_EQ(::chmod(dir->pathOf("RERIDURU.LCK").c_str(), 0600), 0);
        locks.push_back(std::make_unique<HeldLock>(dir->pathOf("RERIDURU.LCK")));
    }
    std::vector<std::thread> runs;
    std::vector<ClosedStreamsRun> results(closedSets.size());
    for (std::size_t i = 0; i < closedSets.size(); ++i) {
        runs.emplace_back([&results, i, directory = dirs[i]->path(), closed = closedSets[i]] {
            results[i] = runWithClosed(directory, closed);
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    locks.clear();
    for (std::thread& run : runs) run.join();
    for (std::size_t i = 0; i < closedSets.size(); ++i) {
        SCOPED_TRACE("closed: " + closedSets[i]);
        const ClosedStreamsRun& result = results[i];
        EXPECT_TRUE(WIFEXITED(result.status) && WEXITSTATUS(result.status) == 0) << result.status;
        // (The loader may open its libraries on them before the program starts.)
        const std::string inDirectory = dirs[i]->path().string() + "/";
        for (const std::string& target : result.standardTargets) {
            EXPECT_FALSE(target.starts_with(inDirectory)) << "a standard stream on " << target;
        }
        EXPECT_TRUE(result.standardTargets.contains("/dev/null"));
        const Entries after = entriesOf(dirs[i]->path());
        EXPECT_EQ(after, alone) << describe(after);
    }
}

// ---- Limits of the process ----

// Under a file-size limit of 0 the first write of the new player file fails (the signal of the
// limit is ignored), and under a limit of its address space a player file too large to be held
// cannot be read: each ends the run through the error stop, the live files as they were.
TEST(LiveDirectoryProgram, LimitsOfFileSizeAndMemoryEndTheRunThroughTheErrorStop) {
    const std::optional<fs::path> prlimit = programOnPath("prlimit");
    if (!prlimit) GTEST_SKIP() << "prlimit is not installed";
    const League league;
    const struct {
        const char* label;
        std::string limit;
        std::uintmax_t playerFileSize;  // 0: the league's own
        std::string message;
    } rows[] = {
        {"no file may grow", "--fsize=0", 0, "Disk full"},
        {"a player file beyond the address space", "--as=" + std::to_string(64 << 20),
         std::uintmax_t{128} << 20, "Out of memory"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        RunDir dir;
        league.writeInto(dir);
        if (row.playerFileSize != 0) fs::resize_file(dir.pathOf("player.bgn"), row.playerFileSize);
        const Entries before = entriesOf(dir.path());
        const std::string output =
            runWithKeys(dir.path(), prlimit->string(), {row.limit, defaultProgram().string()});

        EXPECT_EQ(errorMessage(output), row.message) << visibleBytes(output);
        const Entries after = entriesOf(dir.path());
        EXPECT_EQ(after.at("player.bgn"), before.at("player.bgn"));
        EXPECT_EQ(after.at("drim.idx"), before.at("drim.idx"));
        EXPECT_EQ(after.count("PLAYER.BKU") + after.count("DRIM.BKU"), 0u) << describe(after);
    }
}

// ---- The rename by a link and an unlink, undone ----

// Where renames cannot refuse to replace (renameat2 answers EINVAL) a rename links the new name
// and unlinks the old one; when that unlink fails, the new name is removed again and the run
// ends with the rename's error, the file under its old name alone.
TEST(LiveDirectoryProgram, AFailedUnlinkOfTheFallbackRenameLeavesOnlyTheOldName) {
    const std::optional<fs::path> strace = programOnPath("strace");
    if (!strace) GTEST_SKIP() << "strace is not installed";
    const League league;
    RunDir dir;
    league.writeInto(dir);
    // Only the calls that name player.bgn are traced, and so only they are made to fail: the
    // first rename of the rotation, and the unlink of its old name.
    const std::string output = runWithKeys(
        dir.path(), strace->string(),
        {"-f", "-qq", "-o", "/dev/null", "-P", "player.bgn", "-e",
         "trace=renameat2,link,linkat,unlink,unlinkat", "-e", "inject=renameat2:error=EINVAL", "-e",
         "inject=unlink,unlinkat:error=EIO", defaultProgram().string()});
    if (output.find("ptrace") != std::string::npos) GTEST_SKIP() << "strace cannot trace here";

    EXPECT_EQ(errorMessage(output), "Illegal function call") << visibleBytes(output);
    EXPECT_NE(output.find("Creating BackUp Files.......\r\n"), std::string::npos)
        << visibleBytes(output);
    const Entries after = entriesOf(dir.path());
    EXPECT_EQ(after.count("PLAYER.BKU") + after.count("player.bku"), 0u) << describe(after);
    ASSERT_EQ(after.count("player.bgn"), 1u) << describe(after);
    EXPECT_EQ(after.at("player.bgn").bytes, league.players());
    EXPECT_EQ(after.at("drim.idx").bytes, league.index());
    EXPECT_EQ(after.count("PLAYER.BBU") + after.count("DRIM.IBU"), 2u) << describe(after);
}

// The directory is synced five times by a removing run: the new files' entries, the journal's,
// the swaps and renames, the record of the run, the journal's removal. An error of any one of them
// ends the run through the error stop, and the journal stands until the renames are on stable
// storage: the next run completes the rotation, or does the whole job when it never began.
TEST(LiveDirectoryProgram, AFailedSyncOfTheDirectoryStopsTheRunWithTheJournalKept) {
    const std::optional<fs::path> strace = programOnPath("strace");
    if (!strace) GTEST_SKIP() << "strace is not installed";
    const League league;
    const Entries alone = afterARunAlone(league);
    const struct {
        int sync;
        const char* journal;  // "reserved", "whole" or "none"
        bool swapped;         // the new files live
    } rows[] = {
        {1, "reserved", false}, {2, "whole", false},
        {3, "whole", true},  // the renames are not on stable storage: the journal stays
        {4, "whole", true},  // nor the record of the run
        {5, "none", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("the directory's sync #" + std::to_string(row.sync) + " fails");
        RunDir dir;
        league.writeInto(dir);
        const std::string when = "inject=fsync:error=EIO:when=" + std::to_string(row.sync);
        const std::string output =
            runWithKeys(dir.path(), strace->string(),
                        {"-f", "-qq", "-o", "/dev/null", "-P", fs::canonical(dir.path()).string(),
                         "-e", "trace=fsync", "-e", when, defaultProgram().string()});
        if (output.find("ptrace") != std::string::npos) GTEST_SKIP() << "strace cannot trace here";

        EXPECT_TRUE(errorMessage(output).has_value()) << visibleBytes(output);
        EXPECT_FALSE(completed(output));
        const Entries after = entriesOf(dir.path());
        const std::string journal =
            after.contains("RERIDURU.JNL") ? after.at("RERIDURU.JNL").bytes : std::string();
        if (std::string_view(row.journal) == "reserved") {
            EXPECT_EQ(journal, std::string(reservationText())) << describe(after);
        } else if (std::string_view(row.journal) == "whole") {
            EXPECT_TRUE(parseJournal(journal).has_value()) << describe(after);
        } else {
            EXPECT_EQ(after.count("RERIDURU.JNL"), 0u) << describe(after);
        }
        const bool swapped = after.contains("player.bgn") && after.contains("drim.idx") &&
                             after.at("player.bgn").bytes == alone.at("player.bgn").bytes &&
                             after.at("drim.idx").bytes == alone.at("drim.idx").bytes;
        EXPECT_EQ(swapped, row.swapped) << describe(after);

        const std::string next = runWithKeys(dir.path());
        EXPECT_TRUE(completed(next)) << visibleBytes(next);
        // A rotation completed from its journal leaves the record of the run as it stood.
        Entries left = entriesOf(dir.path());
        Entries leftAlone = alone;
        left.erase("RERIDURU.LST");
        leftAlone.erase("RERIDURU.LST");
        EXPECT_EQ(left, leftAlone) << describe(entriesOf(dir.path()));
    }
}

// fsync answering EINVAL is a file or file system that cannot be synced that way: the sync
// counts as done. EROFS is a file system that has failed (ext4 after it aborted on an error), the
// data not on storage: the run stops there, having written nothing it reports as written.
TEST(LiveDirectoryProgram, ASyncRefusedAsImpossibleCountsAsDoneOneOfAFailedFileSystemStopsTheRun) {
    const std::optional<fs::path> strace = programOnPath("strace");
    if (!strace) GTEST_SKIP() << "strace is not installed";
    const League league;
    const Entries alone = afterARunAlone(league);
    const struct {
        const char* error;
        std::optional<std::string> message;  // none: the run completes
    } rows[] = {
        {"EINVAL", std::nullopt},
        {"EROFS", "Path/File access error"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.error);
        RunDir dir;
        league.writeInto(dir);
        const std::string output = runWithKeys(
            dir.path(), strace->string(),
            {"-f", "-qq", "-o", "/dev/null", "-e", "trace=fsync", "-e",
             "inject=fsync:error=" + std::string(row.error), defaultProgram().string()});
        if (output.find("ptrace") != std::string::npos) GTEST_SKIP() << "strace cannot trace here";

        EXPECT_EQ(errorMessage(output), row.message) << visibleBytes(output);
        if (row.message) {
            // The first sync is the journal's reservation: nothing of the league was written.
            EXPECT_EQ(entriesOf(dir.path()).at("player.bgn").bytes, league.players());
            EXPECT_EQ(entriesOf(dir.path()).at("drim.idx").bytes, league.index());
            EXPECT_EQ(entriesOf(dir.path()).count("PLAYER.BBU"), 0u);
        } else {
            EXPECT_TRUE(completed(output)) << visibleBytes(output);
            EXPECT_EQ(entriesOf(dir.path()), alone) << describe(entriesOf(dir.path()));
        }
    }
}

}  // namespace
}  // namespace reriduru::harness
