/*
 * Feeds raw byte sequences to a decoder and compares the key presses that come out; the choice of
 * terminal type is also checked on its own. Each table row gets a fresh decoder, so bytes held
 * after one row cannot leak into the next. The last two tests keep one decoder across calls,
 * because they check the state left between push and flush.
 */
#include "console/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/terminal_abilities.h"

namespace reriduru {
namespace {

using Keys = std::vector<KeyPress>;
constexpr KeyPress kF2 = KeyPress::kF2;
constexpr KeyPress kOther = KeyPress::kOther;

// The decoder a run makes for TERM `terminalType` (nullptr: unset), terminfo asked as it asks.
KeyDecoder decoderFor(const char* terminalType) {
    // KeyDecoder cannot be copied, so it is returned as an unnamed temporary and built directly in
    // the caller's variable.
    return KeyDecoder(keyTableType(terminalType, terminfoAbilities(terminalType).described));
}

TEST(KeyDecoder, RecognisesF2InTheFormsOfEachTerminalType) {
    struct Row {
        const char* terminalType;
        std::string_view bytes;
    };
    const Row rows[] = {
        {"xterm-256color", "\x1b[12~"},
        {"xterm-256color", "\x1bOQ"},
        {"xterm-256color", "\x1b[Q"},
        {"screen-256color", "\x1b[12~"},
        {"screen-256color", "\x1bOQ"},
        {"screen-256color", "\x1b[Q"},
        {"tmux-256color", "\x1b[12~"},
        {"tmux-256color", "\x1bOQ"},
        {"tmux-256color", "\x1b[Q"},
        {"vt220", "\x1b[12~"},
        {"vt220", "\x1bOQ"},
        {"vt220", "\x1b[Q"},
        {"linux", "\x1b[[B"},
        {"linux", "\x1b[12~"},
        {nullptr, "\x1bOQ"},
        {nullptr, "\x1b[12~"},
        {"", "\x1bOQ"},
        {"nonsense", "\x1bOQ"},
        {"nonsense", "\x1b[12~"},
        {"../../etc/passwd", "\x1b[12~"},
    };
    for (const Row& row : rows) {
        // The trace drops the first byte, an ESC in every row, to stay printable; a row needs at
        // least one byte, as substr(1) throws on an empty view.
        SCOPED_TRACE(std::string(row.terminalType ? row.terminalType : "(unset)") + " " +
                     std::string(row.bytes.substr(1)));
        KeyDecoder decoder = decoderFor(row.terminalType);
        EXPECT_EQ(decoder.push(row.bytes), Keys{kF2});
        EXPECT_FALSE(decoder.pending());
    }
}

TEST(KeyDecoder, UnsetOrUnknownTypeFallsBackToXterm) {
    const auto tableFor = [](const char* type) {
        return keyTableType(type, terminfoAbilities(type).described);
    };
    EXPECT_EQ(tableFor(nullptr), "xterm");
    EXPECT_EQ(tableFor(""), "xterm");
    EXPECT_EQ(tableFor("nonsense"), "xterm");
    // Holds only where terminfo describes linux; with described false the answer would be xterm
    // here too.
    EXPECT_EQ(tableFor("linux"), "linux");
}

TEST(KeyDecoder, APathLikeTypeIsDecodedAsAnXtermWhateverTerminfoSays) {
    // Terminfo may find an entry by a path; libtermkey must never be handed one.
    EXPECT_EQ(keyTableType("../../etc/passwd", true), "xterm");
    EXPECT_EQ(keyTableType("l/linux", true), "xterm");
    EXPECT_EQ(keyTableType(".", true), "xterm");
    EXPECT_EQ(keyTableType("..", true), "xterm");
    EXPECT_EQ(keyTableType("linux", true), "linux");
    EXPECT_EQ(keyTableType("linux", false), "xterm");
}

TEST(KeyDecoder, TellsOtherKeysFromF2) {
    struct Row {
        const char* name;
        const char* terminalType;
        std::string_view bytes;
        Keys keys;
    };
    // The 1;2 in a shifted F2 carries the modifier, so classify answers kOther. In the linux form
    // the second [ already ends the CSI sequence for other types, and B then counts as a letter of
    // its own. The UTF-8 letter gives two presses because the decoder works on raw bytes.
    const Row rows[] = {
        {"letter", "xterm-256color", "a", {kOther}},
        {"F1", "xterm-256color", "\x1bOP", {kOther}},
        {"F12", "xterm-256color", "\x1b[24~", {kOther}},
        {"shifted F2", "xterm-256color", "\x1b[1;2Q", {kOther}},
        {"shifted F2 on a vt220", "vt220", "\x1b[1;2Q", {kOther}},
        {"the linux form elsewhere is no F2", "xterm-256color", "\x1b[[B", {kOther, kOther}},
        {"two F2 in one read", "xterm-256color", "\x1b[12~\x1bOQ", {kF2, kF2}},
        {"keys around F2", "xterm-256color", "x\x1b[12~y", {kOther, kF2, kOther}},
        {"bytes of a UTF-8 letter", "xterm-256color", "\xc3\xa9", {kOther, kOther}},
        {"control code", "xterm-256color", "\x01", {kOther}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        KeyDecoder decoder = decoderFor(row.terminalType);
        EXPECT_EQ(decoder.push(row.bytes), row.keys);
    }
}

TEST(KeyDecoder, HoldsAnIncompleteSequenceUntilItsRestOrAFlush) {
    KeyDecoder decoder = decoderFor("xterm-256color");
    EXPECT_EQ(decoder.push("\x1b[1"), Keys{});
    EXPECT_TRUE(decoder.pending());
    EXPECT_EQ(decoder.push("2~"), Keys{kF2});
    EXPECT_FALSE(decoder.pending());

    EXPECT_EQ(decoder.push("\x1b"), Keys{});
    EXPECT_TRUE(decoder.pending());
    EXPECT_GT(decoder.waitTime().count(), 0);
    EXPECT_EQ(decoder.flush(), Keys{kOther});  // a lone ESC is the Escape key
    EXPECT_FALSE(decoder.pending());
    // A plain F2 here shows that the flush used up the ESC.
    EXPECT_EQ(decoder.push("\x1bOQ"), Keys{kF2});
}

TEST(KeyDecoder, AnEndlessSequenceNeitherHangsNorLosesWhatFollows) {
    KeyDecoder decoder = decoderFor("xterm-256color");
    // 2 + 600 * 2 = 1202 bytes with no final byte: push has to force keys out of a full buffer to
    // get through them.
    std::string bytes = "\x1b[";
    for (int i = 0; i < 600; ++i) bytes += "1;";
    const Keys keys = decoder.push(bytes);
    EXPECT_FALSE(keys.empty());
    // The tail of the run may still be held as an open sequence; forcing it out lets the next ESC
    // begin a new one.
    decoder.flush();
    EXPECT_EQ(decoder.push("\x1b[12~"), Keys{kF2});
}

}  // namespace
}  // namespace reriduru
