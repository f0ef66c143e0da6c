// The program killed outright (SIGKILL, which nothing can hold off) at every call of the
// system calls that write, open, close, delete and rename files, over a whole removing run:
// strace kills it just before the K-th call of one system call. Whatever instant it dies at,
// the previous player file and game index are each whole under their live or backup name, a
// live file holds either the previous or the new contents, and the next run ends with the new
// files live and the previous ones as the backups: it completes a rotation that had begun from
// its journal, or does the whole job when none had, never crediting the loss twice.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "harness/data_files.h"
#include "harness/dates.h"
#include "harness/file_bytes.h"
#include "harness/journal_texts.h"
#include "harness/key_presses.h"
#include "harness/launcher.h"
#include "harness/manual_way_out.h"
#include "harness/next_run.h"
#include "harness/pty_session.h"
#include "harness/run_dir.h"
#include "harness/run_texts.h"
#include "rules/rotation/rotation_journal.h"
#include "rules/rotation/rotation_recovery.h"

namespace reriduru::harness {
namespace {

using Files = DirectoryFiles;
using Clock = std::chrono::steady_clock;

// Every system call by which a file is written, made durable, opened, closed, deleted or
// renamed; calls of the list that the program never makes are simply never reached.
const std::vector<std::string> kFileCalls = {
    "write",     "pwrite64", "writev",   "pwritev",   "fsync", "fdatasync",
    "ftruncate", "close",    "openat",   "open",      "creat", "unlink",
    "unlinkat",  "rename",   "renameat", "renameat2", "link",  "linkat"};

// One league before and after the run: its only game, abandoned long ago by BOB RAY, is
// removed on any day, and BOB RAY is credited with a loss (3 becomes 4, and 5 after a second
// credit). With a single slot the sweep pauses only once.
struct League {
    std::string config = configText("7", "30");
    std::string previousPlayers = players("3");
    std::string newPlayers = players("4");
    std::string twiceCreditedPlayers = players("5");
    std::string previousIndex =
        gameIndexText({{1, gameLine("ANN LEE", "BOB RAY", "B", "01-15-2000")}});
    std::string newIndex = gameIndexText({});

