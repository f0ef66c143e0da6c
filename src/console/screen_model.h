#pragma once

#include <array>
#include <cstdint>

#include "console/screen_size.h"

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

// The 25 x 80 screen as the run has drawn it: the one picture of the screen. The console changes
// it and hands the renderer each change; the renderer draws the whole screen anew from it. Rows
// and columns count from 1; column 81 means the row's last cell was written and the row has not
// been left yet.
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

}  // namespace reriduru
