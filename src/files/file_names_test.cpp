/*
 * Pins down the file name rules with tables of names and expected results: which names are refused
 * for which use, how the error is raised, how case is folded and which directory entry wins. No
 * test touches the disk, as the entries are plain vectors.
 */
#include "files/file_names.h"

#include <gtest/gtest.h>

#include "base/run_error.h"

namespace reriduru {
namespace {

TEST(FileNames, BadNames) {
    struct Row {
        std::string_view name;
        bool badForOpening;
        bool badForDeleting;
    };
    // The literals with \x1F and \x7F are split because a hex escape takes in every hex digit that
    // follows, and b is one. The NUL row gives its length, 3, since a view made from the bare
    // literal would end at the NUL and test only "a".
    const Row rows[] = {
        {"PLAYER.BGN", false, false},
        {"player.bgn", false, false},
        {"a b-c_d~1.x!#", false, false},  // blanks and other punctuation are allowed
        {"", true, true},
        {std::string_view("a\0b", 3), true, true},
        {"a\x1F"
         "b",
         true, true},
        {"a\x7F"
         "b",
         true, true},
        {"a\"b", true, true},
        {"a+b", true, true},
        {"a,b", true, true},
        {"a:b", true, true},
        {"a;b", true, true},
        {"a<b", true, true},
        {"a=b", true, true},
        {"a>b", true, true},
        {"a[b", true, true},
        {"a]b", true, true},
        {"a|b", true, true},
        {"a*b", true, false},
        {"a?b", true, false},
        {"\xE9t\xE9.txt", false, false},  // bytes above 7Fh are no control characters
    };
    for (const Row& row : rows) {
        // PrintToString escapes the control bytes, so a failure message shows which row it belongs
        // to.
        SCOPED_TRACE(testing::PrintToString(std::string(row.name)));
        EXPECT_EQ(isBadFileName(row.name, NameUse::Opening), row.badForOpening);
        EXPECT_EQ(isBadFileName(row.name, NameUse::Deleting), row.badForDeleting);
    }
}

TEST(FileNames, CheckRaisesBadFileNameAtTheGivenPlace) {
    const auto where = std::source_location::current();
    try {
        checkFileName("a?b", NameUse::Opening, where);
        // Reached only when nothing was thrown; FAIL also leaves the test, so the check after the
        // handler is then skipped.
        FAIL() << "no error";
    } catch (const RunError& error) {
        EXPECT_EQ(error.message, "Bad file name");
        EXPECT_EQ(error.location, ErrorLocation::of(where));
    }
    EXPECT_NO_THROW(checkFileName("a?b", NameUse::Deleting, where));
}

TEST(FileNames, UpperCaseTouchesOnlyLetters) {
    EXPECT_EQ(upperCaseName("Player.bbu"), "PLAYER.BBU");
    EXPECT_EQ(upperCaseName("drim.ibu~1 \xE9z"), "DRIM.IBU~1 \xE9Z");
    EXPECT_TRUE(sameFileName("Player.bku", "pLAYER.BKU"));
    EXPECT_FALSE(sameFileName("player.bku", "player.bk"));
    EXPECT_FALSE(sameFileName("\xE9", "\xC9"));  // only a to z have two cases
    EXPECT_FALSE(sameFileName("[", "{"));        // 5Bh and 7Bh differ by the case bit alone
}

TEST(FileNames, FindEntry) {
    struct Row {
        std::vector<std::string> entries;
        std::string_view name;
        std::optional<std::string> found;
    };
    // In the row for "dRIM.IDX" no spelling is exact: "drim.idx" is kept first, "Drim.idx"
    // replaces it (44h is below 64h), then "DRIM.IDX" replaces that at its second byte (52h is
    // below 72h).
    const Row rows[] = {
        {{"drim.idx", "player.bgn"}, "PLAYER.BGN", "player.bgn"},
        {{"PLAYER.BGN"}, "player.bgn", "PLAYER.BGN"},
        {{"player.bgn"}, "player.bg", std::nullopt},
        {{}, "player.bgn", std::nullopt},
        // Several entries differ only in case: the exact spelling first, else the smallest.
        {{"drim.idx", "Drim.idx", "DRIM.IDX"}, "Drim.idx", "Drim.idx"},
        {{"drim.idx", "Drim.idx", "DRIM.IDX"}, "dRIM.IDX", "DRIM.IDX"},
        {{"drim.idx", "Drim.idx"}, "DRIM.IDX", "Drim.idx"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name));
        EXPECT_EQ(findEntry(row.entries, row.name), row.found);
    }
}

}  // namespace
}  // namespace reriduru