    static std::string players(const std::string& bobsLosses) {
        return playerFileText("KRV LEAGUE", {{"ANN LEE", "10", "15", "5", "1500", "A"},
                                             {"BOB RAY", "8", "12", bobsLosses, "1480", "B"},
                                             {"CAL OX", "3", "5", "2", "1400", "C"}});
    }
    // The journal of the rotation that puts the new files in place.
    std::string journal() const {
        return journalText(RotationJournal{stampOf(newPlayers), stampOf(newIndex),
                                           stampOf(previousPlayers), stampOf(previousIndex), 3, 1});
    }
    Files startFiles() const {
        return {
            {"RERIDURU.CFG", config}, {"player.bgn", previousPlayers}, {"drim.idx", previousIndex}};
    }
};

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The file of that name in any letter case; two such files are a fault of their own.
std::optional<std::string> fileNamed(const Files& files, std::string_view name) {
    std::optional<std::string> found;
    for (const auto& [stored, bytes] : files) {
        if (lowerCase(stored) != name) continue;
        EXPECT_FALSE(found.has_value()) << "two files named " << name << " in different cases";
        found = bytes;
    }
    return found;
}

std::string namesOf(const Files& files) {
    std::string names;
    for (const auto& [name, bytes] : files) names += name + " ";
    return names;
}

struct TracedRun {
    std::vector<std::string> arguments;  // after the name of strace
    std::string name;                    // for messages
};

// One run for each call that a traced run made, killed by strace right before that call.
std::vector<TracedRun> killsBeforeEachCall(const std::map<std::string, int>& counts,
                                           const std::string& program) {
    std::vector<TracedRun> kills;
    for (const auto& [call, count] : counts) {
        for (int k = 1; k <= count; ++k) {
            kills.push_back(
                {{"-f", "-qq", "-o", "/dev/null", "-e",
                  "inject=" + call + ":signal=SIGKILL:when=" + std::to_string(k), program},
                 "killed before " + call + " #" + std::to_string(k)});
        }
    }
    return kills;
}

struct Outcome {
    std::optional<ExitStatus> status;  // nothing when the run did not end in time
    std::string output;
    std::string errors;
    Files files;
};

// Runs each of `runs` under strace on a directory holding `start`, many at a time (each one
// mostly waits through the sweep's pause), and returns what each left.
std::vector<Outcome> runAll(const std::filesystem::path& strace, const std::vector<TracedRun>& runs,
                            const Files& start) {
    struct Running {
        size_t index;
        pid_t pid;
        Clock::time_point deadline;
        std::unique_ptr<RunDir> dir;
    };
    const RunDir logs;
    // Most runs wait through the sweep's one-second pause, so many can run at once.
    const size_t workers = std::clamp<size_t>(2 * std::thread::hardware_concurrency(), 8, 32);
    std::vector<Outcome> outcomes(runs.size());
    std::vector<Running> running;
    size_t next = 0;
    const auto logOf = [&](size_t index, std::string_view kind) {
        return logs.pathOf(std::to_string(index) + std::string(kind));
    };
    while (next < runs.size() || !running.empty()) {
        while (running.size() < workers && next < runs.size()) {
            auto dir = std::make_unique<RunDir>();
            for (const auto& [name, bytes] : start) dir->write(name, bytes);
            std::vector<std::string> arguments = {strace.string()};
            arguments.insert(arguments.end(), runs[next].arguments.begin(),
                             runs[next].arguments.end());
            const pid_t pid = startInOwnGroup(Command(std::move(arguments)), dir->path(),
                                              logOf(next, ".out"), logOf(next, ".err"));
            running.push_back({next, pid, Clock::now() + kLongWait, std::move(dir)});
            ++next;
        }
        bool ended = false;
        for (auto it = running.begin(); it != running.end();) {
            int status = 0;
            const bool late = Clock::now() > it->deadline;
            if (late) ::kill(-it->pid, SIGKILL);
            if (::waitpid(it->pid, &status, late ? 0 : WNOHANG) != it->pid) {
                ++it;
                continue;
            }
            Outcome& outcome = outcomes[it->index];
            if (!late) outcome.status = ExitStatus::ofWaitStatus(status);
            outcome.output = readFile(logOf(it->index, ".out"));
            outcome.errors = readFile(logOf(it->index, ".err"));
            outcome.files = it->dir->contents();
            it = running.erase(it);
            ended = true;
        }
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return outcomes;
}

// How often each of kFileCalls is made by the program's own process in one whole run, from
// strace's trace ("pid name(arguments) = result" per line).
std::map<std::string, int> callCounts(const std::string& trace) {
    std::map<std::string, int> counts;
    const std::regex call(R"(^(\d+) +([a-z0-9_]+)\()");
    std::istringstream lines(trace);
    std::string firstPid;
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (!std::regex_search(line, match, call)) continue;
        if (firstPid.empty()) firstPid = match[1];
        if (match[1] == firstPid) ++counts[match[2]];
    }
    return counts;
}

// What a killed run may leave: the previous contents of both files whole under the live or the
// backup name, or under the new file's name right after a swap, and the live names holding the
// previous or the new contents; no other files.
void expectNothingLost(const Files& files, const League& league) {
    const auto livePlayers = fileNamed(files, "player.bgn");
    const auto playerBackup = fileNamed(files, "player.bku");
    const auto swappedPlayers = fileNamed(files, "player.bbu");
    const auto liveIndex = fileNamed(files, "drim.idx");
    const auto indexBackup = fileNamed(files, "drim.bku");
    const auto swappedIndex = fileNamed(files, "drim.ibu");
    EXPECT_TRUE(livePlayers == league.previousPlayers || playerBackup == league.previousPlayers ||
                (livePlayers == league.newPlayers && swappedPlayers == league.previousPlayers))
        << "the previous player file is lost: " << namesOf(files);
    EXPECT_TRUE(liveIndex == league.previousIndex || indexBackup == league.previousIndex ||
                (liveIndex == league.newIndex && swappedIndex == league.previousIndex))
        << "the previous game index is lost: " << namesOf(files);
    EXPECT_TRUE(!livePlayers || livePlayers == league.previousPlayers ||
                livePlayers == league.newPlayers)
        << "player.bgn holds\n"
        << visibleBytes(*livePlayers);
    EXPECT_TRUE(!liveIndex || liveIndex == league.previousIndex || liveIndex == league.newIndex)
        << "drim.idx holds\n"
        << visibleBytes(*liveIndex);
    EXPECT_EQ(fileNamed(files, "reriduru.cfg"), league.config);
    const auto journal = fileNamed(files, "reriduru.jnl");
    EXPECT_TRUE(!journal || journalAsWritten(*journal, league.journal())) << "the journal holds\n"
                                                                          << visibleBytes(*journal);
    // The lock file is there from the lock on, and holds nothing.
    const auto lock = fileNamed(files, "reriduru.lck");
    EXPECT_TRUE(!lock || lock->empty()) << "the lock file holds\n" << visibleBytes(*lock);
    const std::set<std::string> known = {
        "reriduru.cfg", "player.bgn", "player.bbu",   "player.bku",   "drim.idx",
        "drim.ibu",     "drim.bku",   "reriduru.jnl", "reriduru.lck", "reriduru.lst"};
    for (const auto& [name, bytes] : files) {
        EXPECT_TRUE(known.contains(lowerCase(name))) << "unexpected file " << name;
    }
}

enum class StateKind { PreviousLive, NewLive, PlayersSwappedOnly, LiveFileMissing, Other };

StateKind kindOf(const Files& files, const League& league) {
    const auto players = fileNamed(files, "player.bgn");
    const auto index = fileNamed(files, "drim.idx");
    if (!players || !index) return StateKind::LiveFileMissing;
    if (players == league.previousPlayers && index == league.previousIndex) {
        return StateKind::PreviousLive;
    }
    if (players == league.newPlayers && index == league.newIndex) return StateKind::NewLive;
    if (players == league.newPlayers && index == league.previousIndex) {
        return StateKind::PlayersSwappedOnly;
    }
    return StateKind::Other;
}

// What the rotation's journal looked like when the run was killed.
enum class JournalKind { None, Whole, Unfinished };

JournalKind journalKindOf(const Files& files, const League& league) {
    const auto journal = fileNamed(files, "reriduru.jnl");
    if (!journal) return JournalKind::None;
    return journal == league.journal() ? JournalKind::Whole : JournalKind::Unfinished;
}

struct LaterOutcome {
    NextRunDid did = NextRunDid::NothingToDo;  // told by its transcript
    bool creditedTwice = false;  // the loss of the one removed game was credited again
    bool lostOrStopped = false;  // it ended with an error, or a file is not as it should be
};

struct LaterRunResult {
    std::string output;
    Files after;
};

LaterRunResult laterRunOn(const Files& state) {
    RunDir dir;
    for (const auto& [name, bytes] : state) dir.write(name, bytes);
    SessionOptions options;
    options.directory = dir.path();
    options.output = StandardOutput::Pipe;
    PtySession session(options);
    session.waitForRawMode();
    const std::optional<ExitStatus> status = pressKeysUntilExit(session);
    std::string output = session.outputBytes();
    // A run that stops with an error line exits with 1, any other with 0.
    EXPECT_EQ(status, ExitStatus::exited(errorMessage(output) ? 1 : 0)) << session.describe();
    return {std::move(output), dir.contents()};
}

// A run without kill on what a killed run left always ends with the new files live and the
// previous ones as the backups, and nothing else: it completes a rotation that had begun (its
// journal is whole), or removes an unfinished journal and does the whole job, or does the whole
// job when no rotation had begun, or finds nothing to do when the rotation was done. It never
// stops with "File not found" and never credits the loss a second time.
LaterOutcome expectLaterRunCarriesOn(const Files& state, const League& league) {
    const LaterRunResult later = laterRunOn(state);
    const std::string& output = later.output;
    const Files& after = later.after;

    LaterOutcome outcome;
    outcome.did = nextRunDid(output);
    const bool completed = outcome.did == NextRunDid::CompletedFromJournal;
    const bool removed = outcome.did == NextRunDid::UnfinishedJournalRemoved;
    // An unfinished journal removed, the run does the whole job.
    const bool wholeJob = removed || outcome.did == NextRunDid::WholeJob;
    EXPECT_EQ(completed, journalKindOf(state, league) == JournalKind::Whole)
        << visibleBytes(output);
    EXPECT_EQ(removed, journalKindOf(state, league) == JournalKind::Unfinished)
        << visibleBytes(output);
    // After a completed rotation the game is gone from the live index: nothing more to remove.
    EXPECT_EQ(wholeJob, !completed && kindOf(state, league) == StateKind::PreviousLive)
        << visibleBytes(output);

    outcome.creditedTwice = fileNamed(after, "player.bgn") == league.twiceCreditedPlayers;
    // A swap keeps the live files' own names.
    const Files expected = {
        {"RERIDURU.CFG", league.config},        {"player.bgn", league.newPlayers},
        {"PLAYER.BKU", league.previousPlayers}, {"drim.idx", league.newIndex},
        {"DRIM.BKU", league.previousIndex},     {"RERIDURU.LCK", ""}};
    // The record of the last run is checked on its own.
    const Files leagueLeft = leagueFiles(after);
    outcome.lostOrStopped =
        showsErrorLine(output) || !endsWithTheClosing(output) || leagueLeft != expected;
    EXPECT_FALSE(std::regex_search(output, errorLinePattern("File not found")))
        << visibleBytes(output);
    EXPECT_TRUE(endsWithTheClosing(output)) << visibleBytes(output);
    EXPECT_EQ(namesOf(leagueLeft), namesOf(expected));
    EXPECT_TRUE(leagueLeft == expected) << "after the later run: " << namesOf(after);
    return outcome;
}

// ---- The game writing after the interruption ----

// The game records a result of ANN LEE in player.bgn (in place, same size), or starts a game
// of CAL OX and ANN LEE in slot 2 of drim.idx, in whichever of the two files is live.
enum class GameWrite { PlayerFile, GameIndex };

struct GameWrites {
    const League& league;
    std::string resultFrom = "ANN LEE, 10, 15, 5, 1500, A";
    std::string resultTo = "ANN LEE, 11, 16, 5, 1510, A";
    std::string newGame = gameLine("CAL OX", "ANN LEE", "A", todayGameDate());

