#include "console/transcript.h"

#include <algorithm>

#include "console/screen_size.h"

namespace reriduru {

Transcript::Transcript(bool shown, bool lineFeedReturns, const PcGlyphs& glyphs)
    : shown_(shown), lineEnd_(shown && lineFeedReturns ? "\n" : "\r\n"), glyphs_(glyphs) {}

void Transcript::addItem(std::string_view item) {
    // Columns are counted on the transcript; an item is never wrapped inside.
    const int columnsLeft = std::max(0, kScreenColumns - column_ + 1);
    if (item.size() > static_cast<std::size_t>(columnsLeft) && column_ != 1) endLine();
    addText(item);
}

void Transcript::addText(std::string_view text) {
    add(text);
    column_ += static_cast<int>(text.size());
}

void Transcript::endLine() {
    pending_ += lineEnd_;
    column_ = 1;
}

std::string Transcript::takeOutput() {
    std::string output;
    output.swap(pending_);
    return output;
}

void Transcript::add(std::string_view text) {
    if (!shown_) {
        // A file or a pipe gets the bytes themselves, but for the control codes among them: a
        // log shown later on a terminal must not act on it. Each is written in caret form (ESC
        // as "^[", DEL as "^?"); a TAB stays.
        for (const char byte : text) {
            const auto code = static_cast<unsigned char>(byte);
            if ((code < 0x20 && byte != '\t') || code == 0x7F) {
                pending_ += '^';
                pending_ += static_cast<char>(code ^ 0x40);
            } else {
                pending_ += byte;
            }
        }
        return;
    }
    // A control code or a sequence among the data's bytes must not act on the terminal; every
    // byte fills one cell, as on the screen.
    for (const char byte : text) pending_ += glyphs_(static_cast<unsigned char>(byte));
}

}  // namespace reriduru
