// The dry run of the built program: on the terminal it writes the plain transcript and leaves
// the terminal's modes and screen alone, waits for nothing, and leaves every file of the league
// as it was.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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
    std::string upToSummary = transcript.substr(0, transcript.find("Updating Player File"));
    // Its summary lines tell what would be deleted.
    const std::string done = "The KRV Maintenance Program has Deleted";
    for (std::size_t at = upToSummary.find(done); at != std::string::npos;
         at = upToSummary.find(done, at)) {
        upToSummary.replace(at, done.size(), "The KRV Maintenance Program would Delete");
    }
    EXPECT_EQ(shown, upToSummary +
                         "Dry run: 2 games would be removed, 1 loss credited.\r\n"
                         "A run would write PLAYER.BGN and DRIM.IDX anew and make the backups "
                         "PLAYER.BKU and DRIM.BKU.\r\n"
                         "Nothing was written but RERIDURU.LCK, made for the lock.\r\n")
        << visibleBytes(shown);
    EXPECT_EQ(session.modesAfter(), session.modesBefore());
    // The lock file is the one file a dry run may create.
    EXPECT_EQ(dir.contents(), withLockFile(before));
}

TEST(DryRun, InADirectoryItMayNotWriteItPreviewsWithoutTheLock) {
    if (::geteuid() != 0) GTEST_SKIP() << "a league of another user needs root";
    RunDir dir;
    dir.copyFrom(fixturePath("worked_example/before"));
    // The game's files, in a directory of root that the game's user may only read: root
    // becomes their owner, who may not make the lock file there.
    for (const char* name : {"RERIDURU.CFG", "player.bgn", "drim.idx"}) {
        ASSERT_EQ(::chown(dir.pathOf(name).c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
    const auto before = dir.contents();
    SessionOptions options;
    options.directory = dir.path();
    options.fakeDate = kFixedDate;
    options.output = StandardOutput::Pipe;
    options.arguments = {"--dry-run"};
    PtySession session(options);
    const auto status = session.waitForExit();
    ::chmod(dir.path().c_str(), 0755);

    ASSERT_EQ(status, ExitStatus::exited(0)) << session.describe();
    const std::string shown = session.outputBytes();
    EXPECT_NE(shown.find("Last Existing Game = 5 \r\nDry run: this directory may not be written "
                         "(Permission denied); RERIDURU.LCK not taken, a run would stop.\r\n"),
              std::string::npos)
        << visibleBytes(shown);
    EXPECT_TRUE(shown.ends_with("Nothing was written.\r\n")) << visibleBytes(shown);
    EXPECT_EQ(dir.contents(), before);
}

}  // namespace
}  // namespace reriduru::harness
