#pragma once

#include "console/keys_and_clock_wrapper.h"
#include "console/terminal.h"

namespace reriduru {

// The terminal of a run that has no console at all (standard output is no terminal and no
// controlling terminal could be opened: a timer, cron): everything as the program's own
// terminal has it, except that a pause does not wait. No one can read the screen or press a key
// there, and a pause would only keep the lock held and the window in which the game's writes
// fail the run open for longer; what is shown, and in what order, stays the same.
class UnattendedTerminal {
  public:
    explicit UnattendedTerminal(const Terminal& inner)
        : keys_(inner.keys, inner.output),
          terminal_{inner.output, inner.errors, keys_, inner.calendar, inner.signals} {}
    UnattendedTerminal(const UnattendedTerminal&) = delete;
    UnattendedTerminal& operator=(const UnattendedTerminal&) = delete;

    const Terminal& terminal() const { return terminal_; }

  private:
    class Keys final : public KeysAndClockWrapper {
      public:
        Keys(KeysAndClock& inner, ScreenOutput& output)
            : KeysAndClockWrapper(inner), output_(output) {}
        // What was shown goes out as it would before a wait; the wait itself is left out.
        void waitForKey(Clock::time_point) override { output_.flushOutput(); }

      private:
        ScreenOutput& output_;
    };

    Keys keys_;
    Terminal terminal_;
};

// Whether a run on this terminal has no console: standard output is no terminal, and there is
// no screen, since no controlling terminal could be opened.
inline bool hasNoConsole(ScreenOutput& output) {
    return !output.outputIsTerminal() && output.screenForm() == ScreenForm::kNone;
}

}  // namespace reriduru