    std::string players(const std::string& content) const {
        std::string written = content;
        const std::size_t at = written.find(resultFrom);
        EXPECT_NE(at, std::string::npos);
        if (at != std::string::npos) written.replace(at, resultFrom.size(), resultTo);
        return written;
    }
    std::string index(const std::string& content) const {
        const bool previous = content == league.previousIndex;
        EXPECT_TRUE(previous || content == league.newIndex) << visibleBytes(content);
        return previous ? gameIndexText({{1, gameLine("ANN LEE", "BOB RAY", "B", "01-15-2000")},
                                         {2, newGame}})
                        : gameIndexText({{2, newGame}});
    }
};

struct GameWriteTally {
    int tried = 0, completed = 0, abandoned = 0, refused = 0, removed = 0, noJournal = 0;
    int stale = 0, creditedTwice = 0, stoppedOtherwise = 0;
};

// The new files live with the game's write in them, and BOB RAY credited once.
void expectWriteKept(const Files& after, GameWrite write, const GameWrites& writes,
                     GameWriteTally& tally) {
    const League& league = writes.league;
    const std::string players =
        write == GameWrite::PlayerFile ? writes.players(league.newPlayers) : league.newPlayers;
    const std::string index =
        write == GameWrite::GameIndex ? writes.index(league.newIndex) : league.newIndex;
    const auto livePlayers = fileNamed(after, "player.bgn");
    const auto liveIndex = fileNamed(after, "drim.idx");
    if (livePlayers != players || liveIndex != index) ++tally.stale;
    if (livePlayers == league.twiceCreditedPlayers ||
        livePlayers == writes.players(league.twiceCreditedPlayers)) {
        ++tally.creditedTwice;
    }
    EXPECT_EQ(livePlayers, players) << namesOf(after);
    EXPECT_EQ(liveIndex, index) << namesOf(after);
}

// A later run on what a killed run left, after the game wrote to its live file: it keeps what
// the game wrote, or refuses (player file swapped, drim.idx written) changing nothing, and then
// the manual's way out (the previous player file back, the new files and the journal removed)
// leads to the same end.
void expectLaterRunKeepsTheGameWrite(const Files& state, GameWrite write, const GameWrites& writes,
                                     GameWriteTally& tally) {
    const char* name = write == GameWrite::PlayerFile ? "player.bgn" : "drim.idx";
    const std::optional<std::string> entry = entryAnyCase(state, name);
    if (!entry) return;  // the game finds no file to write to
    SCOPED_TRACE(std::string("the game writes ") + name);
    Files written = state;
    written[*entry] = write == GameWrite::PlayerFile ? writes.players(state.at(*entry))
                                                     : writes.index(state.at(*entry));
    ++tally.tried;
    const LaterRunResult later = laterRunOn(written);
    if (const std::optional<std::string> error = errorMessage(later.output)) {
        ++tally.refused;
        const bool refusal =
            error->find(" changed since the interrupted run; ") != std::string::npos;
        if (!refusal) ++tally.stoppedOtherwise;
        EXPECT_TRUE(refusal) << *error;
        EXPECT_TRUE(later.after == withLockFile(written))
            << "a refused run changes nothing: " << namesOf(later.after);
        const std::optional<Files> wayOut = afterTheManualsWayOut(written);
        ASSERT_TRUE(wayOut.has_value()) << namesOf(written);
        const LaterRunResult after = laterRunOn(*wayOut);
        EXPECT_EQ(errorMessage(after.output), std::nullopt) << visibleBytes(after.output);
        expectWriteKept(after.after, write, writes, tally);
        return;
    }
    switch (nextRunDid(later.output)) {
        case NextRunDid::CompletedFromJournal:
            ++tally.completed;
            break;
        case NextRunDid::JournalDropped:
            ++tally.abandoned;
            break;
        case NextRunDid::UnfinishedJournalRemoved:
            ++tally.removed;
            break;
        case NextRunDid::WholeJob:
        case NextRunDid::NothingToDo:
            ++tally.noJournal;
            break;
    }
    EXPECT_TRUE(endsWithTheClosing(later.output)) << visibleBytes(later.output);
    expectWriteKept(later.after, write, writes, tally);
}

void expectGameWritesKept(const std::map<Files, std::string>& states, const League& league,
                          const char* what) {
    const GameWrites writes{league};
    GameWriteTally tally;
    for (const auto& [state, firstInstant] : states) {
        SCOPED_TRACE("the files left when " + firstInstant);
        for (const GameWrite write : {GameWrite::PlayerFile, GameWrite::GameIndex}) {
            expectLaterRunKeepsTheGameWrite(state, write, writes, tally);
        }
    }
    EXPECT_EQ(tally.stale, 0);
    EXPECT_EQ(tally.creditedTwice, 0);
    EXPECT_EQ(tally.stoppedOtherwise, 0);
    std::cout << what << ", the game writing before the later run: " << tally.tried
              << " writes over " << states.size() << " distinct states; the later run completed "
              << tally.completed << ", abandoned " << tally.abandoned << ", refused "
              << tally.refused << ", removed a reserved or unfinished journal on " << tally.removed
              << ", found no journal on " << tally.noJournal << "; stale files put in place "
              << tally.stale << ", credited twice " << tally.creditedTwice << "\n";
}

TEST(KillTest, KilledAtAnyFileCallNoPreviousOrNewFileIsLostAndTheNextRunCarriesOn) {
    const std::optional<std::filesystem::path> strace = programOnPath("strace");
    if (!strace) GTEST_SKIP() << "strace is not installed";
    const League league;
    const std::string program = defaultProgram().string();
    std::string callList;
    for (const std::string& call : kFileCalls) {
        callList += (callList.empty() ? "?" : ",?") + call;  // "?": not every machine has each
    }

    // A whole run, traced: how many calls of each kind there are to kill at, and that under
    // strace the run ends normally with the rotation done.
    const RunDir traceDir;
    const std::string traceFile = traceDir.pathOf("trace").string();
    const Outcome traced =
        runAll(*strace,
               {{{"-f", "-qq", "-o", traceFile, "-e", "trace=" + callList, program},
                 "traced whole run"}},
               league.startFiles())
            .front();
    if (traced.status != ExitStatus::exited(0) &&
        traced.errors.find("ptrace") != std::string::npos) {
        GTEST_SKIP() << "strace cannot trace here: " << traced.errors;
    }
    ASSERT_EQ(traced.status, ExitStatus::exited(0)) << describe(traced.status) << "\n"
                                                    << traced.errors;
    ASSERT_TRUE(endsWithTheClosing(traced.output)) << visibleBytes(traced.output);
    ASSERT_EQ(kindOf(traced.files, league), StateKind::NewLive) << namesOf(traced.files);
    const std::map<std::string, int> counts = callCounts(readFile(traceFile));

    const std::vector<TracedRun> kills = killsBeforeEachCall(counts, program);
    const std::vector<Outcome> outcomes = runAll(*strace, kills, league.startFiles());

    std::map<Files, std::string> states;  // each state left, with the first instant leaving it
    std::map<StateKind, int> instantsByKind;
    for (size_t i = 0; i < kills.size(); ++i) {
        SCOPED_TRACE(kills[i].name);
        const Outcome& outcome = outcomes[i];
        EXPECT_EQ(outcome.status, ExitStatus::killedBy(SIGKILL)) << describe(outcome.status) << "\n"
                                                                 << outcome.errors;
        expectNothingLost(outcome.files, league);
        ++instantsByKind[kindOf(outcome.files, league)];
        states.emplace(outcome.files, kills[i].name);
    }
    std::map<Files, LaterOutcome> later;  // what a later run does on each state
    for (const auto& [state, firstInstant] : states) {
        SCOPED_TRACE("later run on the files left when " + firstInstant);
        later.emplace(state, expectLaterRunCarriesOn(state, league));
    }
    std::map<NextRunDid, int> instantsByLaterRun;
    std::map<JournalKind, int> instantsByJournal;
    int creditedTwice = 0, lostOrStopped = 0;
    for (const Outcome& outcome : outcomes) {
        const LaterOutcome& next = later.at(outcome.files);
        ++instantsByLaterRun[next.did];
        ++instantsByJournal[journalKindOf(outcome.files, league)];
        creditedTwice += next.creditedTwice ? 1 : 0;
        lostOrStopped += next.lostOrStopped ? 1 : 0;
    }
    EXPECT_EQ(creditedTwice, 0);
    EXPECT_EQ(lostOrStopped, 0);
    // Kills reach the journal in every form, and the later runs take every way.
    EXPECT_GT(instantsByJournal[JournalKind::Whole], 0);
    EXPECT_GT(instantsByJournal[JournalKind::Unfinished], 0);
    EXPECT_GT(instantsByLaterRun[NextRunDid::CompletedFromJournal], 0);
    EXPECT_GT(instantsByLaterRun[NextRunDid::UnfinishedJournalRemoved], 0);
    EXPECT_GT(instantsByLaterRun[NextRunDid::WholeJob], 0);
    EXPECT_GT(instantsByLaterRun[NextRunDid::NothingToDo], 0);

    // The kills reach every stage of the rotation, not only the writing before it; and at no
    // instant is a live file missing, the new one taking the live name in one step.
    EXPECT_GT(instantsByKind[StateKind::PreviousLive], 0);
    EXPECT_EQ(instantsByKind[StateKind::LiveFileMissing], 0);
    EXPECT_GT(instantsByKind[StateKind::PlayersSwappedOnly], 0);
    EXPECT_GT(instantsByKind[StateKind::NewLive], 0);
    EXPECT_EQ(instantsByKind[StateKind::Other], 0);

    std::cout << "kill instants tried: " << kills.size() << " (";
    for (const auto& [call, count] : counts) std::cout << call << " " << count << " ";
    std::cout << "), distinct states left: " << states.size() << "; previous files live after "
              << instantsByKind[StateKind::PreviousLive] << ", a live file missing after "
              << instantsByKind[StateKind::LiveFileMissing]
              << ", only the player file swapped after "
              << instantsByKind[StateKind::PlayersSwappedOnly] << ", new files live after "
              << instantsByKind[StateKind::NewLive] << "; a whole journal left after "
              << instantsByJournal[JournalKind::Whole] << ", an unfinished one after "
              << instantsByJournal[JournalKind::Unfinished] << "\n"
              << "later run: completed the rotation from the journal after "
              << instantsByLaterRun[NextRunDid::CompletedFromJournal]
              << ", removed an unfinished journal and did the whole job after "
              << instantsByLaterRun[NextRunDid::UnfinishedJournalRemoved]
              << ", did the whole job after " << instantsByLaterRun[NextRunDid::WholeJob]
              << ", had nothing to do after " << instantsByLaterRun[NextRunDid::NothingToDo]
              << "; credited a loss twice after " << creditedTwice
              << ", lost a file or stopped after " << lostOrStopped << "\n";
    ::testing::Test::RecordProperty("kill_instants", static_cast<int>(kills.size()));
    expectGameWritesKept(states, league, "killed run");
}

// The run that completes an interrupted rotation from its journal, killed in turn at every call
// of the same system calls: each time, the run after it completes what is left, and the new
// files end up live with the previous ones as the backups.
TEST(KillTest, KilledWhileCompletingAnInterruptedRotationTheNextRunCompletesIt) {
    const std::optional<std::filesystem::path> strace = programOnPath("strace");
    if (!strace) GTEST_SKIP() << "strace is not installed";
    const League league;
    const std::string program = defaultProgram().string();
    std::string callList;
    for (const std::string& call : kFileCalls) callList += (callList.empty() ? "?" : ",?") + call;
    // Interrupted right after the player file was swapped and its previous file kept.
    const Files interrupted = {
        {"RERIDURU.CFG", league.config},        {"player.bgn", league.newPlayers},
        {"PLAYER.BKU", league.previousPlayers}, {"drim.idx", league.previousIndex},
        {"DRIM.IBU", league.newIndex},          {"RERIDURU.JNL", league.journal()}};

    const RunDir traceDir;
    const std::string traceFile = traceDir.pathOf("trace").string();
    const Outcome traced =
        runAll(*strace,
               {{{"-f", "-qq", "-o", traceFile, "-e", "trace=" + callList, program},
                 "traced recovering run"}},
               interrupted)
            .front();
    if (traced.status != ExitStatus::exited(0) &&
        traced.errors.find("ptrace") != std::string::npos) {
        GTEST_SKIP() << "strace cannot trace here: " << traced.errors;
    }
    ASSERT_EQ(traced.status, ExitStatus::exited(0)) << describe(traced.status) << "\n"
                                                    << traced.errors;
    ASSERT_EQ(nextRunDid(traced.output), NextRunDid::CompletedFromJournal)
        << visibleBytes(traced.output);
    const std::map<std::string, int> counts = callCounts(readFile(traceFile));

    const std::vector<TracedRun> kills = killsBeforeEachCall(counts, program);
    const std::vector<Outcome> outcomes = runAll(*strace, kills, interrupted);
    std::map<Files, std::string> states;
    for (size_t i = 0; i < kills.size(); ++i) {
        SCOPED_TRACE(kills[i].name);
        EXPECT_EQ(outcomes[i].status, ExitStatus::killedBy(SIGKILL))
            << describe(outcomes[i].status);
        expectNothingLost(outcomes[i].files, league);
        states.emplace(outcomes[i].files, kills[i].name);
    }
    int completedByNext = 0, creditedTwice = 0, lostOrStopped = 0;
    std::map<Files, LaterOutcome> later;
    for (const auto& [state, firstInstant] : states) {
        SCOPED_TRACE("later run on the files left when " + firstInstant);
        later.emplace(state, expectLaterRunCarriesOn(state, league));
    }
    for (const Outcome& outcome : outcomes) {
        const LaterOutcome& next = later.at(outcome.files);
        completedByNext += next.did == NextRunDid::CompletedFromJournal ? 1 : 0;
        creditedTwice += next.creditedTwice ? 1 : 0;
        lostOrStopped += next.lostOrStopped ? 1 : 0;
    }
    EXPECT_GT(completedByNext, 0);
    EXPECT_EQ(creditedTwice, 0);
    EXPECT_EQ(lostOrStopped, 0);
    std::cout << "recovering run killed at " << kills.size()
              << " instants, distinct states left: " << states.size()
              << "; the next run completed the rotation after " << completedByNext
              << "; credited a loss twice after " << creditedTwice
              << ", lost a file or stopped after " << lostOrStopped << "\n";
    expectGameWritesKept(states, league, "killed recovery");
}

// The signals that end the process are held while the rotation runs: one that comes at any of
// its deletes or renames acts only after the last rename, so the rotation is never cut short.
TEST(KillTest, AnEndingSignalDuringTheRotationActsRightAfterItsLastStep) {
    const std::optional<std::filesystem::path> strace = programOnPath("strace");
    if (!strace) GTEST_SKIP() << "strace is not installed";
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);  // SIGQUIT would leave a core file in the data directory
    const League league;
    const std::string program = defaultProgram().string();
    const std::vector<std::pair<int, std::string>> signals = {
        {SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}, {SIGQUIT, "SIGQUIT"}};
    // The commit's two deletes and four renames, as the traced run above counts them.
    const std::vector<std::pair<std::string, int>> instants = {{"unlink", 1},    {"unlink", 2},
                                                               {"renameat2", 1}, {"renameat2", 2},
                                                               {"renameat2", 3}, {"renameat2", 4}};
    std::vector<TracedRun> runs;
    std::vector<int> sent;
    for (const auto& [signal, signalName] : signals) {
        for (const auto& [call, k] : instants) {
            runs.push_back(
                {{"-f", "-qq", "-o", "/dev/null", "-e",
                  "inject=" + call + ":signal=" + signalName + ":when=" + std::to_string(k),
                  program},
                 signalName + " at " + call + " #" + std::to_string(k)});
            sent.push_back(signal);
        }
    }
    const std::vector<Outcome> outcomes = runAll(*strace, runs, league.startFiles());
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(runs[i].name);
        const Outcome& outcome = outcomes[i];
        EXPECT_EQ(outcome.status, ExitStatus::killedBy(sent[i])) << describe(outcome.status) << "\n"
                                                                 << outcome.errors;
        EXPECT_EQ(kindOf(outcome.files, league), StateKind::NewLive) << namesOf(outcome.files);
        EXPECT_EQ(fileNamed(outcome.files, "player.bku"), league.previousPlayers);
        EXPECT_EQ(fileNamed(outcome.files, "drim.bku"), league.previousIndex);
        EXPECT_TRUE(outcome.output.ends_with("Creating BackUp Files..........."))
            << visibleBytes(outcome.output);
    }
}

