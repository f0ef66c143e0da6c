#include "console/held_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace reriduru {
namespace {

// What reached the descriptors, one entry a write; and, when set, a "signal" that comes in
// the middle of the next write.
std::vector<std::string> gWrites;
const HeldOutput* gInterruptNextWrite = nullptr;

int recordWrite(int descriptor, const char* data, std::size_t length) {
    if (const HeldOutput* interrupted = gInterruptNextWrite; interrupted != nullptr) {
        gInterruptNextWrite = nullptr;
        interrupted->writeOutForEnd();
    }
    gWrites.push_back(std::to_string(descriptor) + ":" + std::string(data, length));
    return 0;
}

class HeldOutputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        gWrites.clear();
        gInterruptNextWrite = nullptr;
    }
};

TEST_F(HeldOutputTest, HoldsUntilSentAndSendsInOrderInFewWrites) {
    const struct {
        const char* name;
        std::vector<std::string> pieces;  // "|" sends
        std::vector<std::string> writes;
    } rows[] = {
        {"nothing held, nothing sent", {"|", "|"}, {}},
        {"pieces go out together", {"ab", "c", "|", "d", "|"}, {"7:abc", "7:d"}},
        {"a piece that would not fit sends what is held first",
         {"abcde", "fghi", "j", "|"},
         {"7:abcde", "7:fghij"}},
        {"exactly full", {"abcdefgh", "|"}, {"7:abcdefgh"}},
        {"a piece larger than the buffer goes out at once, after what was held",
         {"ab", "0123456789", "c", "|"},
         {"7:ab", "7:0123456789", "7:c"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        gWrites.clear();
        HeldOutput output(7, recordWrite, 8);
        for (const std::string& piece : row.pieces) {
            if (piece == "|") {
                output.send();
            } else {
                output.add(piece);
            }
        }
        EXPECT_EQ(gWrites, row.writes);
        // After the last send nothing is held: an end writes nothing more.
        output.writeOutForEnd();
        EXPECT_EQ(gWrites, row.writes);
    }
}

TEST_F(HeldOutputTest, AtTheEndWhatIsHeldIsWrittenOnceAndNothingTwice) {
    HeldOutput output(3, recordWrite, 64);
    output.add("ab");
    output.add("cd");
    output.writeOutForEnd();
    EXPECT_EQ(gWrites, (std::vector<std::string>{"3:abcd"}));

    // A signal in the middle of a send: the bytes being sent are not written a second time.
    gWrites.clear();
    gInterruptNextWrite = &output;
    output.send();
    EXPECT_EQ(gWrites, (std::vector<std::string>{"3:abcd"}));

    // After the send nothing is held any more.
    gWrites.clear();
    output.writeOutForEnd();
    EXPECT_TRUE(gWrites.empty());
}

}  // namespace
}  // namespace reriduru
