/*
 * Sends keys to a program in a terminal session until a condition holds, the program exits or
 * kLongWait has passed. The condition does the waiting, which also spaces out the keys.
 */
#include "harness/key_presses.h"

namespace reriduru::harness {

bool pressKeysUntil(PtySession& session,
                    const std::function<bool(std::chrono::milliseconds)>& reached) {
    const auto deadline = std::chrono::steady_clock::now() + kLongWait;
    while (!reached(kKeyInterval)) {
        if (session.waitForExit(std::chrono::milliseconds(0)) ||
            std::chrono::steady_clock::now() > deadline) {
            // Asked once more without waiting, since the condition may have come true after the
            // last wait ended.
            return reached(std::chrono::milliseconds(0));
        }
        session.sendKeys("x");
    }
    return true;
}

bool pressKeysUntilOutput(PtySession& session, const std::function<bool(std::string_view)>& done) {
    return pressKeysUntil(
        session, [&](std::chrono::milliseconds wait) { return session.waitForOutput(done, wait); });
}

std::optional<ExitStatus> pressKeysUntilExit(PtySession& session) {
    pressKeysUntil(session, [&](std::chrono::milliseconds wait) {
        return session.waitForExit(wait).has_value();
    });
    // Empty when the deadline passed with the program still running.
    return session.waitForExit(std::chrono::milliseconds(0));
}

}  // namespace reriduru::harness
