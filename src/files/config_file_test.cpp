/*
 * Runs loadLimits on configurations held in memory and checks the two limits it returns or the
 * exact message it raises. Three tables split the cases: fields that hold valid limits, fields
 * refused once both are read, and files that are missing, run out or do not convert. Each row gets
 * a new MemoryFileSystem, so no file or handle carries over to the next. Loads that succeed or are
 * refused must also leave the file closed and its bytes unchanged.
 */
#include "files/config_file.h"

#include <gtest/gtest.h>

#include <string>

#include "base/run_error.h"
#include "fakes/memory_file_system.h"
#include "harness/run_error_probe.h"

namespace reriduru {
namespace {

using namespace harness;
using namespace std::string_literals;

struct Limits {
    float completed;
    float inactive;
};

// storedName stands last with a default, so a row gives it only to store the file under another
// spelling.
struct LimitsRow {
    const char* name;
    std::string content;
    Limits expected;
    std::string storedName = "RERIDURU.CFG";
};

// Works on the caller's file system, so that the caller can still compare the file's bytes
// afterwards.
Limits load(MemoryFileSystem& fs) {
    NoStepBoundary boundary;
    Files files(fs, fs, boundary);
    const MaintenanceLimits limits = loadLimits(files);
    EXPECT_EQ(files.reader, nullptr) << "the file stays open";
    EXPECT_EQ(fs.openHandles(), 0u);
    return {limits.completedDays, limits.inactiveDays};
}

TEST(LoadLimits, ReadsTheFirstTwoNumberFields) {
    // A blank or a comma ends a field as CR LF does, so "7,30" holds both limits and "30 comment"
    // still yields 30. &H1E is 16 + 14 = 30, and &o17 is 8 + 7 = 15. The "-0" row passes only
    // while the conversion gives a zero without a sign bit, since dayLimitOf refuses any value
    // that has one; EXPECT_EQ alone would take -0 and 0 as equal.
    const LimitsRow rows[] = {
        {"two lines", "7\r\n30\r\n", {7, 30}},
        {"zero taken as it is", "0\r\n0\r\n", {0, 0}},
        {"a fraction", "7.5\r\n30\r\n", {7.5f, 30}},
        {"one line with a comma", "7,30\r\n", {7, 30}},
        {"one line with a blank between", "7 30\r\n", {7, 30}},
        {"one line with blanks between", "7   30\r\n", {7, 30}},
        {"a hexadecimal number", "&H1E\r\n&o17\r\n", {30, 15}},
        {"leading blanks", "  7\r\n30\r\n", {7, 30}},
        {"leading blanks, no last line end", "  7\r\n  30", {7, 30}},
        {"a comment after the second number", "7\r\n30 comment\r\n", {7, 30}},
        {"TABs around a number", "\t7\t\r\n30\t\r\n", {7, 30}},
        {"signs, exponents and type characters", "+7E0\r\n3D1#\r\n", {7, 30}},
        {"exponent letters without digits", "7E\r\n7D\r\n", {7, 7}},
        {"a zero written with a sign", "-0\r\n.5\r\n", {0, 0.5f}},
        {"text after the second field", "7\r\n30\r\n45\r\nsome comment\r\n", {7, 30}},
        {"a bad third field is never read", "7\r\n30\r\n-1\r\n", {7, 30}},
        {"stored name in lower case", "1,2\r\n", {1, 2}, "reriduru.cfg"},
    };
    for (const LimitsRow& row : rows) {
        SCOPED_TRACE(row.name);
        MemoryFileSystem fs;
        fs.putFile(row.storedName, row.content);
        const Limits limits = load(fs);
        // Comparing floats exactly works because the expected values, 7.5 and 0.5 included, have
        // exact binary forms.
        EXPECT_EQ(limits.completed, row.expected.completed);
        EXPECT_EQ(limits.inactive, row.expected.inactive);
        EXPECT_EQ(fs.content(row.storedName), row.content) << "the configuration is only read";
    }
}

// A field that does not hold a number of 0 or more from its first to its last byte (blanks and
// TABs aside) is refused, with the file, the limit and the field's text in the message.
TEST(LoadLimits, RefusesAFieldThatIsNoNumberOfDays) {
    struct Row {
        const char* name;
        std::string content;
        std::string message;
    };
    const std::string notANumber = " is not a number of days";
    const std::string below = " is less than 0 days";
    // The limit named tells where the fields split: in "7 days" the blank ends the first field, so
    // "days" is refused as the inactive limit, while a TAB or a lone LF stays inside its field.
    // With two bad fields the completed one is reported, being checked first. Shown text is cut at
    // 24 characters, escapes counted as written and kept whole: each \x1B[2J takes 7, so three
    // make 21 and a fourth would make 28.
    const Row rows[] = {
        {"a word after each number", "7 days\r\n30 days\r\n",
         "RERIDURU.CFG inactive limit \"days\"" + notANumber},
        {"two words", "abc\r\ndef\r\n", "RERIDURU.CFG completed limit \"abc\"" + notANumber},
        {"negative limits", "-1\r\n-1\r\n", "RERIDURU.CFG completed limit \"-1\"" + below},
        {"a byte-order mark before the first number",
         "\xEF\xBB\xBF"
         "7\r\n30\r\n",
         "RERIDURU.CFG completed limit \"\\xEF\\xBB\\xBF"
         "7\"" +
             notANumber},
        {"empty first line", "\r\n7\r\n30\r\n", "RERIDURU.CFG completed limit \"\"" + notANumber},
        {"a single number and an empty line", "7\r\n\r\n",
         "RERIDURU.CFG inactive limit \"\"" + notANumber},
        {"a negative fraction", "7\r\n-0.5\r\n", "RERIDURU.CFG inactive limit \"-0.5\"" + below},
        {"a negative number too small to keep", "7\r\n-1E-50\r\n",
         "RERIDURU.CFG inactive limit \"-1E-50\"" + below},
        {"a tilde shown as it is", "7~\r\n30\r\n",
         "RERIDURU.CFG completed limit \"7~\"" + notANumber},
        {"a NUL byte in a number", "7\r\n3\0"s + "0\r\n",
         "RERIDURU.CFG inactive limit \"3\\x00"
         "0\"" +
             notANumber},
        {"a number ended by a NUL byte", "7\0\r\n30\r\n"s,
         "RERIDURU.CFG completed limit \"7\\x00\"" + notANumber},
        {"a lone LF inside the field", "7\n30\r\n45\r\n",
         "RERIDURU.CFG completed limit \"7\\x0A"
         "30\"" +
             notANumber},
        {"a TAB between two numbers", "7\t30\r\n45\r\n",
         "RERIDURU.CFG completed limit \"7\\x09"
         "30\"" +
             notANumber},
        {"a number that stops early", "12-25\r\n30\r\n",
         "RERIDURU.CFG completed limit \"12-25\"" + notANumber},
        {"a prefix without digits", "&H\r\n30\r\n",
         "RERIDURU.CFG completed limit \"&H\"" + notANumber},
        {"a negative hexadecimal number", "&HFFFF\r\n30\r\n",
         "RERIDURU.CFG completed limit \"&HFFFF\"" + below},
        {"a long field is cut short", "7\r\n" + std::string(40, 'x') + "\r\n",
         "RERIDURU.CFG inactive limit \"" + std::string(24, 'x') + "\"..." + notANumber},
        {"escapes count in the length shown", "\x1B[2J\x1B[2J\x1B[2J\x1B[2J\r\n30\r\n",
         "RERIDURU.CFG completed limit \"\\x1B[2J\\x1B[2J\\x1B[2J\"..." + notANumber},
        {"a quote and a backslash", "\"7\\\r\n30\r\n",
         "RERIDURU.CFG completed limit \"\\x227\\x5C\"" + notANumber},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MemoryFileSystem fs;
        fs.putFile("RERIDURU.CFG", row.content);
        NoStepBoundary boundary;
        Files files(fs, fs, boundary);
        EXPECT_EQ(failureOf([&] { loadLimits(files); }), row.message);
        // loadLimits closes the file before it checks either field, so a refusal must leave no
        // reader behind.
        EXPECT_EQ(files.reader, nullptr) << "the file stays open";
        EXPECT_EQ(fs.openHandles(), 0u);
        EXPECT_EQ(fs.content("RERIDURU.CFG"), row.content) << "the configuration is only read";
    }
}

TEST(LoadLimits, FailsWithoutTwoFields) {
    struct Row {
        const char* name;
        const char* content;  // nullptr: no file
        std::string_view message;
    };
    // Only CR LF ends a line here: with LF alone the first read takes the whole content and the
    // second meets the end. 1E39 passes as number text but exceeds the largest float, about
    // 3.4E38, so the message comes from the conversion and names no limit.
    const Row rows[] = {
        {"no file", nullptr, "File not found"},
        {"empty file", "", "Input past end of file"},
        {"only a Ctrl-Z", "\x1A", "Input past end of file"},
        {"a single number and its line end", "7\r\n", "Input past end of file"},
        {"lines ended by LF alone", "7\n30\n", "Input past end of file"},
        // Both fields are read before either is checked: a short file is short, whatever its
        // first field holds.
        {"a single word and its line end", "days\r\n", "Input past end of file"},
        // A conversion that fails keeps its own message.
        {"a fraction marked as a whole number", "1.5%\r\n30\r\n", "Type mismatch"},
        {"beyond single precision", "7\r\n1E39\r\n", "Overflow"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MemoryFileSystem fs;
        if (row.content != nullptr) fs.putFile("RERIDURU.CFG", row.content);
        NoStepBoundary boundary;
        Files files(fs, fs, boundary);
        EXPECT_EQ(failureOf([&] { loadLimits(files); }), row.message);
    }
}

}  // namespace
}  // namespace reriduru
