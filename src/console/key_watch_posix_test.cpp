// The key watch on a pseudo-terminal of its own: what counts as the fresh key that the error stop
// waits for, and a keyboard that hangs up.

#include "console/key_watch_posix.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>

namespace reriduru {
namespace {

using namespace std::chrono_literals;
using Clock = KeyWatch::Clock;

// Longer than the decoder's wait for the rest of a sequence (50 ms), so that a lone Esc read
// before the wait has been decoded within it.
constexpr auto kQuietWait = 400ms;
constexpr auto kLongWait = 5s;

class KeyWatchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(::openpty(&master_, &keyboard_, nullptr, nullptr, nullptr), 0);
    }
    void TearDown() override {
        if (master_ >= 0) ::close(master_);
        ::close(keyboard_);
    }
    void type(std::string_view keys) {
        ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    void hangUp() {
        ::close(master_);
        master_ = -1;
    }

    int master_ = -1;
    int keyboard_ = -1;
};

// A lone Esc that the watch read before the wait began, and that it tells from the head of a
// longer key only after the wait began, is no fresh key; a key typed in the wait is.
TEST_F(KeyWatchTest, AKeyReadBeforeTheWaitIsNoFreshKeyThoughDecodedInIt) {
    KeyWatch watch(keyboard_, "xterm");
    watch.start();
    const Clock::time_point beforeEsc = Clock::now();
    type("\x1b");
    ASSERT_TRUE(watch.waitForKey(beforeEsc, beforeEsc + kLongWait)) << "the Esc was read";
    ASSERT_TRUE(watch.beginFreshKeyWait());
    const Clock::time_point began = Clock::now();
    EXPECT_FALSE(watch.waitForFreshKey(began, began + kQuietWait));
    type("x");
    EXPECT_TRUE(watch.waitForFreshKey(began, Clock::now() + kLongWait));
}

// A keyboard that hangs up ends the wait for a fresh key: no key can come any more (as for a
// run under nohup, which the hang-up does not end).
TEST_F(KeyWatchTest, AKeyboardThatHangsUpEndsTheWaitForAFreshKey) {
    KeyWatch watch(keyboard_, "xterm");
    ASSERT_TRUE(watch.beginFreshKeyWait());
    const Clock::time_point began = Clock::now();
    EXPECT_FALSE(watch.waitForFreshKey(began, began + 100ms));
    hangUp();
    EXPECT_TRUE(watch.waitForFreshKey(began, Clock::now() + kLongWait));
}

}  // namespace
}  // namespace reriduru
