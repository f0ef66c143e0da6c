#pragma once

#include <string>
#include <string_view>

#include "console/scroll_region.h"

namespace reriduru {

// What the terminal's screen can show, settled when the program starts.
enum class ScreenForm {
    kNone,   // no terminal at all (no controlling terminal): nothing reaches a screen
    kLines,  // a terminal that cannot show the 80 x 25 screen: plain lines and the bell only
    kFull,   // a terminal that shows the 80 x 25 screen with positions, colours and a window
};

// The screen and the transcript: what standard output and the screen are, and the bytes the
// console writes to them. Every method is pure, so a double states each answer.
class ScreenOutput {
  public:
    virtual ~ScreenOutput() = default;

    // Whether standard output was a terminal when the program started, of which the program
    // was the foreground job.
    virtual bool outputIsTerminal() = 0;
    // What the screen can show: the screen is standard output when that is a terminal, else the
    // controlling terminal.
    virtual ScreenForm screenForm() = 0;
    // The character set in which the screen shows text (the name iconv knows it by).
    virtual std::string screenCharset() = 0;
    // Whether the screen's output processing sends each line feed as CR LF (the terminal's own
    // line end), so that a lone LF ends a line there.
    virtual bool lineFeedReturns() = 0;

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
    // latest when the program is about to wait (KeysAndClock::waitForKey, awaitFreshKey),
    // before ending signals are released, at each line end of standard output that is not a
    // terminal, when this is called, and when the terminal is given back.
    virtual void flushOutput() = 0;
};

}  // namespace reriduru
