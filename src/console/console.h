#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/step_boundary.h"
#include "console/screen_renderer.h"
#include "console/screen_size.h"
#include "console/terminal.h"
#include "console/transcript.h"

namespace reriduru {

// The sixteen colours of the colour text screen; all can be foregrounds, 0 to 7 backgrounds.
enum TextColour : int {
    kBlack = 0,
    kBlue = 1,
    kGreen = 2,
    kCyan = 3,
    kRed = 4,
    kMagenta = 5,
    kBrown = 6,
    kLightGrey = 7,
    kDarkGrey = 8,
    kLightBlue = 9,
    kLightGreen = 10,
    kLightCyan = 11,
    kLightRed = 12,
    kLightMagenta = 13,
    kYellow = 14,
    kBrightWhite = 15,
};

struct Cell {
    char character = ' ';
    std::uint8_t foreground = kLightGrey;
    std::uint8_t background = kBlack;
    friend bool operator==(const Cell&, const Cell&) = default;
};

// The 25 x 80 screen as the run has drawn it. Rows and columns count from 1; column 81 means
// the row's last cell was written and the row has not been left yet.
struct ScreenModel {
    std::array<std::array<Cell, kScreenColumns>, kScreenRows> cells{};
    int row = 1;
    int column = 1;
    int windowTop = 1;
    int windowBottom = 24;
    int foreground = kLightGrey;
    int background = kBlack;

    const Cell& at(int r, int c) const { return cells[r - 1][c - 1]; }
};

// PC clock ticks of a pause of `seconds` seconds: n x 18 + n / 5 rounded.
int pauseTicks(int seconds);
// Length of a run of PC clock ticks (18.2065 ticks a second).
std::chrono::nanoseconds ticksDuration(int ticks);

// The console: every primitive of the screen, the pause, the beep and the abort key. Each
// operation updates the model, hands the terminal what it must show of it, and then calls
// stepDone() of the boundary. The terminal's cursor follows the model only where output needs
// it; it is placed where the model has it whenever the program waits (each pause, and where
// the error stop's lines begin). Where standard output is not a terminal that shows the 80 x 25
// screen (it is redirected, or the terminal is too small or cannot place the cursor), the text
// goes to standard output as the plain transcript; the screen operations then still act on a
// screen that can show them (the controlling terminal of a redirected run), which shows no
// text, and the beep rings on whatever terminal there is.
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
    bool takeAbortPress();

    // The error stop's lines: plain text at the cursor, not bound to the text window, no step
    // boundary. Each line is sent on to the terminal's device at its line end.
    void writeStopText(std::string_view text);
    void writeStopLineEnd();

    // Whether the text is drawn on the 80 x 25 screen (not written as the transcript).
    bool drawsScreen() const { return drawsScreen_; }
    const ScreenModel& screen() const { return model_; }
    const Terminal& terminal() const { return terminal_; }

  private:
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

    Terminal terminal_;  // the console itself uses its output and its keys and clock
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
