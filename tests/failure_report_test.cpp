// How a failed run tells a sysop who is not watching the screen: its exit status, and one line on
// standard error that names the league's file, the cause and the error line's message, marked
// for the journal when standard error is the journal's stream. Each failure kind is tried on the
// built program with standard output in a file and standard input empty, as cron or a timer run
// it, and the league's files are looked at before and after.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "harness/data_files.h"
#include "harness/dates.h"
#include "harness/file_bytes.h"
#include "harness/fixtures.h"
#include "harness/key_presses.h"
#include "harness/launcher.h"
#include "harness/pty_session.h"
#include "harness/run_dir.h"
#include "harness/run_texts.h"

namespace reriduru::harness {
namespace {

namespace fs = std::filesystem;

// The journal's variable for a stream: the device and inode of the file.
std::string journalStreamOf(const fs::path& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) return {};
    return "JOURNAL_STREAM=" + std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
}

struct Outcome {
    std::optional<ExitStatus> status;
    std::string output;  // standard output
    std::string errors;  // standard error
};

// One run with standard output in a file outside the league and standard input empty; with
// `journal`, standard error is announced as the journal's stream.
Outcome runUnattended(const RunDir& dir, bool journal,
                      const std::function<void(SessionOptions&)>& adjust = {}) {
    RunDir streams;
    SessionOptions options;
    options.directory = dir.path();
    options.fakeDate = kFixedDate;
    options.input = StandardInput::Null;
    options.output = StandardOutput::Pipe;
    options.errorFile = streams.pathOf("stderr");
    if (journal) {
        // The file exists before the run, so that its inode is the one the variable names.
        streams.write("stderr", "");
        options.environment.push_back(journalStreamOf(*options.errorFile));
    }
    if (adjust) adjust(options);
    PtySession session(options);
    Outcome outcome;
    outcome.status = session.waitForExit();
    outcome.output = session.outputBytes();
    outcome.errors = readFile(*options.errorFile);
    return outcome;
}

// The league of the worked example, due for two removals on the fixed date.
const std::filesystem::path kWorkedExample = fixturePath("worked_example/before");

struct FailureRow {
    const char* label;
    std::function<void(const RunDir&)> prepare;  // after the league is written
    int exitStatus;
    std::string subject;  // the file named after the directory; empty: the directory
    std::string reason;
    std::string message;
};

TEST(FailureReport, EachFailureExitsNonZeroWithOneLineOnStandardErrorAndChangesNothing) {
    const std::vector<FailureRow> rows = {
        {"no player file", [](const RunDir& dir) { fs::remove(dir.pathOf("player.bgn")); }, 1,
         "player.bgn", "No such file or directory", "File not found"},
        {"no configuration", [](const RunDir& dir) { fs::remove(dir.pathOf("RERIDURU.CFG")); }, 1,
         "RERIDURU.CFG", "No such file or directory", "File not found"},
        {"a configuration with LF line ends",
         [](const RunDir& dir) { dir.write("RERIDURU.CFG", "7\n30\n"); }, 1, "RERIDURU.CFG",
         "line 1: the file ends before the record; lines end in LF, the game's files end them in "
         "CR LF",
         "Input past end of file"},
        {"a configuration with one limit",
         [](const RunDir& dir) { dir.write("RERIDURU.CFG", "7\r\n"); }, 1, "RERIDURU.CFG",
         "line 2: the file ends before the record", "Input past end of file"},
        {"a limit too large",
         [](const RunDir& dir) { dir.write("RERIDURU.CFG", "1E400\r\n30\r\n"); }, 1, "RERIDURU.CFG",
         "completed limit \"1E400\" is too large", "Overflow"},
        {"a game date that is no number",
         [](const RunDir& dir) {
             dir.write("drim.idx",
                       gameIndexText({{1, gameLine("ANN LEE", "BOB RAY", "X", "01-15-1.5%")}}));
         },
         1, "drim.idx", "line 1: date field \"01-15-1.5%\" is not a number", "Type mismatch"},
        {"a count of losses too large, credited",
         [](const RunDir& dir) {
             dir.write(
                 "player.bgn",
                 playerFileText("KRV LEAGUE", {{"ANN LEE", "10", "15", "5", "1500", "A"},
                                               {"BOB RAY", "8", "12", "1E999", "1480", "B"}}));
             dir.write("drim.idx",
                       gameIndexText({{1, gameLine("ANN LEE", "BOB RAY", "B", "01-15-2000")}}));
         },
         1, "player.bgn", "line 3: losses field \"1E999\" is too large", "Overflow"},
        {"a word after each limit",
         [](const RunDir& dir) { dir.write("RERIDURU.CFG", "7 days\r\n30 days\r\n"); }, 1,
         "RERIDURU.CFG", "inactive limit \"days\" is not a number of days",
         "RERIDURU.CFG inactive limit \"days\" is not a number of days"},
        {"an inactive limit below 0",
         [](const RunDir& dir) { dir.write("RERIDURU.CFG", "7\r\n-1\r\n"); }, 1, "RERIDURU.CFG",
         "inactive limit \"-1\" is less than 0 days",
         "RERIDURU.CFG inactive limit \"-1\" is less than 0 days"},
        {"a completed limit that is no number",
         [](const RunDir& dir) { dir.write("RERIDURU.CFG", "abc\r\ndef\r\n"); }, 1, "RERIDURU.CFG",
         "completed limit \"abc\" is not a number of days",
         "RERIDURU.CFG completed limit \"abc\" is not a number of days"},
        {"a player line that would not be rewritten as read",
         [](const RunDir& dir) {
             std::string players = *dir.read("player.bgn");
             const auto end = players.find("\r\n");
             players.insert(end + 2, "\"QUOTED\" NAME, 0, 0, 0, 1500, N\r\n");
             dir.write("player.bgn", players);
         },
         1, "player.bgn", "line 2 would not be rewritten as read",
         "player.bgn line 2 would not be rewritten as read"},
    };
    for (const FailureRow& row : rows) {
        for (const bool journal : {false, true}) {
            SCOPED_TRACE(std::string(row.label) + (journal ? ", into the journal" : ""));
            RunDir dir;
            dir.copyFrom(kWorkedExample);
            row.prepare(dir);
            const auto before = dir.contents();

            const Outcome outcome = runUnattended(dir, journal);

            EXPECT_EQ(outcome.status, ExitStatus::exited(row.exitStatus));
            const fs::path path = row.subject.empty() ? dir.path() : dir.pathOf(row.subject);
            // The message in parentheses where it says more than the reason.
            const std::string message =
                row.message.ends_with(row.reason) ? "" : " (" + row.message + ")";
            EXPECT_EQ(outcome.errors, std::string(journal ? "<3>" : "") + "reriduru: " +
                                          path.string() + ": " + row.reason + message + "\n");
            // The error line on standard output is as it always was.
            EXPECT_EQ(errorMessage(outcome.output), row.message) << visibleBytes(outcome.output);
            EXPECT_EQ(dir.contents(), withLockFile(before));
        }
    }
}

TEST(FailureReport, AReadOnlyLeagueStopsTheRunWithTheSystemsWords) {
    if (::geteuid() != 0) GTEST_SKIP() << "a league of another user needs root";
    const std::optional<fs::path> setpriv = programOnPath("setpriv");
    if (!setpriv) GTEST_FAIL() << "setpriv is not installed";
    RunDir dir;
    dir.copyFrom(kWorkedExample);
    // The lock file of earlier runs is there, the game's user's own; nothing else may be written.
    dir.write("RERIDURU.LCK", "");
    ASSERT_EQ(::chown(dir.pathOf("RERIDURU.LCK").c_str(), 65534, 65534), 0);
    ::chmod(dir.path().c_str(), 0555);
    const auto before = dir.contents();

    const Outcome outcome = runUnattended(dir, false, [&](SessionOptions& options) {
        options.arguments = {"--reuid=65534", "--regid=65534", "--clear-groups",
                             options.program.string()};
        options.program = *setpriv;
    });
    ::chmod(dir.path().c_str(), 0755);

    EXPECT_EQ(outcome.status, ExitStatus::exited(1));
    // It stops before the lock, naming the player file, its owner and who the run is.
    const std::string refusal =
        "belongs to root: the run (nobody in groups nogroup) may not create files in this "
        "directory: Permission denied";
    EXPECT_EQ(errorMessage(outcome.output), "player.bgn " + refusal)
        << visibleBytes(outcome.output);
    EXPECT_EQ(outcome.errors,
              "reriduru: " + dir.pathOf("player.bgn").string() + ": " + refusal + "\n");
    EXPECT_EQ(outcome.output.find("Analyzing"), std::string::npos);
    EXPECT_EQ(dir.contents(), before);
}

TEST(FailureReport, ARunInADirectoryThatWasRemovedNamesItsPathAndThatItIsGone) {
    RunDir place;
    const fs::path gone = place.pathOf("north");
    fs::create_directory(gone);
    RunDir dir;
    const Outcome outcome = runUnattended(dir, false, [&](SessionOptions& options) {
        // The league's directory is removed after the run was started in it.
        options.arguments = {"-c", "cd \"$1\" && rmdir \"$1\" && exec \"$2\"", "sh", gone.string(),
                             options.program.string()};
        options.program = "/bin/sh";
    });
    EXPECT_EQ(outcome.status, ExitStatus::exited(1));
    EXPECT_EQ(outcome.errors, "reriduru: " + gone.string() +
                                  " (removed)/RERIDURU.LCK: No such file or directory "
                                  "(Path/File access error)\n");
}

TEST(FailureReport, ASecondRunIsToldToTryLater) {
    RunDir dir;
    dir.copyFrom(kWorkedExample);
    SessionOptions firstOptions;
    firstOptions.directory = dir.path();
    firstOptions.fakeDate = kFixedDate;
    firstOptions.output = StandardOutput::Pipe;
    PtySession first(firstOptions);
    ASSERT_TRUE(first.waitForOutput(sweepShown)) << first.describe();
    const auto before = dir.contents();

    const Outcome second = runUnattended(dir, true);

    EXPECT_EQ(second.status, ExitStatus::exited(75));
    EXPECT_EQ(second.errors, "<3>reriduru: " + dir.path().string() +
                                 ": another run holds this directory (Permission denied)\n");
    EXPECT_EQ(dir.contents(), before);
    EXPECT_EQ(pressKeysUntilExit(first), ExitStatus::exited(0));
}

TEST(FailureReport, NothingOnStandardErrorWhereItIsTheScreensTerminal) {
    RunDir dir;
    dir.copyFrom(kWorkedExample);
    fs::remove(dir.pathOf("player.bgn"));
    SessionOptions options;
    options.directory = dir.path();
    options.fakeDate = kFixedDate;
    options.output = StandardOutput::Pipe;
    options.input = StandardInput::Null;
    PtySession session(options);
    // Standard error is the terminal; the screen is the controlling terminal, that same one.
    ASSERT_TRUE(session.waitForExit().has_value()) << session.describe();
    EXPECT_EQ(session.waitForExit(), ExitStatus::exited(1));
    EXPECT_EQ(session.terminalBytes().find("reriduru: "), std::string::npos)
        << visibleBytes(session.terminalBytes());
    EXPECT_EQ(errorMessage(session.outputBytes()), "File not found");
}

TEST(FailureReport, RunsThatEndNormallyWriteNothingOnStandardError) {
    for (const bool removes : {true, false}) {
        SCOPED_TRACE(removes ? "a run that removes games" : "a run that removes nothing");
        RunDir dir;
        if (removes) {
            dir.copyFrom(kWorkedExample);
        } else {
            dir.copyFrom(fixturePath("nothing_removed/before"));
        }
        RunDir streams;
        SessionOptions options;
        options.directory = dir.path();
        options.fakeDate = kFixedDate;
        options.output = StandardOutput::Pipe;
        options.errorFile = streams.pathOf("stderr");
        PtySession session(options);
        ASSERT_TRUE(session.waitForRawMode()) << session.describe();
        EXPECT_EQ(pressKeysUntilExit(session), ExitStatus::exited(0));
        EXPECT_TRUE(endsWithTheClosing(session.outputBytes()));
        EXPECT_EQ(readFile(*options.errorFile), "");
    }
}

// Standard output on a full device: the run does its job and exits with its status, and says
// on standard error that its transcript is incomplete.
TEST(FailureReport, ATranscriptThatCouldNotBeWrittenIsToldOnStandardError) {
    RunDir dir;
    RunDir streams;
    // The sample league, its game dates set relative to today as the demo sets them.
    const fs::path script = fixturePath("../../scripts/league.sh");
    ASSERT_EQ(std::system(("bash '" + script.string() + "' '" + dir.path().string() + "'").c_str()),
              0);
    const std::string command = "cd '" + dir.path().string() + "' && '" +
                                defaultProgram().string() + "' </dev/null >/dev/full 2>'" +
                                streams.pathOf("stderr").string() + "'";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(readFile(streams.pathOf("stderr")),
              "reriduru: standard output: No space left on device (the transcript is "
              "incomplete)\n");
    EXPECT_TRUE(dir.contents().contains("PLAYER.BKU")) << "the job was done";
}

}  // namespace
}  // namespace reriduru::harness
