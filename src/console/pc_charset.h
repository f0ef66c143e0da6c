#pragma once

#include <array>
#include <string>
#include <string_view>

namespace reriduru {

// How the PC character set (code page 437) shows a byte, as UTF-8 text of one character cell.
// Printable ASCII stays itself; control codes and DEL show their PC glyphs (smiling face,
// heart, house, ...), bytes 80h to FFh the letters, box lines and symbols of the code page.
std::string_view pcGlyph(unsigned char byte);

// The PC glyphs in the character set a screen shows (an iconv name, such as the locale's
// "UTF-8", "ISO-8859-1" or "ANSI_X3.4-1968"). Every byte still fills one cell: a glyph the set
// lacks becomes its transliteration when that is one character ("é" in plain ASCII is "e"),
// else "?". Printable ASCII always stays itself.
class PcGlyphs {
  public:
    explicit PcGlyphs(std::string_view charset = "UTF-8");

    std::string_view operator()(unsigned char byte) const { return table_[byte]; }

  private:
    std::array<std::string, 256> table_;
};

// Whether an iconv name of a character set names UTF-8 ("UTF-8", "utf8", ...).
bool isUtf8Name(std::string_view charset);

}  // namespace reriduru
