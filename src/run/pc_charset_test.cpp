#include "run/pc_charset.h"

#include <gtest/gtest.h>

#include <string>

namespace reriduru {
namespace {

// Decodes one UTF-8 character; -1 unless `text` is exactly one well-formed character.
long singleCodePoint(std::string_view text) {
    if (text.empty()) return -1;
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : 0;
    if (length == 0 || text.size() != length) return -1;
    long value = length == 1 ? lead : length == 2 ? (lead & 0x1F) : (lead & 0x0F);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next >> 6) != 2) return -1;
        value = (value << 6) | (next & 0x3F);
    }
    return value;
}

TEST(PcGlyph, ShowsTheCodePageCharacters) {
    struct Row {
        unsigned char byte;
        std::string_view glyph;
    };
    const Row rows[] = {
        {0x00, " "}, {0x01, "☺"}, {0x03, "♥"}, {0x0A, "◙"},      {0x0D, "♪"}, {0x1A, "→"},
        {0x1B, "←"}, {0x1F, "▼"}, {0x20, " "}, {0x41, "A"},      {0x7E, "~"}, {0x7F, "⌂"},
        {0x80, "Ç"}, {0x81, "ü"}, {0x9B, "¢"}, {0xB3, "│"},      {0xC9, "╔"}, {0xDB, "█"},
        {0xE1, "ß"}, {0xE3, "π"}, {0xFE, "■"}, {0xFF, "\u00A0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.byte));
        EXPECT_EQ(pcGlyph(row.byte), row.glyph);
    }
}

// Each byte must fill exactly one cell: one character, never a control code that would move
// the terminal's cursor or start a sequence.
TEST(PcGlyph, EveryByteIsOnePrintableCharacter) {
    for (int byte = 0; byte < 256; ++byte) {
        SCOPED_TRACE(byte);
        const long codePoint = singleCodePoint(pcGlyph(static_cast<unsigned char>(byte)));
        ASSERT_GE(codePoint, 0x20);
        EXPECT_FALSE(codePoint >= 0x7F && codePoint < 0xA0) << codePoint;
    }
}

}  // namespace
}  // namespace reriduru
