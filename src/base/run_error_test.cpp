/*
 * Checks how a failure is addressed, shown and explained. The failures are raised for real and
 * caught, so the tests see the same RunError a caller would, including the location taken from the
 * default argument.
 */
#include "base/run_error.h"

#include <gtest/gtest.h>

namespace reriduru {
namespace {

TEST(RunError, LocationIsTwoGroupsOfFourUpperCaseHexDigits) {
    EXPECT_EQ(formatLocation({0x0000, 0x0000}), "0000:0000");
    // The offset 0xA1 has only two digits of its own, so this row shows the padding with zeros.
    EXPECT_EQ(formatLocation({0xBEEF, 0x00A1}), "BEEF:00A1");
    EXPECT_EQ(formatLocation({0x1234, 0xFFFF}), "1234:FFFF");
}

TEST(RunError, EveryRaisingSiteHasItsOwnAddress) {
    // The two raises must stay on separate source lines, because the line is all that tells their
    // addresses apart.
    auto raiseHere = [](int which) {
        try {
            if (which == 0) raise(message::kFileNotFound);
            raise(message::kDiskFull);
        } catch (const RunError& error) {
            return error;
        }
        return RunError{};
    };
    const RunError first = raiseHere(0);
    const RunError second = raiseHere(1);
    EXPECT_EQ(first.message, "File not found");
    EXPECT_EQ(second.message, "Disk full");
    // Both sites lie in one file, so the segment, made from the file's name, has to agree.
    EXPECT_EQ(first.location.segment, second.location.segment);
    EXPECT_NE(first.location.offset, second.location.offset);
}

TEST(RunError, AMessageAboutAFileNamesItAndKeepsTheRestAsItsReason) {
    struct Row {
        std::string_view subject;
        std::string_view message;
        std::string_view reason;
    };
    const Row rows[] = {
        {"drim.idx", "drim.idx changed during the run", "changed during the run"},
        {"RERIDURU.JNL", "RERIDURU.JNL: PLAYER.BBU is missing", "PLAYER.BBU is missing"},
        {"RERIDURU.JNL", "RERIDURU.JNL is damaged", "is damaged"},
        // The name in another letter case is the name all the same.
        {"drim.idx", "DRIM.IDX changed since the interrupted run", "changed since the interrupted run"},
        // A message that does not begin with the name keeps all of itself as the reason.
        {"drim.idx", "PLAYER.BGN is new", "PLAYER.BGN is new"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.message));
        try {
            raiseAbout(row.subject, row.message);
        } catch (const RunError& error) {
            // The message stays whole even where the name was cut from the reason, and the subject
            // keeps the caller's letter case, "drim.idx" for "DRIM.IDX ...".
            EXPECT_EQ(error.message, row.message);
            EXPECT_EQ(error.cause.subject, row.subject);
            EXPECT_EQ(error.cause.reason, row.reason);
            EXPECT_EQ(error.cause.kind, StopKind::Failed);
        }
    }
}

}  // namespace
}  // namespace reriduru
