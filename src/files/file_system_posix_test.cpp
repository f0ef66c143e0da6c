/*
 * Runs the POSIX file system, and the record file functions built on it, against real files in a
 * temporary directory. Many tests work twice over: they call the upper functions through `files`
 * and compare the error text, then ask `posix` directly for the errno behind it. `files` ties the
 * file system, the process identity and a counting boundary together and keeps the reader or
 * writer that is open, so a test closes one before it opens the next. Names are given relative to
 * the current directory, which is state of the whole process: the fixture sets it before a test
 * and puts it back after. The umask, the file size limit and a signal's handling are also process
 * wide, and the tests that change them restore them.
 */
#include "files/file_system_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "base/run_error.h"
#include "fakes/counting_boundary.h"
#include "files/file_errors.h"
#include "files/process_identity_posix.h"
#include "files/record_file.h"
#include "harness/run_error_probe.h"

namespace reriduru {
namespace {

using namespace harness;

namespace fs = std::filesystem;

// Each test runs in a directory of its own, made the current directory for the test's time.
class PosixFilesTest : public testing::Test {
  protected:
    // mkdtemp writes the chosen name over the six X's, so it needs a string it may change, and
    // `pattern` holds the real name only after the call. The old current directory is saved before
    // the switch, since TearDown goes back to it.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "reriduru-files-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
        previous_ = fs::current_path();
        fs::current_path(directory_);
    }

    // Leaves the directory before removing it; otherwise the process would stand in a deleted
    // directory and the next SetUp could not ask for its current path.
    void TearDown() override {
        fs::current_path(previous_);
        fs::remove_all(directory_);
    }

    // The stream is a temporary, so the content is flushed and the file closed when the statement
    // ends. An existing file is emptied and rewritten in place: it keeps its inode, its bits and
    // its other names.
    static void putFile(const std::string& name, const std::string& content) {
        std::ofstream(name, std::ios::binary) << content;
    }

    static std::string contentOf(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // A directory iterator gives the names in no set order, hence the sort. It compares bytes, so
    // capitals come before small letters: "PLAYER.BBU" stands before "Player.bgn" because 'L' is
    // less than 'l'.
    static std::vector<std::string> entries() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(".")) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    PosixFileSystem posix;
    PosixProcessIdentity process;
    CountingBoundary boundary;
    // Declared after the three objects it is built from, because members are constructed in the
    // order of their declaration and destroyed in reverse.
    Files files{posix, process, boundary};

