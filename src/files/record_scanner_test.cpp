#include "files/record_scanner.h"

#include <gtest/gtest.h>

#include <string>

#include "harness/field_text_printer.h"

namespace reriduru {
namespace {

// What a read notes of a text: the first text field (or the first line) of `bytes`, and
// whether it reads back as written. The answer from the text's bytes must agree.
TEST(RecordScanner, NotesWhetherAFieldReadsBackAsWritten) {
    struct Row {
        std::string bytes;
        std::string value;
        bool readsBack;
    };
    const Row rows[] = {
        {"plain text, next", "plain text", true},
        {"  blanks around  , next", "blanks around", true},
        {"\"quoted\", next", "quoted", true},
        {"\"a, b\", next", "a, b", false},
        {"\"a\r\nb\", next", "a\r\nb", false},
        {"\" lead\", next", " lead", false},
        {"\"trail \", next", "trail ", false},
        {"\"\tTAB\", next", "\tTAB", false},
        {"TAB last\t, next", "TAB last\t", true},
        {"a\"b, next", "a\"b", true},
        {"\t\"after a TAB \", next", "after a TAB ", false},
        {"\t\"after a TAB\", next", "after a TAB", true},
        {std::string("a\0b, next", 9), "ab", true},
        {"a\nb, next", "ab", true},
        {", next", "", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.bytes);
        RecordScanner scanner;
        scanner.bytes = row.bytes;
        const FieldText text = scanTextField(scanner);
        EXPECT_EQ(text, row.value);
        EXPECT_EQ(text.readBack(), row.readsBack ? ReadBack::FieldSame : ReadBack::FieldChanged);
        EXPECT_EQ(fieldReadsBack(text), row.readsBack);
        EXPECT_EQ(scanner.lastFieldHeldCr, row.value.find('\r') != std::string::npos);
    }
}

TEST(RecordScanner, NotesWhetherALineReadsBackAsWritten) {
    struct Row {
        std::string bytes;
        std::string value;
        bool readsBack;
    };
    const Row rows[] = {
        {"a line\r\n", "a line", true},     {"a\nb\r\n", "a\nb", true},
        {"a\n\rb\r\n", "a\n\rb", true},     {"ends with LF\n", "ends with LF\n", false},
        {"at the end", "at the end", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.bytes);
        RecordScanner scanner;
        scanner.bytes = row.bytes;
        const FieldText line = scanLine(scanner);
        EXPECT_EQ(line, row.value);
        EXPECT_EQ(line.readBack(), row.readsBack ? ReadBack::LineSame : ReadBack::LineChanged);
        EXPECT_EQ(lineReadsBack(line), row.readsBack);
    }
}

// Texts that no read gave are judged by their bytes.
TEST(RecordScanner, TellsByTheBytesWhatNoReadNoted) {
    EXPECT_TRUE(readsBackAsField(FieldText("7")));
    EXPECT_FALSE(readsBackAsField(FieldText("\"7")));
    EXPECT_FALSE(readsBackAsField(FieldText("7,8")));
    EXPECT_FALSE(readsBackAsLine(FieldText("a\rb")));
    EXPECT_TRUE(readsBackAsLine(FieldText("a\n\rb")));
}

// The search for the bytes that end a field passes over blocks of bytes: a terminator is found
// wherever it stands in a block, and a TAB (looked at with the control bytes) stops nothing.
TEST(RecordScanner, FindsTheTerminatorAnywhereInALongField) {
    for (std::size_t at = 0; at < 600; ++at) {
        std::string bytes(600, 'x');
        for (std::size_t tab = 3; tab < at; tab += 37) bytes[tab] = '\t';
        bytes[at] = ',';
        RecordScanner scanner;
        scanner.bytes = bytes;
        const FieldText text = scanTextField(scanner);
        ASSERT_EQ(text.size(), at) << at;
        EXPECT_EQ(scanner.position, at + 1);
    }
}

}  // namespace
}  // namespace reriduru
