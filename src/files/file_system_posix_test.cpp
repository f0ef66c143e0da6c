#include "files/file_system_posix.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "fakes/run_error_probe.h"
#include "files/record_file.h"
#include "run/run_error.h"

namespace reriduru {
namespace {

namespace fs = std::filesystem;

// Each test runs in a directory of its own, made the current directory for the test's time.
class PosixFilesTest : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "reriduru-files-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
        previous_ = fs::current_path();
        fs::current_path(directory_);
    }

    void TearDown() override {
        fs::current_path(previous_);
        fs::remove_all(directory_);
    }

    static void putFile(const std::string& name, const std::string& content) {
        std::ofstream(name, std::ios::binary) << content;
    }

    static std::string contentOf(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    static std::vector<std::string> entries() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(".")) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    PosixFileSystem posix;
    CountingBoundary boundary;
    Files files{posix, boundary};

  private:
    fs::path directory_;
    fs::path previous_;
};

TEST_F(PosixFilesTest, AMissingFileIsNotFound) {
    putFile("other.txt", "");
    EXPECT_EQ(failureOf([&] { openForReading(files, "player.bgn"); }), message::kFileNotFound);
    EXPECT_EQ(failureOf([&] { deleteFile(files, "player.bgn"); }), message::kFileNotFound);
    EXPECT_EQ(failureOf([&] { renameFile(files, "player.bgn", "x.txt"); }), message::kFileNotFound);
    EXPECT_EQ(boundary.steps, 0);
}

TEST_F(PosixFilesTest, ADirectoryOfThatNameIsRefused) {
    fs::create_directory("player.bgn");
    EXPECT_EQ(posix.open("player.bgn", OpenMode::Read).error, EISDIR);
    EXPECT_EQ(failureOf([&] { openForReading(files, "PLAYER.BGN"); }),
              message::kPathFileAccessError);
    EXPECT_EQ(failureOf([&] { createForWriting(files, "Player.bgn"); }),
              message::kPathFileAccessError);
    EXPECT_EQ(failureOf([&] { openForAppending(files, "player.BGN"); }),
              message::kPathFileAccessError);
    EXPECT_EQ(failureOf([&] { deleteFile(files, "player.bgn"); }), message::kPathFileAccessError);
    EXPECT_FALSE(files.reader || files.writer);
    EXPECT_EQ(entries(), std::vector<std::string>{"player.bgn"});
}

// For the time of a test, the process may not make a file larger than `bytes`: a write beyond
// that is refused with EFBIG, as a full medium refuses it with ENOSPC.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        previousSignal_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        ::signal(SIGXFSZ, previousSignal_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit previous_{};
    sighandler_t previousSignal_ = SIG_DFL;
};

TEST_F(PosixFilesTest, AFullMediumIsDiskFull) {
    const FileSizeLimit limit(4);
    RecordWriter& writer = createForWriting(files, "FULL.TXT");
    writeText(files, writer, "abc");
    endLine(files, writer);
    EXPECT_EQ(failureOf([&] { close(files, writer); }), message::kDiskFull);
    EXPECT_FALSE(files.writer);
    EXPECT_EQ(contentOf("FULL.TXT"), "abc\r");

    RecordWriter& synced = createForWriting(files, "full.txt");
    writeText(files, synced, "abcdef");
    EXPECT_EQ(failureOf([&] { syncToStorage(files, synced); }), message::kDiskFull);
    closeOpenFile(files);
}

TEST_F(PosixFilesTest, RenamingNeverReplacesAFile) {
    putFile("player.bgn", "new");
    putFile("PLAYER.BKU", "old");
    EXPECT_EQ(failureOf([&] { renameFile(files, "player.bgn", "player.bku"); }),
              message::kFileAlreadyExists);
    // The seam itself refuses an existing name of the same spelling.
    EXPECT_EQ(posix.renameNoReplace("player.bgn", "PLAYER.BKU"), EEXIST);
    EXPECT_EQ(contentOf("player.bgn"), "new");
    EXPECT_EQ(contentOf("PLAYER.BKU"), "old");
}

TEST_F(PosixFilesTest, NamesAreFoundWithoutRegardToCaseAndCreatedInUpperCase) {
    putFile("Player.bgn", "name, 1\r\n");
    RecordReader& reader = openForReading(files, "player.BGN");
    EXPECT_EQ(readLine(files, reader), "name, 1");
    EXPECT_TRUE(atEnd(files, reader));
    close(files, reader);

    RecordWriter& writer = createForWriting(files, "Player.bbu");
    writeText(files, writer, "new");
    endLine(files, writer);
    syncToStorage(files, writer);
    close(files, writer);
    close(files, openForAppending(files, "drim.bku"));
    EXPECT_EQ(entries(), (std::vector<std::string>{"DRIM.BKU", "PLAYER.BBU", "Player.bgn"}));

    renameFile(files, "player.bgn", "player.bku");
    renameFile(files, "player.bbu", "player.bgn");
    deleteFile(files, "Drim.Bku");
    syncDirectory(files);
    EXPECT_EQ(entries(), (std::vector<std::string>{"PLAYER.BGN", "PLAYER.BKU"}));
    EXPECT_EQ(contentOf("PLAYER.BGN"), "new\r\n");
    EXPECT_EQ(contentOf("PLAYER.BKU"), "name, 1\r\n");
    EXPECT_EQ(boundary.steps, 15);
}

TEST_F(PosixFilesTest, AppendingAndClosingChangesNothing) {
    putFile("drim.bku", "abc\x1A\x1A");
    close(files, openForAppending(files, "DRIM.BKU"));
    EXPECT_EQ(contentOf("drim.bku"), "abc\x1A\x1A");
    RecordWriter& writer = openForAppending(files, "DRIM.BKU");
    writeText(files, writer, "de");
    close(files, writer);
    EXPECT_EQ(contentOf("drim.bku"), "abcde");
}

TEST_F(PosixFilesTest, ReadsAFileOfManyBlocks) {
    std::string content;
    for (int i = 0; i < 20000; ++i) content += "player " + std::to_string(i) + ", 3, 4\r\n";
    putFile("big.txt", content);
    RecordReader& reader = openForReading(files, "big.txt");
    int lines = 0;
    std::string last;
    while (!atEnd(files, reader)) {
        last = readTextField(files, reader);
        readNumberField(files, reader);
        readNumberField(files, reader);
        ++lines;
    }
    close(files, reader);
    EXPECT_EQ(lines, 20000);
    EXPECT_EQ(last, "player 19999");
}

}  // namespace
}  // namespace reriduru
