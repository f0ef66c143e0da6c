// The built program given a RERIDURU.CFG whose limits are no numbers of days: it stops at the
// error line naming the limit and the text found, before it reads anything else, and every file
// of the league stays as it was.

#include <gtest/gtest.h>

#include <string>

#include "harness/dates.h"
#include "harness/file_bytes.h"
#include "harness/fixtures.h"
#include "harness/pty_session.h"
#include "harness/run_dir.h"
#include "harness/run_texts.h"

namespace reriduru::harness {
namespace {

TEST(ConfigurationProgramTest, ALimitThatIsNoNumberOfDaysStopsTheRunAndChangesNothing) {
    struct Row {
        const char* name;
        std::string config;
        std::string message;
    };
    const Row rows[] = {
        {"a word after each number", "7 days\r\n30 days\r\n",
         "RERIDURU.CFG inactive limit \"days\" is not a number of days"},
        {"two words", "abc\r\ndef\r\n",
         "RERIDURU.CFG completed limit \"abc\" is not a number of days"},
        {"negative limits", "-1\r\n-1\r\n",
         "RERIDURU.CFG completed limit \"-1\" is less than 0 days"},
        {"a byte-order mark",
         "\xEF\xBB\xBF"
         "7\r\n30\r\n",
         "RERIDURU.CFG completed limit \"\\xEF\\xBB\\xBF7\" is not a number of days"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RunDir dir;
        // A league that a run at this date changes: games due in both ways, losses to credit.
        dir.copyFrom(fixturePath("typical_run") / "before");
        dir.write("RERIDURU.CFG", row.config);
        const auto before = dir.contents();
        SessionOptions options;
        options.directory = dir.path();
        options.fakeDate = kFixedDate;
        options.input = StandardInput::Null;
        options.output = StandardOutput::Pipe;
        const RunResult result = runToEnd(options);

        ASSERT_TRUE(result.status) << "did not end in time";
        EXPECT_FALSE(result.status->signalled) << *result.status;
        EXPECT_TRUE(isOnlyErrorLine(result.output, row.message)) << visibleBytes(result.output);
        // No file created, removed, renamed or changed.
        EXPECT_EQ(dir.contents(), withLockFile(before));
    }
}

}  // namespace
}  // namespace reriduru::harness
