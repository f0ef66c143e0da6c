#include "run/pc_charset.h"

#include <iconv.h>

#include <array>
#include <cstddef>
#include <string>

namespace reriduru {
namespace {

// The glyphs of the control codes 00h to 1Fh; 00h shows as a blank. iconv gives these bytes
// back as control codes, so they have a table of their own.
constexpr std::array<std::string_view, 32> kControlGlyphs = {
    " ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",
    "►", "◄", "↕", "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼",
};
constexpr std::string_view kDeleteGlyph = "⌂";
// Shown for an upper byte when the system has no converter for the code page.
constexpr std::string_view kNoGlyph = "?";

using GlyphTable = std::array<std::string, 256>;

// Converts one byte of code page 437 to UTF-8; empty when it cannot be converted.
std::string convertUpperByte(iconv_t converter, unsigned char byte) {
    char in = static_cast<char>(byte);
    std::array<char, 8> out{};
    char* inPointer = &in;
    std::size_t inLeft = 1;
    char* outPointer = out.data();
    std::size_t outLeft = out.size();
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    if (iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft) ==
        static_cast<std::size_t>(-1))
        return {};
    return std::string(out.data(), out.size() - outLeft);
}

GlyphTable buildGlyphTable() {
    GlyphTable table;
    for (int byte = 0; byte < 0x20; ++byte) table[byte] = kControlGlyphs[byte];
    for (int byte = 0x20; byte < 0x7F; ++byte)
        table[byte] = std::string(1, static_cast<char>(byte));
    table[0x7F] = kDeleteGlyph;
    const iconv_t converter = iconv_open("UTF-8", "CP437");
    for (int byte = 0x80; byte < 0x100; ++byte) {
        std::string glyph;
        if (converter != reinterpret_cast<iconv_t>(-1))
            glyph = convertUpperByte(converter, static_cast<unsigned char>(byte));
        table[byte] = glyph.empty() ? std::string(kNoGlyph) : glyph;
    }
    if (converter != reinterpret_cast<iconv_t>(-1)) iconv_close(converter);
    return table;
}

}  // namespace

std::string_view pcGlyph(unsigned char byte) {
    static const GlyphTable table = buildGlyphTable();
    return table[byte];
}

}  // namespace reriduru
