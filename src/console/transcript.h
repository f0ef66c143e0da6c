#pragma once

#include <string>
#include <string_view>

#include "console/pc_charset.h"

namespace reriduru {

// The plain transcript of the run's text, for standard output where it does not show the
// 80 x 25 screen: items under the fit rule on lines of 80 columns, no window, no colours.
// Where it goes to a terminal, every byte shows as one glyph, so that a control code or a
// sequence among the data's bytes cannot act on the terminal; a file or a pipe gets the bytes
// themselves, but every control code among them (0x00 to 0x1F and 0x7F, a TAB aside) in caret
// form ("^[" for ESC), so that a log read later on a terminal cannot act on it either. The
// transcript's own line ends are written as they are; columns are counted in the data's bytes.
class Transcript {
  public:
    // `shown`: the transcript goes to a terminal, which shows it in `glyphs`; `lineFeedReturns`:
    // that terminal makes each line feed CR LF.
    Transcript(bool shown, bool lineFeedReturns, const PcGlyphs& glyphs);

    // One item under the fit rule: a line end first when it does not fit on the rest of the
    // line; an item is never wrapped inside.
    void addItem(std::string_view item);
    // Text at the current column, whatever its length.
    void addText(std::string_view text);
    void endLine();
    // The bytes added since the last call.
    std::string takeOutput();

  private:
    void add(std::string_view text);

    bool shown_;
    std::string_view lineEnd_;  // as the terminal that shows the transcript makes CR LF
    const PcGlyphs& glyphs_;
    int column_ = 1;
    std::string pending_;  // bytes not yet taken
};

}  // namespace reriduru
