#pragma once

#include "console/ending_signals.h"
#include "console/error_report.h"
#include "console/keys_and_clock.h"
#include "console/local_calendar.h"
#include "console/screen_output.h"

namespace reriduru {

// All that the program asks of its terminal, one seam for each job: the screen and the
// transcript, the report of a failure on standard error, the keyboard and the clock the waits
// run on, the local date, the hold of the ending signals. A part of the program takes only the
// seams it uses, and a wrapper replaces only the seam it changes. The real terminal works on
// standard input and output and, where one of them is redirected, on the controlling terminal
// (terminal_posix.cpp, with its key watch in key_watch_posix.cpp); tests use a fake that plays
// scripted keys and moves its clock without waiting.
struct Terminal {
    using Clock = KeysAndClock::Clock;

    ScreenOutput& output;
    ErrorReport& errors;
    KeysAndClock& keys;
    LocalCalendar& calendar;
    EndingSignals& signals;
};

// A terminal that does every job itself.
class WholeTerminal : public ScreenOutput,
                      public ErrorReport,
                      public KeysAndClock,
                      public LocalCalendar,
                      public EndingSignals {
  public:
    using Clock = KeysAndClock::Clock;

    // Given where a terminal is asked for: it is every one of its seams.
    operator Terminal() { return Terminal{*this, *this, *this, *this, *this}; }
};

}  // namespace reriduru
