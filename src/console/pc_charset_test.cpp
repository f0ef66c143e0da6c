/*
 * Checks how a byte becomes screen text, both as UTF-8 from pcGlyph and in a chosen character set
 * from PcGlyphs. Tables of samples pin exact results, while loops over all 256 byte values look
 * for a glyph that would break the one-cell rule or differ between the two. The UTF-8 loop has to
 * decode each glyph through singleCodePoint to judge it; for single-byte sets the output byte can
 * be judged directly.
 */
#include "console/pc_charset.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace reriduru {
namespace {

// Decodes one UTF-8 character; -1 unless `text` is exactly one well-formed character.
long singleCodePoint(std::string_view text) {
    if (text.empty()) return -1;
    const auto lead = static_cast<unsigned char>(text[0]);
    // The top bits of the lead byte give the length: 0xC3 >> 5 is 6, so two bytes; 0xE2 >> 4 is
    // 14, so three. A continuation byte or a four-byte lead gets 0 and is refused.
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : 0;
    if (length == 0 || text.size() != length) return -1;
    long value = length == 1 ? lead : length == 2 ? (lead & 0x1F) : (lead & 0x0F);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next >> 6) != 2) return -1;
        // Each further byte adds six bits. For "☺" (E2 98 BA) the value goes from 2 to 0x98 to
        // 0x263A.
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
        // Also catches the -1 of a glyph that is empty, malformed or longer than one character.
        ASSERT_GE(codePoint, 0x20);
        // DEL and the control codes 80h to 9Fh are refused; A0h, the no-break space of byte FFh,
        // is just outside the range and passes.
        EXPECT_FALSE(codePoint >= 0x7F && codePoint < 0xA0) << codePoint;
    }
}

}  // namespace
}  // namespace reriduru

namespace reriduru {
namespace {

TEST(PcGlyphs, InUtf8AreThePcGlyphs) {
    // isUtf8Name ignores case, '-' and '_', so each of these spellings keeps the pcGlyph table
    // without going through iconv.
    for (const char* name : {"UTF-8", "utf8", "Utf_8"}) {
        SCOPED_TRACE(name);
        const PcGlyphs glyphs(name);
        for (int byte = 0; byte < 256; ++byte)
            ASSERT_EQ(glyphs(static_cast<unsigned char>(byte)),
                      pcGlyph(static_cast<unsigned char>(byte)));
    }
}

TEST(PcGlyphs, InAnotherCharacterSetAreItsOwnOrTransliteratedOrAQuestionMark) {
    struct Row {
        const char* charset;
        unsigned char byte;
        std::string_view shown;
    };
    // Rows of one character set stand together, because the loop keeps a converter table only
    // while the name stays the same. For the unknown name iconv_open fails, so 82h becomes "?",
    // yet 41h stays "A" because printable ASCII is never converted.
    const Row rows[] = {
        {"ISO-8859-1", 0x41, "A"},      {"ISO-8859-1", 0x82, "\xE9"},   // é
        {"ISO-8859-1", 0xE1, "\xDF"},   {"ISO-8859-1", 0xAB, "\xBD"},   // ß, ½
        {"ISO-8859-1", 0xB0, "?"},      {"ISO-8859-1", 0x01, "?"},      // ░, ☺ (never ":)")
        {"ISO-8859-15", 0x80, "\xC7"},  {"ISO-8859-15", 0xC9, "?"},     // Ç, ╔
        {"ANSI_X3.4-1968", 0x7E, "~"},  {"ANSI_X3.4-1968", 0xAB, "?"},  // ½ never " 1/2 "
        {"CP850", 0x82, "\x82"},        {"CP850", 0xC9, "\xC9"},        // the same glyphs
        {"NO-SUCH-CHARSET", 0x82, "?"}, {"NO-SUCH-CHARSET", 0x41, "A"},
    };
    std::string last;
    std::unique_ptr<PcGlyphs> glyphs;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.charset) + " byte " + std::to_string(row.byte));
        // `last` starts empty, so the first row always builds a table before it is used.
        if (last != row.charset) glyphs = std::make_unique<PcGlyphs>(row.charset);
        last = row.charset;
        EXPECT_EQ((*glyphs)(row.byte), row.shown);
    }
}

// In a single-byte set every byte must still fill exactly one cell, and never send a control
// code.
TEST(PcGlyphs, InASingleByteSetEveryByteIsOnePrintableByte) {
    for (const char* charset : {"ANSI_X3.4-1968", "ISO-8859-1", "KOI8-R"}) {
        const PcGlyphs glyphs(charset);
        for (int byte = 0; byte < 256; ++byte) {
            SCOPED_TRACE(std::string(charset) + " byte " + std::to_string(byte));
            const std::string_view shown = glyphs(static_cast<unsigned char>(byte));
            // Must stop the test on failure, since shown[0] is read next.
            ASSERT_EQ(shown.size(), 1u);
            const auto code = static_cast<unsigned char>(shown[0]);
            EXPECT_TRUE(code >= 0x20 && code != 0x7F) << static_cast<int>(code);
            // KOI8-R has printable characters at 80h to 9Fh, where the ISO 8859 sets have control
            // codes.
            if (std::string_view(charset) != "KOI8-R") {
                EXPECT_FALSE(code >= 0x80 && code < 0xA0) << static_cast<int>(code);
            }
        }
    }
}

}  // namespace
}  // namespace reriduru
