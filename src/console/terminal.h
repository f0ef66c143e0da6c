#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/local_date.h"
#include "console/scroll_region.h"

namespace reriduru {

// What the terminal's screen can show, settled when the program starts.
enum class ScreenForm {
    kNone,   // no terminal at all (no controlling terminal): nothing reaches a screen
    kLines,  // a terminal that cannot show the 80 x 25 screen: plain lines and the bell only
    kFull,   // a terminal that shows the 80 x 25 screen with positions, colours and a window
};

// All that the program asks of its terminal, by job: what the streams are, the output, the
// keyboard, the clock and the date, the hold of ending signals. Every method is pure, so a
// double states each answer. The real one works on standard input and output and, where one of
// them is redirected, on the controlling terminal (terminal_posix.cpp, with its key watch in
// key_watch_posix.cpp); tests use a fake that plays scripted keys and moves its clock without
// waiting.
class Terminal {
  public:
    using Clock = std::chrono::steady_clock;

    virtual ~Terminal() = default;

    // ---- What the streams and the screen are, settled when the program starts ----

    // Whether standard output / standard input were terminals when the program started, of
    // which the program was the foreground job.
    virtual bool outputIsTerminal() = 0;
    virtual bool inputIsTerminal() = 0;
    // What the screen can show: the screen is standard output when that is a terminal, else the
    // controlling terminal.
    virtual ScreenForm screenForm() = 0;
    // The character set in which the screen shows text (the name iconv knows it by).
    virtual std::string screenCharset() = 0;

    // Whether the screen's output processing sends each line feed as CR LF (the terminal's own
    // line end), so that a lone LF ends a line there.
    virtual bool lineFeedReturns() = 0;

    // ---- Output ----

    // Writes bytes to standard output. A failed write is ignored: console output never stops
    // the run.
    virtual void write(std::string_view bytes) = 0;
    // Writes bytes to the screen (see screenForm); dropped when there is no screen. Failures are
    // ignored as for write.
    virtual void writeScreen(std::string_view bytes) = 0;
    // The scroll region the screen has once the bytes written to it so far are shown. A terminal
    // that gives the screen back while the process is stopped sets it again when the process
    // goes on.
    virtual void noteScrollRegion(ScrollRegion region) = 0;
    // The bytes that draw the whole screen as it stands once the bytes written to it so far are
    // shown, and leave the terminal as those bytes leave it; empty: none is known. A terminal
    // that the process gave back (it was stopped, or went on in the background) draws the
    // screen with them when the process is its foreground job again.
    virtual void noteScreenImage(std::string_view image) = 0;
    // Written bytes may be held and handed to the system together. They are sent on at the
    // latest when the program is about to wait (waitForKey, awaitFreshKey), before ending
    // signals are released, at each line end of standard output that is not a terminal, when
    // this is called, and when the terminal is given back.
    virtual void flushOutput() = 0;

    // Writes one line (its line end included) to standard error: the report of a failure for a
    // log, cron's mail or the journal, where the screen and its error line are not seen. Nothing
    // is written when standard error is the terminal that shows the screen; where standard error
    // is the journal, the line is marked with the journal's priority for errors.
    virtual void reportError(std::string_view line) = 0;

    // ---- The keyboard ----

    // Starts watching the keyboard: standard input when it is a terminal, else the controlling
    // terminal; no keyboard at all without either. Keys typed before the start are discarded.
    virtual void startKeyWatch() = 0;
    // From now on each press of F2 is recorded.
    virtual void armAbortKey() = 0;
    // Whether F2 was pressed since the last call; reads and clears the record in one action.
    virtual bool takeAbortPress() = 0;

    // ---- The clock, the waits and the date ----

    virtual Clock::time_point now() = 0;
    // Returns at the deadline, or earlier at the first key press that comes after this call
    // began: at its first byte, without waiting for the rest of a longer key sequence (an F2
    // whose bytes came together and ended the wait is already recorded when this returns).
    virtual void waitForKey(Clock::time_point deadline) = 0;
    // Discards the keys typed so far, then waits without limit for one key press on standard
    // input. Returns at once when standard input is not a terminal.
    virtual void awaitFreshKey() = 0;

    // The system's current local date.
    virtual LocalDate localDate() = 0;

    // ---- Signals ----

    // Signals that end the process are held from hold to release, and act right after it.
    virtual void holdEndingSignals() = 0;
    virtual void releaseEndingSignals() = 0;
};

}  // namespace reriduru