  private:
    fs::path directory_;
    fs::path previous_;
};

TEST_F(PosixFilesTest, AMissingFileIsNotFound) {
    putFile("other.txt", "");
    EXPECT_EQ(failureOf([&] { openForReading(files, "player.bgn"); }), "File not found");
    EXPECT_EQ(failureOf([&] { deleteFile(files, "player.bgn"); }), "File not found");
    EXPECT_EQ(failureOf([&] { renameFile(files, "player.bgn", "x.txt"); }), "File not found");
    // The three refused operations end before any step is counted, so a failed name lookup leaves
    // the count at zero.
    EXPECT_EQ(boundary.steps, 0);
}

TEST_F(PosixFilesTest, ADirectoryOfThatNameIsRefused) {
    fs::create_directory("player.bgn");
    // Asked directly, the file system tells a directory apart by EISDIR; the functions below turn
    // that into the general access error, whatever the case of the name they are given.
    EXPECT_EQ(posix.open("player.bgn", OpenMode::ReadNoFollow).error, EISDIR);
    EXPECT_EQ(failureOf([&] { openForReading(files, "PLAYER.BGN"); }), "Path/File access error");
    EXPECT_EQ(failureOf([&] { createForWriting(files, "Player.bgn"); }), "Path/File access error");
    EXPECT_EQ(failureOf([&] { openForAppending(files, "player.BGN"); }), "Path/File access error");
    EXPECT_EQ(failureOf([&] { deleteFile(files, "player.bgn"); }), "Path/File access error");
    EXPECT_FALSE(files.reader || files.writer);
    EXPECT_EQ(entries(), std::vector<std::string>{"player.bgn"});
}

// For the time of a test, the process may not make a file larger than `bytes`: a write beyond
// that is refused with EFBIG, as a full medium refuses it with ENOSPC.
class FileSizeLimit {
  public:
    // Lowers only the soft limit; the hard one stays as it was, so that the destructor can raise
    // the soft limit again without privileges. SIGXFSZ has to be ignored, since by default it ends
    // the process before write can return EFBIG. A write that crosses the limit is first cut short
    // at it, and only the next one fails.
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
    // Not copyable: the destructor of a copy would put the old limit back while the original is
    // still meant to hold it down.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit previous_{};
    sighandler_t previousSignal_ = SIG_DFL;
};

TEST_F(PosixFilesTest, AFullMediumIsDiskFull) {
    const FileSizeLimit limit(4);
    RecordWriter& writer = createForWriting(files, "FULL.TXT");
    // Three bytes are within the limit of 4, and they are not yet written at this point anyway, so
    // nothing is raised here.
    writeText(files, writer, "abc");
    // The line goes to the file as it ends.
    EXPECT_EQ(failureOf([&] { endLine(files, writer); }), "Disk full");
    // Closing after the failed write raises nothing more. The line was "abc\r\n", 5 bytes against
    // a limit of 4, so the file holds the first 4 and lacks the line feed.
    close(files, writer);
    EXPECT_FALSE(files.writer);
    EXPECT_EQ(contentOf("FULL.TXT"), "abc\r");

    // Here no line is ended: the 6 bytes wait in the writer until the sync has to write them, so
    // the failure shows up there and not in writeText.
    RecordWriter& synced = createForWriting(files, "full.txt");
    writeText(files, synced, "abcdef");
    EXPECT_EQ(failureOf([&] { syncToStorage(files, synced); }), "Disk full");
    closeOpenFile(files);
}

TEST_F(PosixFilesTest, RenamingNeverReplacesAFile) {
    putFile("player.bgn", "new");
    putFile("PLAYER.BKU", "old");
    // The target is spelled unlike the entry on disk, so a rename by exact name would succeed and
    // leave two files that differ only in case. The refusal has to come from the lookup that
    // disregards case.
    EXPECT_EQ(failureOf([&] { renameFile(files, "player.bgn", "player.bku"); }),
              "File already exists");
    // The seam itself refuses an existing name of the same spelling.
    EXPECT_EQ(posix.renameNoReplace("player.bgn", "PLAYER.BKU"), EEXIST);
    EXPECT_EQ(contentOf("player.bgn"), "new");
    EXPECT_EQ(contentOf("PLAYER.BKU"), "old");
}

TEST_F(PosixFilesTest, NamesAreFoundWithoutRegardToCaseAndCreatedInUpperCase) {
    // The mixed case shows which spelling wins: an existing file keeps the one it has on disk,
    // while a name the run creates is put in capitals.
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
    // Opening a missing file for appending creates it, so closing it at once leaves an empty
    // DRIM.BKU.
    close(files, openForAppending(files, "drim.bku"));
    EXPECT_EQ(entries(), (std::vector<std::string>{"DRIM.BKU", "PLAYER.BBU", "Player.bgn"}));

    // The order matters, because a rename never replaces an entry: player.bgn must first move away
    // to player.bku before the new file can take its name. Both targets come out in capitals.
    renameFile(files, "player.bgn", "player.bku");
    renameFile(files, "player.bbu", "player.bgn");
    deleteFile(files, "Drim.Bku");
    syncDirectory(files);
    EXPECT_EQ(entries(), (std::vector<std::string>{"PLAYER.BGN", "PLAYER.BKU"}));
    EXPECT_EQ(contentOf("PLAYER.BGN"), "new\r\n");
    EXPECT_EQ(contentOf("PLAYER.BKU"), "name, 1\r\n");
    // The count runs over the whole test, from the first open to the directory sync, so a change
    // to the operations above can change it.
    EXPECT_EQ(boundary.steps, 15);
}

// The trailing 0x1A bytes stay as long as nothing is written. The first text written starts at the
// first of them, not at the end of the file: "abc" and two such bytes become "abcde" once "de" is
// appended.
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
    // The 20000 lines come to 388,890 bytes, so fields and line ends fall at many different
    // offsets, across page borders as well.
    for (int i = 0; i < 20000; ++i) content += "player " + std::to_string(i) + ", 3, 4\r\n";
    putFile("big.txt", content);
    RecordReader& reader = openForReading(files, "big.txt");
    int lines = 0;
    std::string last;
    // Each pass must read all three fields, because the line count relies on the last number field
    // also consuming the line end. Skipping one would shift every later read.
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

// A file is read in place, with a NUL after its last byte whether or not it fills its last
// page. Grown by another program while it is read, it still ends where it ended; cut short, its
// whole pages past the new end read as zero bytes instead of ending the run with a bus error.
TEST_F(PosixFilesTest, AMappedFileGrownOrCutShortNeverReadsPastItsMappedEnd) {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // One size fills its last page exactly and the other leaves 100 bytes in a fourth page. With
    // pages of 4096 bytes these are 12288 and 12388. In the first case the NUL after the content
    // cannot come from the zero filled rest of a page.
    for (const std::size_t size : {3 * page, 3 * page + 100}) {
        SCOPED_TRACE(size);
        putFile("cut.txt", std::string(size, 'x'));
        const auto opened = posix.open("cut.txt", OpenMode::ReadNoFollow);
        ASSERT_TRUE(opened.ok());
        const auto mapped = posix.mapForReading(opened.value);
        ASSERT_TRUE(mapped.ok());
        const std::string_view bytes = mapped.value->bytes();
        ASSERT_EQ(bytes.size(), size);
        EXPECT_EQ(bytes.data()[size], '\0');
        EXPECT_EQ(static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), 'x')), size);

        // Grown by another program: what it appends is no byte of the content, in the last
        // page of the content as well.
        std::ofstream("cut.txt", std::ios::binary | std::ios::app) << std::string(page, 'y');
        EXPECT_EQ(bytes.data()[size], '\0');
        EXPECT_EQ(static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), 'x')), size);
        // Looks at one byte more than the content, so that the place of the NUL is searched for
        // appended bytes too.
        EXPECT_EQ(std::string_view(bytes.data(), size + 1).find('y'), std::string_view::npos);

        // Cut short: the bytes of a last page that the content filled in part were copied, and
        // stay as they were read.
        ASSERT_EQ(::truncate("cut.txt", static_cast<off_t>(page / 2)), 0);
        // With pages of 4096 bytes the file is cut to 2048, and those bytes still read as 'x'. For
        // size 12288 nothing else does; for 12388 the 100 copied bytes of the last page do as
        // well, which makes 2148.
        EXPECT_EQ(static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), 'x')),
                  page / 2 + size % page);
        EXPECT_EQ(bytes.data()[size], '\0');
        EXPECT_EQ(posix.close(opened.value), 0);
    }
}

