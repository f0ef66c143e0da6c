#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace reriduru::harness {

// Colour of a cell as a number of the PC colour text screen (0 black, 1 blue, ... 7 light
// grey, 14 yellow, 15 bright white), translated back from the terminal's indexed colour, or
// one of these when the terminal holds no such colour.
inline constexpr int kDefaultColour = -1;  // the terminal's default (SGR 39 / 49)
inline constexpr int kOtherColour = -2;    // an RGB colour or a palette index of 16 or more

// The PC colour number of terminal palette index 0 to 15 (the two orders differ in red and
// blue: PC 1 is blue, terminal index 1 is red). The mapping is its own inverse.
int pcColourOfTerminalIndex(int index);

struct ScreenCell {
    std::string text = " ";  // the cell's character as UTF-8; a blank for an empty cell
    int foreground = kDefaultColour;
    int background = kDefaultColour;
    bool bold = false;
    bool reverse = false;
};

struct ScreenPosition {
    int row = 1;     // 1 to 25
    int column = 1;  // 1 to 80
    friend bool operator==(const ScreenPosition&, const ScreenPosition&) = default;
};

// A copy of the terminal's screen at one moment. Rows and columns count from 1.
struct ScreenImage {
    int rows = 0;
    int columns = 0;
    std::vector<ScreenCell> cells;  // row by row
    ScreenPosition cursor;
    bool cursorVisible = true;
    int bells = 0;  // BEL characters received so far

    const ScreenCell& cell(int row, int column) const;
    // The text of `length` cells from (row, column); the whole row when length is left out.
    std::string text(int row, int column = 1, int length = -1) const;
    std::string rowText(int row) const { return text(row); }
    // The row's text without its trailing blanks.
    std::string trimmedRow(int row) const;
    bool rowIsBlank(int row) const { return trimmedRow(row).empty(); }
    // The first cell, in reading order, where `needle` starts on one row.
    std::optional<ScreenPosition> find(std::string_view needle) const;
    // Every row trimmed, numbered, with the cursor; for failure messages.
    std::string dump() const;
};

// A terminal emulator of the given size, fed with the bytes a program writes to its
// terminal. Answers to queries (cursor position reports and the like) go to the answer sink.
class Screen {
  public:
    struct Options {
        int rows = 25;
        int columns = 80;
        // SGR 1 with a colour 30-37 shows as the bright colour 8-15 instead of bold. Off by
        // default, so a program that relies on bold for bright colours is seen doing so.
        bool boldIsBright = false;
    };

    explicit Screen(Options options);
    Screen() : Screen(Options{}) {}
    ~Screen();
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    void setAnswerSink(std::function<void(std::string_view)> sink) {
        answerSink_ = std::move(sink);
    }
    void feed(std::string_view bytes);
    ScreenImage image() const;

    // Whether a line feed on the bottom row scrolls the whole screen, that is whether the scroll
    // region is rows 1 to the last. Overwrites every row with a marker to find out, so it is
    // the last look at a screen.
    bool probeWholeScreenScrolls();

  private:
    friend struct ScreenCallbacks;

    Options options_;
    VTerm* vterm_ = nullptr;
    VTermScreen* screen_ = nullptr;
    std::function<void(std::string_view)> answerSink_;
    std::string pendingAnswers_;
    int bells_ = 0;
    bool cursorVisible_ = true;
};

}  // namespace reriduru::harness
