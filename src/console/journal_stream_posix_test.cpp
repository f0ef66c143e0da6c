/*
 * Checks the parser against a table of texts, then the descriptor check against real descriptors
 * while JOURNAL_STREAM is replaced for each row. The write end of a pipe plays the journal's
 * stream, since only its device and inode matter.
 */
#include "console/journal_stream_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace reriduru {
namespace {

// The bounds are covered on both sides: 18446744073709551615 is the largest 64-bit value and is
// taken, one more overflows and gives none.
TEST(JournalStream, ValueIsDeviceColonInodeInDecimalAndNothingElse) {
    const struct {
        const char* text;
        std::optional<JournalStreamId> id;
    } rows[] = {
        {"8:12345", JournalStreamId{8, 12345}},
        {"0:0", JournalStreamId{0, 0}},
        {"18446744073709551615:1", JournalStreamId{18446744073709551615ull, 1}},
        {"", std::nullopt},
        {":", std::nullopt},
        {"8:", std::nullopt},
        {":12345", std::nullopt},
        {"8", std::nullopt},
        {"8:12345:1", std::nullopt},
        {"8:12345 ", std::nullopt},
        {" 8:12345", std::nullopt},
        {"+8:12345", std::nullopt},
        {"-8:12345", std::nullopt},
        {"0x8:12345", std::nullopt},
        {"18446744073709551616:1", std::nullopt},
    };
    for (const auto& row : rows) {
        // The quotes make an empty text or a stray blank visible in a failure's message.
        SCOPED_TRACE(std::string("\"") + row.text + "\"");
        EXPECT_EQ(readJournalStream(row.text), row.id);
    }
}

// JOURNAL_STREAM is set (or unset) for the check alone and put back as it was.
class JournalStreamValue {
  public:
    explicit JournalStreamValue(const std::optional<std::string>& value) {
        // Copied into a string, because changing the variable below may invalidate the pointer
        // from getenv.
        if (const char* old = std::getenv("JOURNAL_STREAM")) old_ = old;
        if (value) {
            ::setenv("JOURNAL_STREAM", value->c_str(), 1);
        } else {
            ::unsetenv("JOURNAL_STREAM");
        }
    }
    // A copy would put the old value back a second time, at the end of its own life.
    JournalStreamValue(const JournalStreamValue&) = delete;
    JournalStreamValue& operator=(const JournalStreamValue&) = delete;
    ~JournalStreamValue() {
        // An old value that was empty is set again as empty; only a variable that was not set at
        // all is unset.
        if (old_) {
            ::setenv("JOURNAL_STREAM", old_->c_str(), 1);
        } else {
            ::unsetenv("JOURNAL_STREAM");
        }
    }

  private:
    std::optional<std::string> old_;
};

TEST(JournalStream, DescriptorIsTheStreamOnlyWhenItsDeviceAndInodeAreTheNamedOnes) {
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const int stream = pipeEnds[1];
    const int other = ::open("/dev/null", O_WRONLY);
    ASSERT_GE(other, 0);
    struct stat status {};
    ASSERT_EQ(::fstat(stream, &status), 0);
    const std::string device = std::to_string(status.st_dev);
    const std::string inode = std::to_string(status.st_ino);
    // One higher with the device unchanged, so that row can fail to match by its inode alone.
    const std::string otherInode = std::to_string(status.st_ino + 1);

    const struct {
        const char* name;
        std::optional<std::string> value;  // none: unset
        // The row with 1000 counts on that number not being open in the test process, so that
        // fstat fails.
        int descriptor;
        bool journal;
    } rows[] = {
        {"the named stream", device + ":" + inode, stream, true},
        {"another stream (redirected by a shell)", device + ":" + inode, other, false},
        {"another inode", device + ":" + otherInode, stream, false},
        {"a value of another form", device + "/" + inode, stream, false},
        {"a closed descriptor", device + ":" + inode, 1000, false},
        {"unset", std::nullopt, stream, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Named so that it lives until the end of the loop body: a temporary would put the old
        // value back before the check below runs.
        const JournalStreamValue set(row.value);
        EXPECT_EQ(isJournalStream(row.descriptor), row.journal);
    }
    ::close(other);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

}  // namespace
}  // namespace reriduru
