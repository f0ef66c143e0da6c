#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "console/pc_charset.h"
#include "console/screen_model.h"
#include "console/scroll_region.h"

namespace reriduru {

// Turns the console's changes into ECMA-48 output for a terminal: cursor positions (CUP),
// colours (SGR), erasing (ED), the text window as scroll region (DECSTBM). It draws into the
// top-left 80 x 25 cells of a terminal that may be larger, so it never leaves a line to the
// terminal's own wrapping. It keeps what it last told the terminal (cursor, colours, scroll
// region) and sends a change only when something differs; the cursor goes only where the next
// output needs it, by the shortest sequence that gets it there (a line end, a carriage return, a
// move along the row or an absolute position). It holds no picture of the screen's cells: those
// are the console's model, from which it draws the screen anew. Output collects in a buffer that
// the console hands to the terminal once per operation.
class ScreenRenderer {
  public:
    // `charset`: the character set in which the terminal shows text. `lineFeedReturns`: the
    // terminal's output processing sends each line feed as CR LF, so a lone LF ends a line.
    explicit ScreenRenderer(std::string_view charset = "UTF-8", bool lineFeedReturns = false)
        : glyphs_(charset), lineFeedReturns_(lineFeedReturns) {}

    // Blanks the whole terminal in the given colours; the scroll region becomes the whole
    // terminal and the cursor its top-left cell.
    void eraseScreen(int foreground, int background);
    // Blanks the 80 cells of one row in the given colours.
    void eraseRow(int row, int foreground, int background);
    // Shows one byte, as the PC character set shows it, in the cell at row, column.
    void putCell(int row, int column, char byte, int foreground, int background);
    // The model's cursor went down from the row above to column 1 of `row` without scrolling.
    // Costs one line end where the terminal is known to make the same move with it (the row
    // above is not the bottom of its scroll region); otherwise nothing is sent and the next
    // output positions the cursor.
    void lineFeed(int row);
    // Moves rows top + 1 to bottom up by one; the bottom row comes in blank in the colours
    // given. Costs one line end inside the scroll region. The cursor is then at the bottom
    // row, column 1.
    void scrollUp(int top, int bottom, int foreground, int background);
    // Shows the cursor at the model's position; column 81 shows on column 80.
    void placeCursor(int row, int column);
    void bell();
    // Brings the terminal's colours to these at once (where nothing is drawn that would carry
    // them out).
    void showColours(int foreground, int background) { useColours(foreground, background); }

    // The error stop's plain lines: the scroll region is given up (the cursor stays where it
    // is), text goes out at the cursor and is left to the terminal's own wrapping.
    void writePlainText(std::string_view text);
    void writePlainLineEnd();

    // How the terminal is shown each byte.
    const PcGlyphs& glyphs() const { return glyphs_; }

    // Everything produced since the last call.
    std::string takeOutput();

    // Bytes that draw all 25 rows anew on a terminal in any state, each cell as the model holds
    // it, and then leave the terminal as this renderer knows it once its output is shown: the
    // scroll region, the cursor (waiting to wrap where it waits) and the colours. For drawing the
    // screen again after another program had the terminal. Changes nothing of the renderer.
    std::string redrawing(const ScreenModel& model) const;
    // The scroll region the terminal has once it is shown the output; none before the output
    // has set one.
    std::optional<ScrollRegion> scrollRegion() const { return region_; }

  private:
    void moveTo(int row, int column);
    // A line end as the terminal makes it: CR LF, or LF alone where LF returns as well or the
    // cursor is in column 1 already. Leaves the row to the caller.
    void appendLineEnd();
    // Whether a line feed from `row` moves the cursor one row down without scrolling.
    bool lineFeedMovesDown(int row) const;
    void useColours(int foreground, int background);
    void useScrollRegion(int top, int bottom);
    void leaveScrollRegion();

    PcGlyphs glyphs_;
    bool lineFeedReturns_;
    std::string output_;
    // What the terminal is known to show; 0 or -1 where it is not known. Column 81: the last
    // column of the row was written; the terminal waits there to wrap (or stands in column 81
    // of a wider screen), so only a line end, a carriage return or a position leaves it.
    int row_ = 0;
    int column_ = 0;
    int foreground_ = -1;
    int background_ = -1;
    std::optional<ScrollRegion> region_;  // none: not known
};

}  // namespace reriduru
