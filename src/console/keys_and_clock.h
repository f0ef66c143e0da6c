#pragma once

#include <chrono>

namespace reriduru {

// The keyboard and the clock that the program's waits run on. Every method is pure, so a
// double states each answer.
class KeysAndClock {
  public:
    using Clock = std::chrono::steady_clock;

    virtual ~KeysAndClock() = default;

    // Whether standard input was a terminal when the program started, of which the program was
    // the foreground job.
    virtual bool inputIsTerminal() = 0;

    // Starts watching the keyboard: standard input when it is a terminal, else the controlling
    // terminal; no keyboard at all without either. Keys typed before the start are discarded.
    virtual void startKeyWatch() = 0;
    // From now on each press of F2 is recorded.
    virtual void armAbortKey() = 0;
    // Whether F2 was pressed since the last call; reads and clears the record in one action.
    virtual bool takeAbortPress() = 0;

    virtual Clock::time_point now() = 0;
    // Returns at the deadline, or earlier at the first key press that comes after this call
    // began: at its first byte, without waiting for the rest of a longer key sequence (an F2
    // whose bytes came together and ended the wait is already recorded when this returns).
    virtual void waitForKey(Clock::time_point deadline) = 0;
    // Discards the keys typed so far, then waits without limit for one key press on standard
    // input. Returns at once when standard input is not a terminal.
    virtual void awaitFreshKey() = 0;
};

}  // namespace reriduru
