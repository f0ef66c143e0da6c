/*
 * Simulates a terminal on a clock that moves only when a method moves it, so waits take no real
 * time. Scripted keys stand in one queue sorted by time, which the key methods play up to the
 * present before they act. A key counts only if it is delivered after the key watch has started.
 * Output gathers in strings, with marks for how much of it has been sent.
 */
#include "fakes/fake_terminal.h"

#include <algorithm>

namespace reriduru {

FakeTerminal::FakeTerminal() : start_(Clock::time_point(std::chrono::hours(1))), now_(start_) {}

void FakeTerminal::scheduleKey(Clock::duration at, KeyPress key) {
    const ScriptedKey scripted{start_ + at, key};
    // Equal times keep the order of scheduling: after keys at 2s and 5s, another at 2s goes
    // between them.
    const auto place = std::upper_bound(
        keys_.begin(), keys_.end(), scripted.at,
        [](Clock::time_point time, const ScriptedKey& other) { return time < other.at; });
    keys_.insert(place, scripted);
}

void FakeTerminal::pressKey(KeyPress key) {
    playUntil(now_);
    deliver(key);
}

void FakeTerminal::advance(Clock::duration by) {
    playUntil(now_ + by);
    now_ += by;
}

void FakeTerminal::write(std::string_view bytes) {
    const std::size_t before = output.size();
    output += bytes;
    // A standard output that is not a terminal sends its bytes on at each line end.
    if (const std::size_t lineEnd = outputTerminal ? std::string_view::npos : bytes.rfind('\n');
        lineEnd != std::string_view::npos) {
        // With 3 bytes held, writing "ab\ncd" gives 3 + 2 + 1 = 6: "cd" stays unsent until
        // markSent.
        outputSent = before + lineEnd + 1;
    }
    ++writeCount;
    if (onWrite) onWrite(bytes);
}

ScreenForm FakeTerminal::screenForm() {
    return outputTerminal || controllingTerminal ? form : ScreenForm::kNone;
}

void FakeTerminal::writeScreen(std::string_view bytes) {
    if (outputTerminal) {
        write(bytes);  // the screen is standard output
        return;
    }
    if (!controllingTerminal) return;
    screenOutput += bytes;
    ++writeCount;
    if (onWrite) onWrite(bytes);
}

void FakeTerminal::startKeyWatch() {
    playUntil(now_);  // keys typed before the watch started reach nothing
    keyWatchStarted = true;
}

void FakeTerminal::armAbortKey() {
    // Keys already due are played while the abort key is still unarmed, so an earlier F2 leaves no
    // press pending.
    playUntil(now_);
    abortKeyArmed = true;
}

bool FakeTerminal::takeAbortPress() {
    // The hook runs before the queue is played, so a key it schedules for now is seen by this very
    // call.
    if (onAbortPressAsked) onAbortPressAsked();
    playUntil(now_);
    const bool pressed = abortPressPending;
    abortPressPending = false;
    return pressed;
}

void FakeTerminal::flushOutput() {
    markSent();
}

void FakeTerminal::markSent() {
    outputSent = output.size();
    screenOutputSent = screenOutput.size();
}

void FakeTerminal::waitForKey(Clock::time_point deadline) {
    markSent();
    playUntil(now_);  // keys from before the wait do not end it
    const Clock::time_point began = now_;
    bool byKey = false;
    while (!keys_.empty() && keys_.front().at <= deadline) {
        const ScriptedKey next = keys_.front();
        keys_.erase(keys_.begin());
        now_ = std::max(now_, next.at);
        if (deliver(next.key)) {
            byKey = true;
            break;
        }
    }
    // A deadline already past leaves the clock alone, as time must not run backwards.
    if (!byKey) now_ = std::max(now_, deadline);
    waits.push_back({began - start_, deadline - start_, now_ - start_, byKey});
}

void FakeTerminal::awaitFreshKey() {
    markSent();
    ++freshKeyWaits;
    if (!inputTerminal) return;
    keyWatchStarted = true;
    playUntil(now_);  // discarded
    while (!keys_.empty()) {
        const ScriptedKey next = keys_.front();
        keys_.erase(keys_.begin());
        now_ = std::max(now_, next.at);
        if (deliver(next.key)) return;
    }
    // The script has run out, so the endless wait is recorded and the call returns instead of
    // hanging.
    waitedForeverForKey = true;
}

void FakeTerminal::holdEndingSignals() {
    ++holdDepth;
    ++holds;
}

void FakeTerminal::releaseEndingSignals() {
    markSent();
    if (holdDepth > 0) --holdDepth;
}

void FakeTerminal::playUntil(Clock::time_point until) {
    while (!keys_.empty() && keys_.front().at <= until) {
        const ScriptedKey next = keys_.front();
        keys_.erase(keys_.begin());
        deliver(next.key);
    }
}

bool FakeTerminal::deliver(KeyPress key) {
    // A key that comes too early is lost, not kept for later.
    if (!(inputTerminal || controllingTerminal) || !keyWatchStarted) return false;
    if (key == KeyPress::kF2 && abortKeyArmed) abortPressPending = true;
    return true;
}

}  // namespace reriduru