// ---- Sharing the directory with other programs ----

TEST_F(PosixFilesTest, OneLockOfTheDirectoryAtATimeOnAFileOfTheRunsOwn) {
    // With no umask the bits found on the lock file are exactly those it was given; a usual mask
    // of 022 would hide bits for group and others that were asked for by mistake.
    const mode_t previousMask = ::umask(0);
    // A lock on the directory itself, as any user who may read it can take, keeps no run out.
    const int directory = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(directory, 0);
    ASSERT_EQ(::flock(directory, LOCK_EX | LOCK_NB), 0);
    // The refused run counts on a boundary of its own, so that its zero steps can be told from the
    // steps of the run that holds the lock.
    CountingBoundary otherBoundary;
    {
        // Two file system objects stand for two runs. This works within one process because flock
        // belongs to the open file description, not to the process. The end of the block destroys
        // `first` and with it the lock.
        PosixFileSystem first;
        PosixFileSystem second;
        Files firstRun{first, process, boundary};
        Files other{second, process, otherBoundary};
        lockDirectory(firstRun);
        EXPECT_EQ(second.lockDirectory("RERIDURU.LCK"), EWOULDBLOCK);
        EXPECT_EQ(failureOf([&] { lockDirectory(other); }), "Permission denied");
        EXPECT_EQ(otherBoundary.steps, 0);
        struct stat lock {};
        ASSERT_EQ(::stat("RERIDURU.LCK", &lock), 0);
        EXPECT_EQ(lock.st_mode & 07777, 0600u);
        EXPECT_EQ(lock.st_size, 0);
        EXPECT_EQ(lock.st_uid, ::geteuid());
    }
    ::umask(previousMask);
    ::close(directory);
    // The lock file stays, empty, once its holder is gone, and the next run takes it.
    PosixFileSystem third;
    EXPECT_EQ(third.lockDirectory("RERIDURU.LCK"), 0);
    EXPECT_EQ(entries(), (std::vector<std::string>{"RERIDURU.LCK"}));
    EXPECT_EQ(contentOf("RERIDURU.LCK"), "");
}

