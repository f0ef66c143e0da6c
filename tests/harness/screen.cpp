/*
 * Runs a program's terminal output through libvterm and copies the result into plain values a test
 * can compare. Bytes enter through feed, where the library updates its cells and calls back for
 * bells, cursor visibility and answers to queries; image then combines the cells with those
 * counters. A ScreenImage has no tie to the Screen, so it stays as it was when more bytes arrive.
 * The library counts rows and columns from 0, the image from 1.
 */
#include "harness/screen.h"

#include <vterm.h>

#include <cstdint>
#include <stdexcept>

namespace reriduru::harness {

namespace {

// The leading byte carries the top bits and each following byte six more: U+2588 becomes E2 96 88.
void appendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

int colourOf(const VTermColor& colour, bool foreground) {
    // The default test comes first because libvterm marks a default colour with a flag beside its
    // ordinary value, which could otherwise pass for an indexed or RGB colour.
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
        return kDefaultColour;
    }
    if (VTERM_COLOR_IS_INDEXED(&colour) && colour.indexed.idx < 16) {
        return pcColourOfTerminalIndex(colour.indexed.idx);
    }
    return kOtherColour;
}

}  // namespace

// Index 11 (1011) keeps 1010 and its bit 1 moves to 4, giving 14, yellow on the PC screen; index 4
// gives 1.
int pcColourOfTerminalIndex(int index) {
    // Swap the red bit (1) and the blue bit (4); green (2) and brightness (8) stay.
    return (index & 0b1010) | ((index & 1) << 2) | ((index & 4) >> 2);
}

const ScreenCell& ScreenImage::cell(int row, int column) const {
    if (row < 1 || row > rows || column < 1 || column > columns) {
        throw std::out_of_range("cell outside the screen");
    }
    // Cells lie row by row, so on 80 columns row 2, column 1 is index 80.
    return cells[static_cast<size_t>((row - 1) * columns + (column - 1))];
}

std::string ScreenImage::text(int row, int column, int length) const {
    // A negative length means up to the end of the row. A length that runs past the right edge is
    // cut there by the loop, while a row outside the screen throws in cell.
    if (length < 0) length = columns - column + 1;
    std::string out;
    for (int c = column; c < column + length && c <= columns; ++c) out += cell(row, c).text;
    return out;
}

std::string ScreenImage::trimmedRow(int row) const {
    std::string out = text(row);
    // On a blank row the search gives npos, and npos + 1 wraps to 0, so the whole text is erased.
    out.erase(out.find_last_not_of(' ') + 1);
    return out;
}

std::optional<ScreenPosition> ScreenImage::find(std::string_view needle) const {
    for (int row = 1; row <= rows; ++row) {
        const std::string line = rowText(row);
        const size_t at = line.find(needle);
        if (at == std::string::npos) continue;
        // Columns count cells, not bytes: count the cells before the match.
        int column = 1;
        // If cell 1 holds a three-byte character and "AB" follows, "B" is found at byte 4; the
        // cells add 3 and 1 bytes, so the column is 3.
        size_t bytes = 0;
        while (bytes < at) bytes += cell(row, column++).text.size();
        return ScreenPosition{row, column};
    }
    return std::nullopt;
}

std::string ScreenImage::dump() const {
    std::string out;
    for (int row = 1; row <= rows; ++row) {
        out += (row < 10 ? " " : "") + std::to_string(row) + "|" + trimmedRow(row) + "\n";
    }
    out += "cursor " + std::to_string(cursor.row) + "," + std::to_string(cursor.column) + "\n";
    return out;
}

// The library's callbacks, with access to the screen's counters.
struct ScreenCallbacks {
    static void output(const char* bytes, size_t length, void* user) {
        // This is called from inside vterm_input_write, so the answer is just stored here; feed
        // passes it on once the library has returned.
        static_cast<Screen*>(user)->pendingAnswers_.append(bytes, length);
    }
    static int bell(void* user) {
        ++static_cast<Screen*>(user)->bells_;
        return 1;
    }
    static int termProp(VTermProp prop, VTermValue* value, void* user) {
        if (prop == VTERM_PROP_CURSORVISIBLE) {
            static_cast<Screen*>(user)->cursorVisible_ = value->boolean != 0;
        }
        return 1;
    }
};

