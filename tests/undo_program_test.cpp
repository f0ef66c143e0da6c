// The built program on the project's sample league: a run, --last, --restore, and --restore once
// more, each file compared byte for byte with the league before the run and after it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "harness/file_bytes.h"
#include "harness/fixtures.h"
#include "harness/pty_session.h"
#include "harness/run_dir.h"
#include "harness/run_texts.h"

namespace reriduru::harness {
namespace {

namespace fs = std::filesystem;
using Contents = std::map<std::string, std::string>;

struct Ran {
    std::optional<ExitStatus> status;
    std::string output;
};

Ran runProgram(const RunDir& dir, std::vector<std::string> arguments) {
    SessionOptions options;
    options.directory = dir.path();
    options.input = StandardInput::Null;
    options.output = StandardOutput::Pipe;
    options.arguments = std::move(arguments);
    PtySession session(options);
    Ran ran;
    ran.status = session.waitForExit();
    ran.output = session.outputBytes();
    return ran;
}

// The four files of the league, by their upper-case names.
Contents leagueOf(const Contents& contents) {
    Contents league;
    for (const char* name : {"player.bgn", "drim.idx", "player.bku", "drim.bku"}) {
        if (const std::optional<std::string> bytes = findAnyCase(contents, name)) {
            league[name] = *bytes;
        }
    }
    return league;
}

TEST(UndoProgramTest, ARunOfTheSampleLeagueIsRestoredAndRedone) {
    RunDir dir;
    // The sample league, its game dates set relative to today as the demo sets them.
    const fs::path script = fixturePath("../../scripts/league.sh");
    ASSERT_EQ(std::system(("bash '" + script.string() + "' '" + dir.path().string() + "'").c_str()),
              0);
    const Contents before = dir.contents();

    const Ran run = runProgram(dir, {});
    ASSERT_EQ(run.status, ExitStatus::exited(0)) << visibleBytes(run.output);
    const Contents ran = dir.contents();
    ASSERT_TRUE(ran.contains("RERIDURU.LST"));

    const Ran last = runProgram(dir, {"--last"});
    EXPECT_EQ(last.status, ExitStatus::exited(0)) << visibleBytes(last.output);
    EXPECT_NE(last.output.find("Removed: slot 3, ANN LEE and EVE KAY, B, "), std::string::npos)
        << visibleBytes(last.output);
    EXPECT_NE(last.output.find("--restore would put the files the run read back in place.\r\n"),
              std::string::npos)
        << visibleBytes(last.output);
    EXPECT_EQ(dir.contents(), ran) << "--last writes nothing";

    const Ran restore = runProgram(dir, {"--restore"});
    EXPECT_EQ(restore.status, ExitStatus::exited(0)) << visibleBytes(restore.output);
    const Contents restored = leagueOf(dir.contents());
    EXPECT_EQ(restored.at("player.bgn"), before.at("player.bgn"));
    EXPECT_EQ(restored.at("drim.idx"), before.at("drim.idx"));
    EXPECT_EQ(restored.at("player.bku"), *findAnyCase(ran, "player.bgn"));
    EXPECT_EQ(restored.at("drim.bku"), *findAnyCase(ran, "drim.idx"));

    const Ran redo = runProgram(dir, {"--restore"});
    EXPECT_EQ(redo.status, ExitStatus::exited(0)) << visibleBytes(redo.output);
    EXPECT_EQ(leagueOf(dir.contents()), leagueOf(ran));

    // A move of the game since: the restore refuses and changes nothing.
    std::string moved = *dir.read("drim.idx");
    moved.insert(moved.find("\r\n"), " ");
    dir.write("drim.idx", moved);
    const Contents movedContents = dir.contents();
    const Ran refused = runProgram(dir, {"--restore"});
    EXPECT_EQ(refused.status, ExitStatus::exited(1));
    EXPECT_EQ(errorMessage(refused.output),
              "drim.idx is not what the last run wrote: restoring would lose what was written to "
              "it since")
        << visibleBytes(refused.output);
    EXPECT_EQ(dir.contents(), movedContents);
}

}  // namespace
}  // namespace reriduru::harness
