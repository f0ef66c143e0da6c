#pragma once

#include <string>
#include <string_view>

#include "console/terminal.h"

namespace reriduru {

// The terminal of a run that has no console at all (standard output is no terminal and no
// controlling terminal could be opened: a timer, cron): everything as the program's own
// terminal has it, except that a pause does not wait. No one can read the screen or press a key
// there, and a pause would only keep the lock held and the window in which the game's writes
// fail the run open for longer; what is shown, and in what order, stays the same.
class UnattendedTerminal final : public Terminal {
  public:
    explicit UnattendedTerminal(Terminal& inner) : inner_(inner) {}

    bool outputIsTerminal() override { return inner_.outputIsTerminal(); }
    bool inputIsTerminal() override { return inner_.inputIsTerminal(); }
    ScreenForm screenForm() override { return inner_.screenForm(); }
    std::string screenCharset() override { return inner_.screenCharset(); }
    bool lineFeedReturns() override { return inner_.lineFeedReturns(); }
    void write(std::string_view bytes) override { inner_.write(bytes); }
    void writeScreen(std::string_view bytes) override { inner_.writeScreen(bytes); }
    void noteScrollRegion(ScrollRegion region) override { inner_.noteScrollRegion(region); }
    void noteScreenImage(std::string_view image) override { inner_.noteScreenImage(image); }
    void flushOutput() override { inner_.flushOutput(); }
    void reportError(std::string_view line) override { inner_.reportError(line); }
    void startKeyWatch() override { inner_.startKeyWatch(); }
    void armAbortKey() override { inner_.armAbortKey(); }
    bool takeAbortPress() override { return inner_.takeAbortPress(); }
    Clock::time_point now() override { return inner_.now(); }
    // What was shown goes out as it would before a wait; the wait itself is left out.
    void waitForKey(Clock::time_point) override { inner_.flushOutput(); }
    void awaitFreshKey() override { inner_.awaitFreshKey(); }
    LocalDate localDate() override { return inner_.localDate(); }
    void holdEndingSignals() override { inner_.holdEndingSignals(); }
    void releaseEndingSignals() override { inner_.releaseEndingSignals(); }

  private:
    Terminal& inner_;
};

// Whether a run on this terminal has no console: standard output is no terminal, and there is
// no screen, since no controlling terminal could be opened.
inline bool hasNoConsole(Terminal& terminal) {
    return !terminal.outputIsTerminal() && terminal.screenForm() == ScreenForm::kNone;
}

}  // namespace reriduru
