#pragma once

#include <string>
#include <string_view>

#include "console/terminal.h"

namespace reriduru {

// The terminal of a dry run, over the program's own: the plain transcript on standard output,
// whatever that is, no screen and no keyboard, and no pause that waits. Standard input counts
// as no terminal, so that the error stop ends without waiting for a key.
class PreviewTerminal final : public Terminal {
  public:
    explicit PreviewTerminal(Terminal& inner) : inner_(inner) {}

    bool outputIsTerminal() override { return inner_.outputIsTerminal(); }
    bool inputIsTerminal() override { return false; }
    ScreenForm screenForm() override { return ScreenForm::kNone; }
    std::string screenCharset() override { return inner_.screenCharset(); }
    bool lineFeedReturns() override { return inner_.lineFeedReturns(); }
    void write(std::string_view bytes) override { inner_.write(bytes); }
    void writeScreen(std::string_view) override {}
    void noteScrollRegion(ScrollRegion) override {}
    void noteScreenImage(std::string_view) override {}
    void flushOutput() override { inner_.flushOutput(); }
    void reportError(std::string_view line) override { inner_.reportError(line); }
    void startKeyWatch() override {}
    void armAbortKey() override {}
    bool takeAbortPress() override { return false; }
    Clock::time_point now() override { return inner_.now(); }
    // A preview is read afterwards: it never waits.
    void waitForKey(Clock::time_point) override {}
    void awaitFreshKey() override {}
    LocalDate localDate() override { return inner_.localDate(); }
    void holdEndingSignals() override { inner_.holdEndingSignals(); }
    void releaseEndingSignals() override { inner_.releaseEndingSignals(); }

  private:
    Terminal& inner_;
};

}  // namespace reriduru
