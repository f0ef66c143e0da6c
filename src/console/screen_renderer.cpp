#include "console/screen_renderer.h"

#include <array>
#include <charconv>
#include <span>

#include "console/screen_size.h"

namespace reriduru {
namespace {

// ANSI colour number of each of the eight base colours of the PC screen (blue and red, cyan
// and brown change places).
constexpr std::array<int, 8> kAnsiColour = {0, 4, 2, 6, 1, 5, 3, 7};

void appendNumber(std::string& out, int value) {
    std::array<char, 12> digits{};
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    out.append(digits.data(), result.ptr);
}

// SGR number of a foreground 0 to 15: 30-37, the bright eight 90-97 (never bold).
int foregroundCode(int colour) {
    return colour < 8 ? 30 + kAnsiColour[colour & 7] : 90 + kAnsiColour[colour & 7];
}

// A control sequence: CSI, the parameters joined by ';', the final byte.
void appendSequence(std::string& out, std::span<const int> parameters, char final) {
    out += "\x1b[";
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        if (i > 0) out += ';';
        appendNumber(out, parameters[i]);
    }
    out += final;
}

int backgroundCode(int colour) {
    return 40 + kAnsiColour[colour & 7];
}

}  // namespace

void ScreenRenderer::eraseScreen(int foreground, int background) {
    useColours(foreground, background);  // erased cells take the current background
    // Whatever region a previous program left is given up; that also homes the cursor, so the
    // line ends of the heading can be the terminal's own.
    output_ += "\x1b[r\x1b[2J";
    region_ = ScrollRegion::whole();
    row_ = 1;
    column_ = 1;
}

void ScreenRenderer::eraseRow(int row, int foreground, int background) {
    useColours(foreground, background);
    moveTo(row, 1);
    output_ += "\x1b[80X";
}

void ScreenRenderer::putCell(int row, int column, char byte, int foreground, int background) {
    moveTo(row, column);
    useColours(foreground, background);
    output_ += glyphs_(static_cast<unsigned char>(byte));
    column_ = column + 1;  // 81 after the last column: see column_
}

void ScreenRenderer::lineFeed(int row) {
    if (row_ == 0 || row_ + 1 != row || !lineFeedMovesDown(row_)) return;
    appendLineEnd();
    row_ = row;
    column_ = 1;
}

void ScreenRenderer::scrollUp(int top, int bottom, int foreground, int background) {
    useScrollRegion(top, bottom);
    useColours(foreground, background);  // the new line takes the current background
    if (row_ == bottom) {
        appendLineEnd();
    } else {
        moveTo(bottom, 1);
        output_ += '\n';
    }
    row_ = bottom;
    column_ = 1;
}

void ScreenRenderer::placeCursor(int row, int column) {
    moveTo(row, column > kScreenColumns ? kScreenColumns : column);
}

void ScreenRenderer::bell() {
    output_ += '\a';
}

void ScreenRenderer::writePlainText(std::string_view text) {
    leaveScrollRegion();
    for (const char byte : text) output_ += glyphs_(static_cast<unsigned char>(byte));
    row_ = 0;
    column_ = 0;
}

void ScreenRenderer::writePlainLineEnd() {
    leaveScrollRegion();
    output_ += lineFeedReturns_ ? "\n" : "\r\n";
    row_ = 0;
    column_ = 0;
}

