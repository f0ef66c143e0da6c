/*
 * Tests the two steps separately: screenFormOf on abilities written out by hand, so that each
 * reason for plain lines can be tried alone, and terminfoAbilities on real type names. The second
 * test therefore needs a terminfo database on the machine that describes xterm-256color, linux and
 * dumb.
 */
#include "console/terminal_abilities.h"

#include <gtest/gtest.h>

namespace reriduru {
namespace {

TEST(ScreenFormOf, NeedsCursorAddressingAScrollRegionAndAWindowOf80By25) {
    // The window size keeps its default of 0 by 0, which counts as unknown and does not rule out
    // the full screen.
    const TerminalAbilities screen{
        .described = true, .cursorAddressing = true, .scrollRegion = true};
    // The unnamed values follow the order of the fields: described, cursorAddressing,
    // scrollRegion, hardCopy, then rows before columns. The row named "60 x 20" thus ends in 20,
    // 60.
    const struct {
        const char* name;
        TerminalAbilities abilities;
        ScreenForm form;
    } rows[] = {
        {"a screen terminal, size unknown", screen, ScreenForm::kFull},
        {"exactly 80 x 25", {true, true, true, false, 25, 80}, ScreenForm::kFull},
        {"larger", {true, true, true, false, 50, 132}, ScreenForm::kFull},
        {"one row short", {true, true, true, false, 24, 80}, ScreenForm::kLines},
        {"one column short", {true, true, true, false, 25, 79}, ScreenForm::kLines},
        {"60 x 20", {true, true, true, false, 20, 60}, ScreenForm::kLines},
        {"rows told, columns not", {true, true, true, false, 20, 0}, ScreenForm::kFull},
        {"no cursor addressing (dumb)", {true, false, false, false, 25, 80}, ScreenForm::kLines},
        {"no scroll region", {true, true, false, false, 25, 80}, ScreenForm::kLines},
        {"printing terminal", {true, true, true, true, 25, 80}, ScreenForm::kLines},
        {"type unknown to terminfo", {}, ScreenForm::kFull},
        {"type unknown, small window", {false, false, false, false, 20, 60}, ScreenForm::kLines},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(screenFormOf(row.abilities), row.form);
    }
}

TEST(TerminfoAbilities, ReadsTheEntryOfTheType) {
    // An empty type and nullptr return before any lookup, while "no-such-terminal" is looked up
    // and not found; all three must leave the abilities at their defaults.
    const struct {
        const char* type;
        bool described;
        bool cursorAddressing;
        bool scrollRegion;
    } rows[] = {
        {"xterm-256color", true, true, true},
        {"linux", true, true, true},
        {"dumb", true, false, false},
        {"no-such-terminal", false, false, false},
        {"", false, false, false},
        {nullptr, false, false, false},
    };
    for (const auto& row : rows) {
        // A null type needs a text of its own here to be recognisable in a failure message.
        SCOPED_TRACE(row.type == nullptr ? "TERM unset" : row.type);
        const TerminalAbilities abilities = terminfoAbilities(row.type);
        EXPECT_EQ(abilities.described, row.described);
        EXPECT_EQ(abilities.cursorAddressing, row.cursorAddressing);
        EXPECT_EQ(abilities.scrollRegion, row.scrollRegion);
        EXPECT_FALSE(abilities.hardCopy);
        // The lookup never fills in the window size, even where an entry exists.
        EXPECT_EQ(abilities.windowRows, 0);
    }
}

}  // namespace
}  // namespace reriduru
