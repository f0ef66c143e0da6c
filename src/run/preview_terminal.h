#pragma once

#include "console/keys_and_clock_wrapper.h"
#include "console/screen_output_wrapper.h"
#include "console/terminal.h"

namespace reriduru {

// The terminal of a dry run, over the program's own: the plain transcript on standard output,
// whatever that is, no screen and no keyboard, and no pause that waits. Standard input counts
// as no terminal, so that the error stop ends without waiting for a key. The error report, the
// date and the ending signals are the program's own.
class PreviewTerminal {
  public:
    explicit PreviewTerminal(const Terminal& inner)
        : output_(inner.output),
          keys_(inner.keys),
          terminal_{output_, inner.errors, keys_, inner.calendar, inner.signals} {}
    PreviewTerminal(const PreviewTerminal&) = delete;
    PreviewTerminal& operator=(const PreviewTerminal&) = delete;

    const Terminal& terminal() const { return terminal_; }

  private:
    // No screen: only the transcript on standard output.
    class Output final : public ScreenOutputWrapper {
      public:
        using ScreenOutputWrapper::ScreenOutputWrapper;
        ScreenForm screenForm() override { return ScreenForm::kNone; }
        void writeScreen(std::string_view) override {}
        void noteScrollRegion(ScrollRegion) override {}
        void noteScreenImage(std::string_view) override {}
    };
    // No keyboard, and a preview is read afterwards: it never waits. Only the clock is the
    // program's own.
    class Keys final : public KeysAndClockWrapper {
      public:
        using KeysAndClockWrapper::KeysAndClockWrapper;
        bool inputIsTerminal() override { return false; }
        void startKeyWatch() override {}
        void armAbortKey() override {}
        bool takeAbortPress() override { return false; }
        void waitForKey(Clock::time_point) override {}
        void awaitFreshKey() override {}
    };

    Output output_;
    Keys keys_;
    Terminal terminal_;
};

}  // namespace reriduru
