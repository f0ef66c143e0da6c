/*
 * Checks what a raised failure carries: the printed form of its address, the address itself, and
 * the message and cause built from a file's name and a reason. The tests raise real failures and
 * inspect the caught RunError.
 */
#include "base/run_error.h"

#include <gtest/gtest.h>

namespace reriduru {
namespace {

TEST(RunError, LocationIsTwoGroupsOfFourUpperCaseHexDigits) {
    EXPECT_EQ(formatLocation({0x0000, 0x0000}), "0000:0000");
    EXPECT_EQ(formatLocation({0xBEEF, 0x00A1}), "BEEF:00A1");
    EXPECT_EQ(formatLocation({0x1234, 0xFFFF}), "1234:FFFF");
}

TEST(RunError, EveryRaisingSiteHasItsOwnAddress) {
    // The two raises must stay on separate lines: they share a file and so a segment, and only
    // their line numbers make the offsets differ.
    auto raiseHere = [](int which) {
        try {
            if (which == 0) raise(message::kFileNotFound);
            raise(message::kDiskFull);
        } catch (const RunError& error) {
            return error;
        }
        // Not reached, as both ways through the try block end in a throw.
        return RunError{};
    };
    const RunError first = raiseHere(0);
    const RunError second = raiseHere(1);
    EXPECT_EQ(first.message, "File not found");
    EXPECT_EQ(second.message, "Disk full");
    EXPECT_EQ(first.location.segment, second.location.segment);
    EXPECT_NE(first.location.offset, second.location.offset);
}

TEST(RunError, AFailureAboutAFileNamesItInItsMessageAndGivesItsReason) {
    struct Row {
        std::string_view subject;
        Naming naming;
        std::string_view reason;
        // Written out in full rather than joined from the other fields, so the separator that each
        // naming puts in is checked too.
        std::string_view message;
    };
    const Row rows[] = {
        {"drim.idx", Naming::Leading, "changed during the run", "drim.idx changed during the run"},
        {"RERIDURU.JNL", Naming::Labelled, "PLAYER.BBU is missing",
         "RERIDURU.JNL: PLAYER.BBU is missing"},
        {"RERIDURU.JNL", Naming::Leading, "is damaged", "RERIDURU.JNL is damaged"},
        // A reason that tells what it concerns in words of its own is the whole message.
        {"drim.idx", Naming::Apart, "PLAYER.BGN is new", "PLAYER.BGN is new"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.message));
        try {
            raiseAbout(row.subject, row.naming, row.reason);
            ADD_FAILURE() << "nothing raised";
        } catch (const RunError& error) {
            EXPECT_EQ(error.message, row.message);
            EXPECT_EQ(error.cause.subject, row.subject);
            // Whatever the naming does to the message, the cause keeps subject and reason apart
            // and unchanged.
            EXPECT_EQ(error.cause.reason, row.reason);
            // raiseAbout sets no kind, so the default must come through.
            EXPECT_EQ(error.cause.kind, StopKind::Failed);
        }
    }
    // Without a naming, the name leads.
    try {
        raiseAbout("drim.idx", "changed during the run");
        ADD_FAILURE() << "nothing raised";
    } catch (const RunError& error) {
        EXPECT_EQ(error.message, "drim.idx changed during the run");
        EXPECT_EQ(error.cause.reason, "changed during the run");
    }
}

}  // namespace
}  // namespace reriduru
