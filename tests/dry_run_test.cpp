// The dry run of the built program: on the terminal it writes the plain transcript and leaves
// the terminal's modes and screen alone, waits for nothing, and leaves every file of the league
// as it was.

#include <gtest/gtest.h>

#include <string>

#include "harness/dates.h"
#include "harness/file_bytes.h"
#include "harness/fixtures.h"
#include "harness/pty_session.h"
#include "harness/run_dir.h"

namespace reriduru::harness {
namespace {

TEST(DryRun, OnTheTerminalShowsThePlainTranscriptAndChangesNothing) {
    RunDir dir;
    dir.copyFrom(fixturePath("worked_example/before"));
    const auto before = dir.contents();
    SessionOptions options;
    options.directory = dir.path();
    options.fakeDate = kFixedDate;
    options.arguments = {"--dry-run"};
    PtySession session(options);

    ASSERT_EQ(session.waitForExit(), ExitStatus::exited(0)) << session.describe();

    const std::string shown = session.terminalBytes();
    // Plain lines, no sequence: a preview is read in the scrollback.
    EXPECT_EQ(shown.find('\x1b'), std::string::npos) << visibleBytes(shown);
    const std::string transcript = loadFixtureFile("worked_example/transcript.txt");
    const std::string upToSummary = transcript.substr(0, transcript.find("Updating Player File"));
    EXPECT_EQ(shown, upToSummary +
                         "Dry run: 2 games would be removed, 1 loss credited. Nothing was "
                         "written.\r\n")
        << visibleBytes(shown);
    EXPECT_EQ(session.modesAfter(), session.modesBefore());
    // The lock file is the one file a dry run may create.
    EXPECT_EQ(dir.contents(), withLockFile(before));
}

}  // namespace
}  // namespace reriduru::harness