// Where the file system does not support renames that refuse to replace (renameat2 answers
// EINVAL), renames fall back to a link and an unlink, and the run ends exactly as it does
// elsewhere.
TEST(KillTest, WithoutNoReplaceRenamesTheRotationEndsAlike) {
    const std::optional<std::filesystem::path> strace = programOnPath("strace");
    if (!strace) GTEST_SKIP() << "strace is not installed";
    const League league;
    const std::string program = defaultProgram().string();
    const RunDir traceDir;
    const std::string traceFile = traceDir.pathOf("trace").string();
    const Outcome outcome =
        runAll(*strace,
               {{{"-f", "-qq", "-o", traceFile, "-e", "trace=renameat2,link,linkat,unlink", "-e",
                  "inject=renameat2:error=EINVAL", program},
                 "renameat2 unsupported"}},
               league.startFiles())
            .front();
    ASSERT_EQ(outcome.status, ExitStatus::exited(0)) << describe(outcome.status) << "\n"
                                                     << outcome.errors;
    EXPECT_TRUE(endsWithTheClosing(outcome.output)) << visibleBytes(outcome.output);
    const Files expected = {
        {"RERIDURU.CFG", league.config},        {"PLAYER.BGN", league.newPlayers},
        {"PLAYER.BKU", league.previousPlayers}, {"DRIM.IDX", league.newIndex},
        {"DRIM.BKU", league.previousIndex},     {"RERIDURU.LCK", ""}};
    EXPECT_EQ(namesOf(leagueFiles(outcome.files)), namesOf(expected));
    EXPECT_TRUE(leagueFiles(outcome.files) == expected);
    const std::map<std::string, int> calls = callCounts(readFile(traceFile));
    const auto callsOf = [&](const std::string& name) {
        const auto found = calls.find(name);
        return found == calls.end() ? 0 : found->second;
    };
    // Each of the two swaps is tried and refused; then each of the rotation's four renames is
    // tried as a rename that refuses to replace, and done as a link and an unlink (a link is
    // linkat on machines without the older call).
    EXPECT_EQ(callsOf("renameat2"), 6);
    EXPECT_EQ(callsOf("link") + callsOf("linkat"), 4);
}

}  // namespace
}  // namespace reriduru::harness