TEST_F(PosixFilesTest, ALockFileThatIsALinkOrNoRegularFileIsNeverOpened) {
    fs::create_directory("elsewhere");
    putFile("elsewhere/victim", "precious");
    const struct {
        const char* label;
        // ASSERT macros return from the function they stand in, so each of these lambdas has to
        // return void.
        std::function<void()> make;  // makes RERIDURU.LCK
        std::string message;
    } rows[] = {
        {"a dangling link", [] { ASSERT_EQ(::symlink("elsewhere/made", "RERIDURU.LCK"), 0); },
         "RERIDURU.LCK is a symbolic link"},
        {"a link to a file", [] { ASSERT_EQ(::symlink("elsewhere/victim", "RERIDURU.LCK"), 0); },
         "RERIDURU.LCK is a symbolic link"},
        {"a link to a terminal", [] { ASSERT_EQ(::symlink("/dev/tty", "RERIDURU.LCK"), 0); },
         "RERIDURU.LCK is a symbolic link"},
        {"a FIFO", [] { ASSERT_EQ(::mkfifo("RERIDURU.LCK", 0600), 0); },
         std::string("Path/File access error")},
        {"a directory", [] { fs::create_directory("RERIDURU.LCK"); },
         std::string("Path/File access error")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        // Removes a link itself and not what it points to, so the victim outlives each row.
        fs::remove_all("RERIDURU.LCK");
        row.make();
        // A new file system for each row, so that no row starts with a lock descriptor left by an
        // earlier one.
        PosixFileSystem fileSystem;
        Files run{fileSystem, process, boundary};
        EXPECT_EQ(failureOf([&] { lockDirectory(run); }), row.message);
        // A creating open that followed the dangling link would have made this file.
        EXPECT_FALSE(fs::exists("elsewhere/made"));
        EXPECT_EQ(contentOf("elsewhere/victim"), "precious");
    }
}

// A socket named `name` in the current directory, bound and left without a listener.
void makeSocket(const std::string& name) {
    // Binding is what makes the directory entry, and closing the descriptor does not remove it.
    // The address starts as zeros and the copy stops one byte short of the array, so the path
    // stays terminated although copy adds no NUL.
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(descriptor, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    name.copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(descriptor);
}

TEST_F(PosixFilesTest, OnlyRegularFilesAreOpenedAndOpeningNeverWaits) {
    const struct {
        const char* label;
        std::function<void()> make;  // makes drim.idx
    } rows[] = {
        {"a FIFO", [] { ASSERT_EQ(::mkfifo("drim.idx", 0644), 0); }},
        {"a link to a FIFO",
         [] {
             ASSERT_EQ(::mkfifo("fifo", 0644), 0);
             ASSERT_EQ(::symlink("fifo", "drim.idx"), 0);
         }},
        {"a link to /dev/zero", [] { ASSERT_EQ(::symlink("/dev/zero", "drim.idx"), 0); }},
        {"a link to /dev/full", [] { ASSERT_EQ(::symlink("/dev/full", "drim.idx"), 0); }},
        {"a link to a terminal", [] { ASSERT_EQ(::symlink("/dev/tty", "drim.idx"), 0); }},
        {"a socket", [] { makeSocket("drim.idx"); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        // Both names have to go before the next row, since mkfifo, symlink and bind all fail on an
        // existing entry.
        fs::remove_all("drim.idx");
        fs::remove_all("fifo");
        row.make();
        // Read without following links, a link is told as such, whatever it points to.
        const bool link = fs::is_symlink(fs::symlink_status("drim.idx"));
        // The message names the entry as it is spelled on disk, not as the caller wrote it.
        // Appending, below, gives the general access error for links too.
        EXPECT_EQ(failureOf([&] { openForReading(files, "DRIM.IDX"); }),
                  link ? "drim.idx is a symbolic link" : "Path/File access error");
        EXPECT_EQ(failureOf([&] { openForAppending(files, "drim.idx"); }),
                  "Path/File access error");
        EXPECT_FALSE(files.reader || files.writer);
        EXPECT_TRUE(fs::exists(fs::symlink_status("drim.idx")));
    }
}

// The configuration too is never read through a link: a run of root would read whatever it
// points at.
TEST_F(PosixFilesTest, NoFileIsReadThroughALinkTheConfigurationIncluded) {
    putFile("limits.txt", "7\r\n30\r\n");
    ASSERT_EQ(::symlink("limits.txt", "RERIDURU.CFG"), 0);
    EXPECT_EQ(failureOf([&] { openForReading(files, "reriduru.cfg"); }),
              "RERIDURU.CFG is a symbolic link");
    // The refused open leaves no record of a file read, so a later step cannot take the status of
    // the link's target for that of the configuration.
    EXPECT_EQ(fileRead(files, "RERIDURU.CFG"), nullptr);
    struct stat target {};
    ASSERT_EQ(::stat("limits.txt", &target), 0);
    // The status is that of the entry itself: a link is reported as a link, not as the regular
    // file behind it.
    EXPECT_EQ(entryStatus(files, "RERIDURU.CFG")->kind, FileKind::SymbolicLink);
    EXPECT_EQ(entryStatus(files, "limits.txt")->inode, target.st_ino);
    EXPECT_EQ(entryStatus(files, "missing.txt"), std::nullopt);
}

TEST_F(PosixFilesTest, WritingNeverGoesThroughALinkOrAnotherNameOfTheFile) {
    fs::create_directory("elsewhere");
    const struct {
        const char* label;
        std::function<void()> make;  // makes PLAYER.BBU
        const char* target;          // what must stay as it was (or stay missing)
        std::optional<std::string> targetContent;
    } rows[] = {
        {"a link to a file", [] { ASSERT_EQ(::symlink("elsewhere/victim", "PLAYER.BBU"), 0); },
         "elsewhere/victim", "precious"},
        {"a dangling link", [] { ASSERT_EQ(::symlink("elsewhere/new", "PLAYER.BBU"), 0); },
         "elsewhere/new", std::nullopt},
        {"a second name of a file", [] { ASSERT_EQ(::link("elsewhere/victim", "PLAYER.BBU"), 0); },
         "elsewhere/victim", "precious"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        // Takes away only the name. In the last row PLAYER.BBU may share its inode with the
        // victim, and putFile rewrites the victim in place, so the name has to be gone first.
        fs::remove("PLAYER.BBU");
        fs::remove("elsewhere/new");
        putFile("elsewhere/victim", "precious");
        row.make();

        // All three rows hold only if the existing entry is replaced by a new file. Emptying and
        // rewriting it would reach the victim through the link, or through the inode that the
        // second name shares.
        RecordWriter& writer = createForWriting(files, "Player.bbu");
        writeText(files, writer, "new");
        close(files, writer);

        EXPECT_EQ(contentOf("PLAYER.BBU"), "new");
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status("PLAYER.BBU")));
        // One name only: the new file is no longer the victim's inode, whose count was 2 after the
        // link was made.
        EXPECT_EQ(fs::hard_link_count("PLAYER.BBU"), 1u);
        // A row without content expects the target to be missing still, which is asked without
        // following links.
        if (row.targetContent) {
            EXPECT_EQ(contentOf(row.target), *row.targetContent);
        } else {
            EXPECT_FALSE(fs::exists(fs::symlink_status(row.target)));
        }
    }
    // Appending through a link is refused.
    ASSERT_EQ(::symlink("elsewhere/victim", "player.bku"), 0);
    EXPECT_EQ(failureOf([&] { openForAppending(files, "PLAYER.BKU"); }), "Path/File access error");
    EXPECT_EQ(contentOf("elsewhere/victim"), "precious");
}

TEST_F(PosixFilesTest, NewFilesAreCreatedForTheRunAloneThenGivenTheBitsOfTheFileTheyReplace) {
    const mode_t previousMask = ::umask(0);
    putFile("player.bgn", "old");
    ::chmod("player.bgn", 0640);
    // The file is read and closed only to leave the record that fileRead gives back below, with
    // the status to copy.
    close(files, openForReading(files, "player.bgn"));
    RecordWriter& plain = createForWriting(files, "other.new");
    EXPECT_EQ(fs::status("OTHER.NEW").permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
    close(files, plain);

    // Has to come before the creation it applies to. The name is matched without regard to case:
    // it is given here as "Player.bbu" and created as "PLAYER.BBU". OTHER.NEW had no such call and
    // stays at 0600.
    createLike(files, "Player.bbu", fileRead(files, "player.bgn")->status);
    RecordWriter& like = createForWriting(files, "PLAYER.BBU");
    EXPECT_EQ(fs::status("PLAYER.BBU").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    close(files, like);
    ::umask(previousMask);

    if (::geteuid() != 0) GTEST_SKIP() << "giving a file another owner needs root";
    ASSERT_EQ(::chown("player.bgn", 65534, 65534), 0);
    // The owner changed after the file was read, so the status is asked for anew instead of taken
    // from the earlier record.
    FileStatus owned = *entryStatus(files, "player.bgn");
    createLike(files, "Player.bbu", owned);
    close(files, createForWriting(files, "Player.bbu"));
    struct stat created {};
    ASSERT_EQ(::stat("PLAYER.BBU", &created), 0);
    EXPECT_EQ(created.st_uid, 65534u);
    EXPECT_EQ(created.st_gid, 65534u);
    EXPECT_EQ(created.st_mode & 07777, 0640u);
}

// A file that cannot be synced or started early that way (a pipe: EINVAL, ESPIPE) counts as
// done; any other refusal is the caller's to raise, never dropped.
TEST_F(PosixFilesTest, OnlyTheAnswersOfFilesThatCannotBeSyncedCountAsDone) {
    // A pipe stands in for a file without storage: fsync answers EINVAL on it, and starting the
    // writeback of a range answers ESPIPE.
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    EXPECT_EQ(posix.sync(pipe[1]), 0);
    EXPECT_EQ(posix.startWriteback(pipe[1], 0, 4096), 0);
    ::close(pipe[0]);
    ::close(pipe[1]);
    // A descriptor that is no longer open.
    EXPECT_EQ(posix.sync(pipe[1]), EBADF);
    EXPECT_EQ(posix.startWriteback(pipe[1], 0, 4096), EBADF);
}

}  // namespace
}  // namespace reriduru
