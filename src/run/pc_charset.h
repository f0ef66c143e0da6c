#pragma once

#include <string_view>

namespace reriduru {

// How the PC character set (code page 437) shows a byte, as UTF-8 text of one character cell.
// Printable ASCII stays itself; control codes and DEL show their PC glyphs (smiling face,
// heart, house, ...), bytes 80h to FFh the letters, box lines and symbols of the code page.
std::string_view pcGlyph(unsigned char byte);

}  // namespace reriduru
