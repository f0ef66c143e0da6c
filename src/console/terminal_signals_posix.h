#pragma once

#include <signal.h>
#include <termios.h>

#include <cstddef>
#include <string_view>

#include "console/held_output.h"
#include "console/scroll_region.h"

// The terminal's side that signals act on: the handlers that give the terminal back when a
// signal ends or stops the process and take it again when it goes on, and what they need to
// know. What the handlers do is async-signal-safe; the run's flow tells them what they need
// before they can use it.
namespace reriduru::terminalSignals {

// Writes all bytes to a descriptor, retrying after interruptions; failures are ignored.
// Async-signal-safe.
int writeAll(int descriptor, const char* data, std::size_t length);

// The screen's descriptor where it takes control sequences; -1: none.
void setSignalScreen(int screen);
// The output held for standard output and for the controlling terminal (either may be none),
// written out by a signal that ends the process.
void setSignalHeldOutput(const HeldOutput* standard, const HeldOutput* screen);
// Sets the keyboard's raw modes; `saved` are given back when the process stops or ends.
void takeRawModes(int keyboard, const termios& saved, const termios& raw);
// Keeps the scroll region that the screen has, to be set again when the process goes on after a
// stop; forgetScrollRegion: none is set.
void keepScrollRegion(ScrollRegion region);
void forgetScrollRegion();
// Keeps the bytes that draw the screen as it stands (ScreenOutput::noteScreenImage); empty: none.
// When the process is the terminal's foreground job again after it gave the terminal back, they
// draw the screen anew; without them the scroll region and the cursor are set again.
void keepScreenImage(std::string_view image);

// ---- The foreground ----
// A process that is not the foreground job of its terminal must leave that terminal alone: a
// change of its modes, and under `stty tostop` a write, would stop the process, and what it drew
// would land on the screen of the job in the foreground. The terminal that tells (the screen or
// the keyboard; -1: none) is named once; the process starts as its foreground job.
void setSignalTerminal(int terminal);
// Whether the process is the foreground job of the descriptor's terminal; a descriptor that is
// no terminal counts as such.
bool isForegroundOf(int descriptor);
// Whether a write to the descriptor goes through without stopping the process: it is no
// terminal, the process is its foreground job, or the terminal lets jobs in the background write.
bool writeGoesThrough(int descriptor);
// Looks whether the process is the foreground job of the named terminal, as the run's flow goes
// on: one that has come back to the foreground (with `fg`, which continues no running job) takes
// the terminal again as after a stop, the screen drawn anew. Whether it is the foreground job
// now; yes without a terminal.
bool followForeground();

// Takes over SIGINT, SIGTERM, SIGHUP and SIGQUIT (those the program was not started to ignore),
// SIGTSTP and SIGCONT, and ignores SIGPIPE; restoreActions puts the previous actions back.
void installActions();
void restoreActions();
// SIGINT, SIGTERM, SIGHUP and SIGQUIT.
sigset_t endingSignalSet();

// Gives the terminal back as the program found it: its input modes, the scroll region set to
// the whole screen with the cursor left where it is, and the attributes at their defaults. The
// screen's content stays. Safe inside a signal handler; calling it again does no harm.
void restoreTerminal();

}  // namespace reriduru::terminalSignals