std::string ScreenRenderer::redrawing(const ScreenModel& model) const {
    // A renderer that knows nothing of the terminal draws every cell; it then brings the
    // terminal to what this one knows.
    ScreenRenderer drawing(*this);
    drawing.output_.clear();
    drawing.foreground_ = -1;
    drawing.background_ = -1;
    drawing.output_ += "\x1b[r";  // the whole screen scrolls; the cursor is homed
    drawing.region_ = ScrollRegion::whole();
    drawing.row_ = 1;
    drawing.column_ = 1;
    for (int row = 1; row <= kScreenRows; ++row) {
        for (int column = 1; column <= kScreenColumns; ++column) {
            const Cell& cell = model.at(row, column);
            drawing.putCell(row, column, cell.character, cell.foreground, cell.background);
        }
    }
    if (region_ && *region_ != ScrollRegion::whole())
        drawing.useScrollRegion(region_->top, region_->bottom);
    if (row_ > 0 && column_ > kScreenColumns) {
        // Waiting to wrap after the row's last cell: that cell is written again.
        const Cell& cell = model.at(row_, kScreenColumns);
        drawing.putCell(row_, kScreenColumns, cell.character, cell.foreground, cell.background);
    } else if (row_ > 0 && column_ > 0) {
        drawing.moveTo(row_, column_);
    }
    if (foreground_ >= 0 && background_ >= 0) drawing.useColours(foreground_, background_);
    return drawing.output_;
}

std::string ScreenRenderer::takeOutput() {
    std::string taken;
    taken.swap(output_);
    return taken;
}

void ScreenRenderer::moveTo(int row, int column) {
    if (row == row_ && column == column_) return;
    // A move relative to a known cursor is always shorter than the absolute one ("\r" is one
    // byte; CUF is at most five, CUP to a column past the first at least six), so it is used
    // whenever one applies.
    if (row == row_ && column == 1 && column_ != 0) {
        output_ += '\r';
    } else if (row == row_ + 1 && row_ != 0 && column == 1 && column_ != 0 &&
               lineFeedMovesDown(row_)) {
        appendLineEnd();
    } else if (row == row_ && column_ != 0 && column_ <= kScreenColumns && column > column_) {
        // Along the row: cursor forward (CUF), which changes no cell.
        if (column - column_ == 1) {
            output_ += "\x1b[C";
        } else {
            appendSequence(output_, std::array{column - column_}, 'C');
        }
    } else if (column == 1) {
        // The absolute position (CUP), with the parameters that are 1 left out.
        if (row == 1) {
            output_ += "\x1b[H";
        } else {
            appendSequence(output_, std::array{row}, 'H');
        }
    } else {
        appendSequence(output_, std::array{row, column}, 'H');
    }
    row_ = row;
    column_ = column;
}

void ScreenRenderer::appendLineEnd() {
    output_ += lineFeedReturns_ || column_ == 1 ? "\n" : "\r\n";
}

bool ScreenRenderer::lineFeedMovesDown(int row) const {
    // The screen's last row may be the terminal's: a line feed there would scroll it.
    if (!region_ || row >= kScreenRows) return false;
    return *region_ == ScrollRegion::whole() || row != region_->bottom;
}

void ScreenRenderer::useColours(int foreground, int background) {
    const bool known = foreground_ >= 0 && background_ >= 0;
    if (known && foreground == foreground_ && background == background_) return;
    // Unknown colours: clear first whatever else a previous program left switched on (bold,
    // reverse, ...), then set both.
    std::array<int, 3> codes{};
    std::size_t count = 0;
    if (!known) codes[count++] = 0;
    if (!known || foreground != foreground_) codes[count++] = foregroundCode(foreground);
    if (!known || background != background_) codes[count++] = backgroundCode(background);
    appendSequence(output_, std::span(codes.data(), count), 'm');
    foreground_ = foreground;
    background_ = background;
}

void ScreenRenderer::useScrollRegion(int top, int bottom) {
    const ScrollRegion wanted{top, bottom};
    if (region_ == wanted) return;
    appendSequence(output_, std::array{top, bottom}, 'r');
    region_ = wanted;
    row_ = 1;  // setting the region homes the cursor
    column_ = 1;
}

void ScreenRenderer::leaveScrollRegion() {
    if (region_ == ScrollRegion::whole()) return;
    // Save the cursor, reset the region (which homes the cursor), restore the cursor.
    output_ +=
        "\x1b"
        "7\x1b[r\x1b"
        "8";
    region_ = ScrollRegion::whole();
}

}  // namespace reriduru
