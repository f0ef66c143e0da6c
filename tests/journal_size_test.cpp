// The built program beside files larger than the journal ever records: a sparse new file of
// 20 GB beside a forged journal, a sparse journal of 3 GB. The refusal comes from the sizes
// alone: strace shows that the large file is never opened.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "harness/data_files.h"
#include "harness/file_bytes.h"
#include "harness/key_presses.h"
#include "harness/launcher.h"
#include "harness/pty_session.h"
#include "harness/run_dir.h"
#include "harness/run_texts.h"
#include "rules/rotation/rotation_journal.h"
#include "rules/rotation/rotation_recovery.h"

namespace reriduru::harness {
namespace {

namespace fs = std::filesystem;

// Runs the program on a terminal session with its output piped, and returns that output. The exit
// status is checked here with EXPECT, so on a mismatch the caller still gets the output to
// examine.
std::string runUnder(const fs::path& directory, const std::string& program,
                     const std::vector<std::string>& arguments) {
    SessionOptions options;
    options.directory = directory;
    options.output = StandardOutput::Pipe;
    options.program = program;
    options.arguments = arguments;
    PtySession session(options);
    session.waitForRawMode();
    // Each run here stops through the error stop.
    EXPECT_EQ(pressKeysUntilExit(session), ExitStatus::exited(1)) << session.describe();
    return session.outputBytes();
}

TEST(JournalSizes, AFileLargerThanTheJournalSaysIsRefusedWithoutBeingRead) {
    const std::optional<fs::path> strace = programOnPath("strace");
    if (!strace) GTEST_SKIP() << "strace is not installed";
    const std::string config = configText("7", "30");
    const std::string players =
        playerFileText("KRV LEAGUE", {{"ANN LEE", "10", "15", "5", "1500", "A"}});
    const std::string index =
        gameIndexText({{1, gameLine("ANN LEE", "BOB RAY", "B", "01-15-2000")}});
    // Only the first stamp, for a new player file of 25 bytes, disagrees with the directory. The
    // index stamps match DRIM.IBU and drim.idx, and the third matches player.bgn, so the refusal
    // can be pinned on PLAYER.BBU.
    const std::string forged = journalText(RotationJournal{
        stampOf("a small new player file\r\n"), stampOf(index), stampOf(players), stampOf(index)});
    const struct {
        const char* label;
        const char* large;  // the sparse file
        // The ULL in the sizes matters: 20 << 30 is 21474836480, too large for a 32-bit int.
        std::uintmax_t size;
        std::string message;
    } rows[] = {
        {"a 20 GB sparse PLAYER.BBU beside a forged journal", "PLAYER.BBU", 20ULL << 30,
         "RERIDURU.JNL does not match PLAYER.BBU"},
        {"a 3 GB sparse journal", "RERIDURU.JNL", 3ULL << 30, "RERIDURU.JNL is damaged"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        RunDir dir;
        dir.write("RERIDURU.CFG", config);
        dir.write("player.bgn", players);
        dir.write("drim.idx", index);
        dir.write("PLAYER.BBU", "");
        dir.write("DRIM.IBU", index);
        dir.write("RERIDURU.JNL", forged);
        // Comes after the writes because the file must exist to be extended. The added range reads
        // as zeros and, where sparse files are supported, takes no disk space.
        fs::resize_file(dir.pathOf(row.large), row.size);
        // A directory of its own keeps the trace out of the data directory under test.
        const RunDir traceDir;
        const std::string trace = traceDir.pathOf("trace").string();
        const std::string output =
            runUnder(dir.path(), strace->string(),
                     {"-f", "-qq", "-o", trace, "-P", fs::canonical(dir.pathOf(row.large)).string(),
                      "-e", "trace=open,openat,read,pread64,mmap", defaultProgram().string()});
        // Must come before the checks: without tracing, the trace would be empty for the wrong
        // reason.
        if (output.find("ptrace") != std::string::npos) GTEST_SKIP() << "strace cannot trace here";

        EXPECT_EQ(errorMessage(output), row.message) << visibleBytes(output);
        // A trace file that is absent counts as empty. The message checked above shows that the
        // program did run, which an empty trace alone would not.
        const std::string calls = readFileIfAny(trace).value_or("");
        EXPECT_TRUE(calls.empty()) << "the large file was read: " << calls.substr(0, 200);
        // Nothing changed.
        EXPECT_EQ(fs::file_size(dir.pathOf(row.large)), row.size);
        // The small files are compared byte for byte, the large one by size only, as reading it
        // back would take gigabytes of memory.
        EXPECT_EQ(dir.read("player.bgn"), players);
        EXPECT_EQ(dir.read("drim.idx"), index);
        EXPECT_TRUE(dir.exists("PLAYER.BBU") && dir.exists("DRIM.IBU") &&
                    dir.exists("RERIDURU.JNL"));
    }
}

}  // namespace
}  // namespace reriduru::harness
