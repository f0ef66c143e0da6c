// The built program asked for its usage or its version: it answers and ends at once with
// status 0, on a terminal or redirected, leaving the data directory and the terminal as they
// were; other arguments still start a run.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "harness/data_files.h"
#include "harness/dates.h"
#include "harness/file_bytes.h"
#include "harness/league.h"
#include "harness/pty_session.h"
#include "harness/run_dir.h"

namespace reriduru::harness {
namespace {

using namespace std::chrono_literals;

// A league the run would change: a completed game 29 days old, limits 7 and 30.
const std::map<int, std::string> kCompletedGame = {
    {1, gameLine("ANN LEE", "BOB RAY", "X", "02-01-2024")}};

TEST(CommandLineProgramTest, AnswersWithoutTouchingFilesOrTerminal) {
    struct Row {
        const char* name;
        std::vector<std::string> arguments;
        StandardOutput output;
        std::string expectedStart;
    };
    const std::string version = std::string("reriduru ") + RERIDURU_VERSION + "\n";
    const Row rows[] = {
        {"version to a pipe", {"--version"}, StandardOutput::Pipe, version},
        {"help to a pipe", {"--help"}, StandardOutput::Pipe, "Usage: reriduru "},
        {"help after an ignored argument",
         {"nightly", "--help"},
         StandardOutput::Pipe,
         "Usage: reriduru "},
        {"version on the terminal", {"--version"}, StandardOutput::Terminal, version},
        {"help on the terminal", {"--help"}, StandardOutput::Terminal, "Usage: reriduru "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RunDir dir;
        writeLeague(dir, kCompletedGame);
        const auto before = dir.contents();
        SessionOptions options;
        options.directory = dir.path();
        options.fakeDate = kFixedDate;
        options.output = row.output;
        options.arguments = row.arguments;
        PtySession session(options);
        // Far below the closing pause alone of a run (six seconds).
        const auto status = session.waitForExit(3s);
        ASSERT_TRUE(status) << session.describe();
        EXPECT_EQ(*status, ExitStatus::exited(0));
        EXPECT_EQ(dir.contents(), before);
        EXPECT_EQ(session.modesAfter(), session.modesBefore());
        if (row.output == StandardOutput::Pipe) {
            EXPECT_EQ(session.outputBytes().rfind(row.expectedStart, 0), 0u)
                << visibleBytes(session.outputBytes());
            EXPECT_EQ(session.terminalBytes(), "");
        } else {
            // Only the text itself reaches the terminal: no clearing, colours or positions.
            const std::string bytes = session.terminalBytes();
            EXPECT_EQ(bytes.find('\x1b'), std::string::npos) << visibleBytes(bytes);
            const std::string firstLine = row.expectedStart.substr(0, row.expectedStart.find('\n'));
            EXPECT_TRUE(session.screen().find(firstLine)) << session.describe();
        }
    }
}

TEST(CommandLineProgramTest, UnknownOptionsStopBeforeAnythingIsOpened) {
    struct Row {
        std::vector<std::string> arguments;
        std::string unknown;
    };
    const Row rows[] = {
        {{"-d"}, "-d"},
        {{"--dryrun"}, "--dryrun"},
        {{"-x"}, "-x"},
        {{"-nd"}, "-nd"},
        {{"nightly", "-n", "--dry"}, "--dry"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.unknown);
        RunDir dir;
        writeLeague(dir, kCompletedGame);
        const auto before = dir.contents();
        RunDir streams;
        SessionOptions options;
        options.directory = dir.path();
        options.fakeDate = kFixedDate;
        options.output = StandardOutput::Pipe;
        options.input = StandardInput::Null;
        options.errorFile = streams.pathOf("stderr");
        options.arguments = row.arguments;
        PtySession session(options);
        const auto status = session.waitForExit(3s);
        ASSERT_TRUE(status) << session.describe();
        EXPECT_EQ(*status, ExitStatus::exited(2));
        // Not even the lock file is made.
        EXPECT_EQ(dir.contents(), before);
        EXPECT_EQ(session.outputBytes(), "");
        const std::string errors = readFile(*options.errorFile);
        EXPECT_EQ(errors.rfind("reriduru: unknown option " + row.unknown + "\nUsage: reriduru ", 0),
                  0u)
            << errors;
    }
}

TEST(CommandLineProgramTest, OtherArgumentsStillRun) {
    RunDir dir;
    writeLeague(dir, kCompletedGame);
    SessionOptions options;
    options.directory = dir.path();
    options.fakeDate = kFixedDate;
    options.output = StandardOutput::Pipe;
    options.input = StandardInput::Null;
    // Words are no options, and after "--" nothing is.
    options.arguments = {"nightly", ".", "--", "-d", "--help"};
    const RunResult result = runToEnd(options);
    ASSERT_TRUE(result.status);
    EXPECT_EQ(*result.status, ExitStatus::exited(0));
    EXPECT_NE(result.output.find("Completed Game Removed: ANN LEE BOB RAY X 02-01-2024"),
              std::string::npos)
        << visibleBytes(result.output);
    EXPECT_TRUE(dir.exists("PLAYER.BKU"));
    EXPECT_TRUE(dir.exists("DRIM.BKU"));
}

}  // namespace
}  // namespace reriduru::harness
