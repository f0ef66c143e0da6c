// Runs that no one watches (no terminal on standard output, no controlling terminal): no pause
// waits, and a held lock is waited for; runs on a console and dry runs keep both as they are.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "harness/file_bytes.h"
#include "harness/run_fixture.h"
#include "harness/run_texts.h"
#include "run/run_driver.h"

namespace reriduru {
namespace {

using namespace harness;
using namespace std::chrono_literals;

// How a run's terminal is: a console, or none.
enum class Setting { TerminalOutput, RedirectedFromATerminal, NoConsole };

void set(FakeTerminal& terminal, Setting setting) {
    terminal.outputTerminal = setting == Setting::TerminalOutput;
    terminal.inputTerminal = setting != Setting::NoConsole;
    terminal.controllingTerminal = setting != Setting::NoConsole;
}

TEST(UnattendedRun, WithoutAConsoleNoPauseWaitsAndTheTranscriptAndFilesStayTheSame) {
    const FixtureData data = loadFixtureData("worked_example");
    DriverRun watched(data.before);
    set(watched.terminal, Setting::RedirectedFromATerminal);
    EXPECT_EQ(watched.run(), 0);
    // The five slots' pauses and the closing one, each its whole length.
    EXPECT_EQ(watched.terminal.waits.size(), 6u);
    EXPECT_GE(watched.terminal.elapsed(), 10s);

    DriverRun unwatched(data.before);
    set(unwatched.terminal, Setting::NoConsole);
    EXPECT_EQ(unwatched.run(), 0);
    EXPECT_TRUE(unwatched.terminal.waits.empty());
    EXPECT_EQ(unwatched.terminal.elapsed(), 0s);

    EXPECT_EQ(unwatched.terminal.output, watched.terminal.output);
    EXPECT_EQ(unwatched.terminal.output, loadFixtureFile("worked_example/transcript.txt"));
    EXPECT_EQ(unwatched.memory.files(), watched.memory.files());
    EXPECT_EQ(leagueFiles(unwatched.memory.files()), data.after);
}

TEST(UnattendedRun, AHeldLockIsWaitedForTenMinutesWithoutAConsoleOnlyAndNeverByADryRun) {
    const FixtureData data = loadFixtureData("worked_example");
    struct Row {
        const char* label;
        Setting setting;
        RunMode mode;
        int refusals;  // how often the lock is found held; negative: all the time
        int exitStatus;
        std::chrono::seconds waited;  // on the run's clock, until the lock was taken or given up
    };
    const Row rows[] = {
        {"no console, released after three tries", Setting::NoConsole, RunMode::Maintenance, 3, 0,
         3s},
        {"no console, held for good", Setting::NoConsole, RunMode::Maintenance, -1, 75, 600s},
        {"on a terminal", Setting::TerminalOutput, RunMode::Maintenance, -1, 75, 0s},
        {"redirected from a terminal", Setting::RedirectedFromATerminal, RunMode::Maintenance, -1,
         75, 0s},
        {"a dry run without a console", Setting::NoConsole, RunMode::DryRun, -1, 75, 0s},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        DriverRun run(data.before);
        set(run.terminal, row.setting);
        run.memory.refuseLock(EWOULDBLOCK, row.refusals);

        EXPECT_EQ(run.run(row.mode), row.exitStatus);

        if (row.exitStatus == 0) {
            EXPECT_EQ(run.terminal.output, loadFixtureFile("worked_example/transcript.txt"));
            EXPECT_EQ(leagueFiles(run.memory.files()), data.after);
            EXPECT_EQ(run.terminal.elapsed(), row.waited);
        } else {
            EXPECT_NE(run.terminal.output.find("Permission denied in module RERIDURU"),
                      std::string::npos)
                << run.terminal.output;
            EXPECT_TRUE(run.memory.files() == data.before);
            EXPECT_GE(run.terminal.elapsed(), row.waited);
            EXPECT_LT(run.terminal.elapsed(), row.waited + 2s);
        }
        if (row.waited == 0s) {
            EXPECT_EQ(run.memory.lockAttempts(), 1);
        }
    }
}

}  // namespace
}  // namespace reriduru
