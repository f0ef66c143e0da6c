#include "console/pc_charset.h"

#include <iconv.h>

#include <array>
#include <cctype>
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

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// All of `text` converted; empty when any of it cannot be.
std::string convertText(iconv_t converter, std::string_view text) {
    std::string in(text);
    std::array<char, 32> out{};
    char* inPointer = in.data();
    std::size_t inLeft = in.size();
    char* outPointer = out.data();
    std::size_t outLeft = out.size();
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    if (iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft) ==
            static_cast<std::size_t>(-1) ||
        iconv(converter, nullptr, nullptr, &outPointer, &outLeft) == static_cast<std::size_t>(-1))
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
        if (converter != kNoConverter)
            glyph = convertText(converter, std::string(1, static_cast<char>(byte)));
        table[byte] = glyph.empty() ? std::string(kNoGlyph) : glyph;
    }
    if (converter != kNoConverter) iconv_close(converter);
    return table;
}

// Characters of a UTF-8 text (its bytes that do not continue a character).
std::size_t characterCount(std::string_view utf8) {
    std::size_t count = 0;
    for (const char byte : utf8) count += (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
    return count;
}

}  // namespace

std::string_view pcGlyph(unsigned char byte) {
    static const GlyphTable table = buildGlyphTable();
    return table[byte];
}

bool isUtf8Name(std::string_view charset) {
    std::string letters;
    for (const char c : charset) {
        if (c != '-' && c != '_')
            letters += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return letters == "UTF8";
}

PcGlyphs::PcGlyphs(std::string_view charset) {
    for (int byte = 0; byte < 0x100; ++byte)
        table_[byte] = pcGlyph(static_cast<unsigned char>(byte));
    if (isUtf8Name(charset)) return;
    const std::string target = std::string(charset) + "//TRANSLIT";
    const iconv_t to = iconv_open(target.c_str(), "UTF-8");
    const iconv_t back = iconv_open("UTF-8", std::string(charset).c_str());
    for (int byte = 0; byte < 0x100; ++byte) {
        if (byte >= 0x20 && byte < 0x7F) continue;
        std::string shown;
        if (to != kNoConverter && back != kNoConverter) {
            shown = convertText(to, table_[byte]);
            // A transliteration of several characters (":)" for the smiling face, "ss" for
            // sharp s) would push the rest of the row to the right.
            const std::string checked = convertText(back, shown);
            if (characterCount(checked) != 1 || static_cast<unsigned char>(checked[0]) < 0x20 ||
                checked[0] == 0x7F)
                shown.clear();
        }
        table_[byte] = shown.empty() ? std::string(kNoGlyph) : shown;
    }
    if (to != kNoConverter) iconv_close(to);
    if (back != kNoConverter) iconv_close(back);
}

}  // namespace reriduru
