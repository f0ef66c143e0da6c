#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/step_boundary.h"
#include "console/screen_model.h"
#include "console/screen_renderer.h"
#include "console/terminal.h"
#include "console/transcript.h"

namespace reriduru {

// PC clock ticks of a pause of `seconds` seconds: n x 18 + n / 5 rounded.
int pauseTicks(int seconds);
// Length of a run of PC clock ticks (18.2065 ticks a second).
std::chrono::nanoseconds ticksDuration(int ticks);

// The console: every primitive of the screen, the pause, the beep and the arming of the abort key
// (its presses are taken from the terminal's keys). Each operation updates the model, hands the
// terminal what it must show of it, and then calls stepDone() of the boundary. The terminal's
// cursor follows the model only where output needs it; it is placed where the model has it whenever
// the program waits (each pause, and where the error stop's lines begin). Where standard output is
// not a terminal that shows the 80 x 25 screen (it is redirected, or the terminal is too small or
// cannot place the cursor), the text goes to standard output as the plain transcript; the screen
// operations then still act on a screen that can show them (the controlling terminal of a
// redirected run), which shows no text, and the beep rings on whatever terminal there is.
class Console {
  public:
    Console(const Terminal& terminal, StepBoundary& boundary);
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    void startKeyWatch();
    void clearScreen();
    void moveCursor(int row, int column);
    void setColours(int foreground, int background);
    void setForeground(int foreground);
    void setTextWindow(int top, int bottom);
    void resetTextWindow();
    void printText(std::string_view text);
    void printNumber(float value);
    void printGameNumber(int number);
    void lineBreak();
    void pause(int seconds);
    void beep(int frequency, int ticks);
    void armAbortKey();

    // The error stop's lines: plain text at the cursor, not bound to the text window, no step
    // boundary. Each line is sent on to the terminal's device at its line end.
    void writeStopText(std::string_view text);
    void writeStopLineEnd();

  private:
    // Reads the model and how the text is shown, beside the console's output.
    friend struct ConsoleProbe;

    // One item under the fit rule: a break first when it does not fit on the rest of the row.
    void showItem(std::string_view item);
    void putCharacter(char character);
    // The cursor to column 1 of the next row, scrolling the window on its bottom row. Like
    // putCharacter, only while the screen is drawn.
    void nextRow();
    // Shows the cursor (and, on a screen without text, the colours) as the model has them.
    void showCursor();
    // Before the first of the error stop's lines.
    void beginStopLines();
    // Hands this operation's output to the terminal in one write.
    void sendOutput();
    // Tells the terminal how to draw the screen as the model has it.
    void noteScreenImage();
    // Sends the output, then marks the end of the step.
    void finishStep();

    // Of the terminal's seams, the console uses its output and its keys and clock alone.
    ScreenOutput& output_;
    KeysAndClock& keys_;
    StepBoundary& boundary_;
    bool drawsScreen_;   // text and screen operations on the screen, which is standard output
    bool steersScreen_;  // the text as transcript; screen operations on a screen of their own
    bool rings_;         // the beep reaches a terminal
    bool stopLinesBegun_ = false;  // the error stop's lines have begun; the model is left behind
    ScreenModel model_;
    ScreenRenderer renderer_;  // the screen's output
    Transcript transcript_;    // the text's output where the screen does not show it
};

}  // namespace reriduru
