// Measurements of the built program on a pseudo-terminal, kept out of the tests (they take time
// and their figures depend on the machine). Built by the bench preset; run them with
//   build-bench/console_timing [--gtest_filter='ConsoleTiming.PauseEnd*']
// - how long after a key the running pause ends: a lone Esc beside a letter, in one run;
// - F2 typed before the start, tried again and again: the run must go on every time.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "harness/data_files.h"
#include "harness/dates.h"
#include "harness/key_presses.h"
#include "harness/league.h"
#include "harness/pty_session.h"
#include "harness/run_dir.h"
#include "harness/run_texts.h"

namespace reriduru::harness {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string slotLine(int slot) {
    std::string number = std::to_string(slot);
    return std::string(3 - number.size(), ' ') + number + " No Game";
}

struct Figures {
    double median;
    double worst;
};

Figures figuresOf(std::vector<double> milliseconds) {
    std::sort(milliseconds.begin(), milliseconds.end());
    const size_t n = milliseconds.size();
    const double median =
        n % 2 == 1 ? milliseconds[n / 2] : (milliseconds[n / 2 - 1] + milliseconds[n / 2]) / 2;
    return {median, milliseconds.back()};
}

TEST(ConsoleTiming, PauseEndAfterALoneEscAndAfterALetter) {
    constexpr int kSamplesEach = 24;
    RunDir dir;
    // 99 slots, the last with a game that stays: 99 one-second pauses.
    writeLeague(dir, {{99, gameLine("ANN LEE", "BOB RAY", "A", "02-29-2024")}});
    SessionOptions options;
    options.directory = dir.path();
    options.fakeDate = kFixedDate;
    PtySession session(options);
    ASSERT_TRUE(session.waitForRawMode()) << session.describe();

    std::vector<double> afterEsc;
    std::vector<double> afterLetter;
    for (int slot = 1; slot <= 2 * kSamplesEach; ++slot) {
        ASSERT_TRUE(session.waitForText(slotLine(slot))) << session.describe();
        // Well inside the pause, and past the decoder's wait after an earlier Esc.
        std::this_thread::sleep_for(120ms);
        const bool esc = slot % 2 == 1;
        const auto sent = Clock::now();
        session.sendKeys(esc ? "\x1b" : "x");
        ASSERT_TRUE(session.waitForText(slotLine(slot + 1), 2s)) << session.describe();
        const double took = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
        (esc ? afterEsc : afterLetter).push_back(took);
    }
    const Figures esc = figuresOf(afterEsc);
    const Figures letter = figuresOf(afterLetter);
    std::printf("pause end after a lone Esc: median %.2f ms, worst %.2f ms (%zu presses)\n",
                esc.median, esc.worst, afterEsc.size());
    std::printf("pause end after a letter:   median %.2f ms, worst %.2f ms (%zu presses)\n",
                letter.median, letter.worst, afterLetter.size());
    EXPECT_LT(esc.worst, 900.0) << "every pause ended by its key, not by its clock";
    EXPECT_LT(letter.worst, 900.0);
}

TEST(ConsoleTiming, F2TypedBeforeTheStartTwentyTimes) {
    constexpr int kTries = 20;
    int wentOn = 0;
    for (int attempt = 1; attempt <= kTries; ++attempt) {
        RunDir dir;
        writeLeague(dir, {{5, gameLine("ANN LEE", "BOB RAY", "X", "02-20-2024")}});
        SessionOptions options;
        options.directory = dir.path();
        options.fakeDate = kFixedDate;
        options.keysBeforeStart = "\x1bOQ";
        PtySession session(options);
        if (!session.waitForRawMode()) continue;
        pressKeysUntil(session, [&](std::chrono::milliseconds wait) {
            return session.waitForText(kClosingSecond, wait);
        });
        const bool removed = session.screen().find("Deleted 1 Completed").has_value();
        pressKeysUntilExit(session);
        const std::string bytes = session.terminalBytes();
        size_t closings = 0;
        for (size_t at = bytes.find(kClosingSecond); at != std::string::npos;
             at = bytes.find(kClosingSecond, at + 1))
            ++closings;
        const bool right = removed && closings == 1;
        wentOn += right;
        std::printf("try %2d: %s (closing lines shown %zu times)\n", attempt,
                    right ? "went on" : "WRONG", closings);
    }
    std::printf("F2 typed before the start: the run went on with one closing in %d of %d\n", wentOn,
                kTries);
    EXPECT_EQ(wentOn, kTries);
}

}  // namespace
}  // namespace reriduru::harness
