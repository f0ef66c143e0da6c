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
    EXPECT_EQ(first.location.segment, second.location.segment);
    EXPECT_NE(first.location.offset, second.location.offset);
}

}  // namespace
}  // namespace reriduru
