#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

namespace reriduru {

struct LocalDate {
    int year = 0;
    int month = 0;  // 1 to 12
    int day = 0;    // 1 to 31
};

// All that the program asks of its terminal, its keyboard and its clocks. The real one works on
// standard input and output (terminal_posix.cpp); tests use a fake that plays scripted keys and
// moves its clock without waiting.
class Terminal {
  public:
    using Clock = std::chrono::steady_clock;

    virtual ~Terminal() = default;

    // Whether standard output / standard input were terminals when the program started.
    virtual bool outputIsTerminal() = 0;
    virtual bool inputIsTerminal() = 0;

    // Writes bytes to standard output. A failed write is ignored: console output never stops
    // the run.
    virtual void write(std::string_view bytes) = 0;

    // Starts watching the keyboard (when standard input is a terminal).
    virtual void startKeyWatch() = 0;
    // From now on each press of F2 is recorded.
    virtual void armAbortKey() = 0;
    // Whether F2 was pressed since the last call; reads and clears the record in one action.
    virtual bool takeAbortPress() = 0;

    virtual Clock::time_point now() = 0;
    // Returns at the deadline, or earlier at the first key decoded after this call began
    // (an F2 that ends the wait is already recorded when this returns).
    virtual void waitForKey(Clock::time_point deadline) = 0;
    // Discards the keys typed so far, then waits without limit for one key press. Returns at
    // once when there is no keyboard to wait on.
    virtual void awaitFreshKey() = 0;

    // The system's current local date.
    virtual LocalDate localDate() = 0;

    // Signals that end the process are held from hold to release, and act right after it.
    virtual void holdEndingSignals() = 0;
    virtual void releaseEndingSignals() = 0;
};

}  // namespace reriduru