namespace {
// The library keeps a pointer to this table rather than a copy, so it has static lifetime. Damage
// and cursor moves need no callback, since image asks for cells and cursor when it is called.
const VTermScreenCallbacks kScreenCallbacks = {
    .damage = nullptr,
    .moverect = nullptr,
    .movecursor = nullptr,
    .settermprop = ScreenCallbacks::termProp,
    .bell = ScreenCallbacks::bell,
    .resize = nullptr,
    .sb_pushline = nullptr,
    .sb_popline = nullptr,
};
}  // namespace

Screen::Screen(Options options) : options_(options) {
    vterm_ = vterm_new(options_.rows, options_.columns);
    if (vterm_ == nullptr) throw std::runtime_error("vterm_new failed");
    vterm_set_utf8(vterm_, 1);
    // The library holds `this` as user data from here on, so the object must stay at its address.
    vterm_output_set_callback(vterm_, ScreenCallbacks::output, this);
    screen_ = vterm_obtain_screen(vterm_);
    vterm_screen_set_callbacks(screen_, &kScreenCallbacks, this);
    // The screen must be reset before the first input, or that input crashes the library.
    vterm_screen_reset(screen_, 1);
    vterm_state_set_bold_highbright(vterm_obtain_state(vterm_), options_.boldIsBright ? 1 : 0);
}

Screen::~Screen() {
    // This also frees the screen and state layers, which belong to the terminal; screen_ must not
    // be freed separately.
    vterm_free(vterm_);
}

void Screen::feed(std::string_view bytes) {
    vterm_input_write(vterm_, bytes.data(), bytes.size());
    vterm_screen_flush_damage(screen_);
    if (!pendingAnswers_.empty()) {
        std::string answers;
        // Emptying the buffer before the sink runs means a sink that calls feed again does not
        // send the same answers twice. Without a sink the answers are dropped.
        answers.swap(pendingAnswers_);
        if (answerSink_) answerSink_(answers);
    }
}

ScreenImage Screen::image() const {
    ScreenImage image;
    image.rows = options_.rows;
    image.columns = options_.columns;
    image.cells.reserve(static_cast<size_t>(options_.rows * options_.columns));
    for (int row = 0; row < options_.rows; ++row) {
        for (int column = 0; column < options_.columns; ++column) {
            VTermScreenCell raw{};
            vterm_screen_get_cell(screen_, VTermPos{row, column}, &raw);
            ScreenCell cell;
            // An empty cell has 0 as its first character and keeps the default blank, so each cell
            // adds at least one byte to its row's text, as the column count in find needs.
            if (raw.chars[0] != 0) {
                cell.text.clear();
                // A cell holds a base character and its combining marks, ended by 0 unless the
                // array is full.
                for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && raw.chars[i] != 0; ++i) {
                    appendUtf8(cell.text, raw.chars[i]);
                }
            }
            cell.foreground = colourOf(raw.fg, true);
            cell.background = colourOf(raw.bg, false);
            cell.bold = raw.attrs.bold != 0;
            cell.reverse = raw.attrs.reverse != 0;
            image.cells.push_back(std::move(cell));
        }
    }
    VTermPos cursor{};
    vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &cursor);
    image.cursor = ScreenPosition{cursor.row + 1, cursor.col + 1};
    image.cursorVisible = cursorVisible_;
    image.bells = bells_;
    return image;
}

bool Screen::probeWholeScreenScrolls() {
    // Mark every row, then feed a line feed on the bottom row. Only a scroll region of the
    // whole screen moves every mark up by one: a region that ends higher leaves the cursor
    // below it (no scroll), one that starts lower leaves row 1 in place.
    const std::string marks = [&] {
        // Attributes are reset first and each row is erased before its mark, so old text cannot
        // spoil the exact comparison below. On 25 rows a full scroll leaves MARK2 on row 1, MARK25
        // on row 24 and row 25 blank.
        std::string out = "\x1b[0m";
        for (int row = 1; row <= options_.rows; ++row) {
            out += "\x1b[" + std::to_string(row) + ";1H\x1b[2KMARK" + std::to_string(row);
        }
        return out + "\x1b[" + std::to_string(options_.rows) + ";1H\n";
    }();
    feed(marks);
    const ScreenImage after = image();
    for (int row = 1; row < options_.rows; ++row) {
        if (after.trimmedRow(row) != "MARK" + std::to_string(row + 1)) return false;
    }
    return after.rowIsBlank(options_.rows);
}

}  // namespace reriduru::harness
