// Draws the 80 x 25 screen that the program leaves at the end of a run as an SVG picture, from
// the cells of a terminal emulator, in the colours of the PC text screen. The program runs on
// a pseudo-terminal, in the data directory given, under the fixed date given.
//
// Usage: screen_svg PROGRAM DATA_DIRECTORY "YYYY-MM-DD hh:mm:ss" OUTPUT.svg

#include <array>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "harness/pty_session.h"

namespace {

using reriduru::harness::ScreenCell;
using reriduru::harness::ScreenImage;

// The sixteen colours of the PC text screen, by PC colour number.
constexpr std::array<const char*, 16> kPalette = {
    "#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aa5500", "#aaaaaa",
    "#555555", "#5555ff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff", "#ffff55", "#ffffff"};
constexpr int kLightGrey = 7;
constexpr int kBlack = 0;
// A cell of the VGA text mode: 9 by 16 pixels, so the picture is 720 by 400.
constexpr int kCellWidth = 9;
constexpr int kCellHeight = 16;

int colourOr(int colour, int fallback) {
    return colour >= 0 && colour < 16 ? colour : fallback;
}

int foregroundOf(const ScreenCell& cell) {
    return colourOr(cell.reverse ? cell.background : cell.foreground,
                    cell.reverse ? kBlack : kLightGrey);
}

int backgroundOf(const ScreenCell& cell) {
    return colourOr(cell.reverse ? cell.foreground : cell.background,
                    cell.reverse ? kLightGrey : kBlack);
}

std::string escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string svgOf(const ScreenImage& screen) {
    std::ostringstream svg;
    const int width = screen.columns * kCellWidth;
    const int height = screen.rows * kCellHeight;
    svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
        << "\" viewBox=\"0 0 " << width << ' ' << height << "\">\n"
        << "<rect width=\"100%\" height=\"100%\" fill=\"" << kPalette[kBlack] << "\"/>\n";
    // Backgrounds: one rectangle per run of equal colour on a row, black left out.
    for (int row = 1; row <= screen.rows; ++row) {
        for (int column = 1; column <= screen.columns;) {
            const int colour = backgroundOf(screen.cell(row, column));
            int end = column;
            while (end <= screen.columns && backgroundOf(screen.cell(row, end)) == colour) ++end;
            if (colour != kBlack) {
                svg << "<rect x=\"" << (column - 1) * kCellWidth << "\" y=\""
                    << (row - 1) * kCellHeight << "\" width=\"" << (end - column) * kCellWidth
                    << "\" height=\"" << kCellHeight << "\" fill=\"" << kPalette[colour]
                    << "\"/>\n";
            }
            column = end;
        }
    }
    // Text: one element per run of equal colour on a row, stretched to its cells exactly, so
    // that any monospaced font keeps the columns.
    svg << "<g font-family=\"DejaVu Sans Mono, Menlo, Consolas, monospace\" font-size=\"14\" "
           "xml:space=\"preserve\">\n";
    for (int row = 1; row <= screen.rows; ++row) {
        for (int column = 1; column <= screen.columns;) {
            const int colour = foregroundOf(screen.cell(row, column));
            int end = column;
            while (end <= screen.columns && foregroundOf(screen.cell(row, end)) == colour) ++end;
            // Leading blanks move the start; trailing blanks are left out.
            int first = column;
            while (first < end && screen.cell(row, first).text == " ") ++first;
            int last = end - 1;
            while (last >= first && screen.cell(row, last).text == " ") --last;
            if (first <= last) {
                std::string text;
                for (int cell = first; cell <= last; ++cell) text += screen.cell(row, cell).text;
                svg << "<text x=\"" << (first - 1) * kCellWidth << "\" y=\""
                    << row * kCellHeight - 4 << "\" textLength=\""
                    << (last - first + 1) * kCellWidth
                    << "\" lengthAdjust=\"spacingAndGlyphs\" fill=\"" << kPalette[colour] << "\">"
                    << escaped(text) << "</text>\n";
            }
            column = end;
        }
    }
    svg << "</g>\n";
    if (screen.cursorVisible) {
        // The PC's underline cursor, in the colour of the cell it stands on.
        const ScreenCell& cell = screen.cell(screen.cursor.row, screen.cursor.column);
        svg << "<rect x=\"" << (screen.cursor.column - 1) * kCellWidth << "\" y=\""
            << screen.cursor.row * kCellHeight - 3 << "\" width=\"" << kCellWidth
            << "\" height=\"2\" fill=\"" << kPalette[foregroundOf(cell)] << "\"/>\n";
    }
    svg << "</svg>\n";
    return svg.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr
            << "usage: screen_svg PROGRAM DATA_DIRECTORY \"YYYY-MM-DD hh:mm:ss\" OUTPUT.svg\n";
        return 2;
    }
    reriduru::harness::SessionOptions options;
    options.program = argv[1];
    options.directory = argv[2];
    options.fakeDate = argv[3];
    options.input = reriduru::harness::StandardInput::Terminal;
    const reriduru::harness::RunResult result = reriduru::harness::runToEnd(options);
    if (!result.status || *result.status != reriduru::harness::ExitStatus::exited(0)) {
        std::cerr << "screen_svg: the program did not end with status 0\n";
        return 1;
    }
    std::ofstream out(argv[4], std::ios::binary);
    out << svgOf(result.screen);
    out.close();
    if (!out) {
        std::cerr << "screen_svg: cannot write " << argv[4] << '\n';
        return 1;
    }
    return 0;
}
