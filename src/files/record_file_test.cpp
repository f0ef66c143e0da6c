/*
 * Drives the record file's reading, writing, renaming, deleting and syncing against a file system
 * kept in memory, and checks the bytes, messages and calls that come out. Requests pass from the
 * `Files` under test through a layer that records calls and injects faults, and from there into
 * the memory system, which the tests fill and inspect directly. A third party, the step boundary,
 * is told of completed operations. Most tests walk a table of rows, and since one file may be open
 * at a time, a row must close what it opened before the next row starts.
 */
#include "files/record_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>

#include "base/run_error.h"
#include "fakes/counting_boundary.h"
#include "fakes/faulty_file_system.h"
#include "fakes/memory_file_system.h"
#include "files/record_file_state.h"
#include "harness/field_text_printer.h"
#include "harness/run_error_probe.h"

namespace reriduru {
namespace {

using namespace harness;
using namespace std::string_literals;

// The "#" keeps a number apart from a text field with the same digits, so reading 7 as text by
// mistake fails the comparison. `%g` prints at most six significant digits and drops trailing
// zeros: 1234 gives "#1234" and -35 gives "#-35". The longest float in this form stays well below
// 32 characters.
std::string numberText(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "#%g", static_cast<double>(value));
    return text;
}

// Reads the open file by a script: T a text field, N a number field, B a number field's bytes,
// L a line, E the end test. Each step gives one result: the text, "#" and the number, the bytes
// in brackets, "yes" or "no", or "!" and the message of a failure (the script goes on after it).
std::vector<std::string> runScript(Files& files, RecordReader& reader, std::string_view script) {
    std::vector<std::string> results;
    for (const char step : script) {
        try {
            // A letter outside these five adds no result, so a mistyped script shows up as a list
            // that is too short.
            switch (step) {
                case 'T':
                    // The result is copied into a string of its own, so the list can be compared
                    // without regard to how long the field's bytes stay in place.
                    results.emplace_back(readTextField(files, reader));
                    break;
                case 'N':
                    results.push_back(numberText(readNumberField(files, reader)));
                    break;
                case 'B':
                    results.push_back("[" + std::string(readNumberFieldBytes(files, reader)) + "]");
                    break;
                case 'L':
                    results.emplace_back(readLine(files, reader));
                    break;
                case 'E':
                    results.push_back(atEnd(files, reader) ? "yes" : "no");
                    break;
            }
        } catch (const RunError& error) {
            // Only `RunError` counts as a result. Any other exception leaves the function and
            // fails the test, so an unexpected kind of failure cannot pass for a message.
            results.push_back("!" + error.message);
        }
    }
    return results;
}

// The members are built in the order of their declaration and each needs the ones above it:
// `faulty` is given `memory`, and `files` is given `faulty` and `boundary`. Moving one up would
// hand an object to another before it is constructed. GoogleTest makes a new fixture for each
// test, so files, faults and counts do not carry over from one test to the next.
class RecordFileTest : public testing::Test {
  protected:
    MemoryFileSystem memory;
    // The same memory system serves both of the roles the constructor takes, and `files` receives
    // `faulty` for both in turn. Calls made through `files` are therefore counted and can be made
    // to fail, while a test's direct calls to `memory` are neither.
    FaultyFileSystem faulty{memory, memory};
    CountingBoundary boundary;
    Files files{faulty, faulty, boundary};
};

// ---- Reading ----

TEST_F(RecordFileTest, ReadsFieldsLinesAndTheEnd) {
    // The "!" is the mark `runScript` puts before a failure's message.
    const std::string kPast = "!Input past end of file";
    struct Row {
        const char* label;
        std::string bytes;
        std::string_view script;
        std::vector<std::string> results;
    };
    // Texts that contain a NUL need the `s` suffix, because building a string from a plain literal
    // stops at the first NUL. The splits inside literals matter as well: `\x1A` followed directly
    // by "c" would be read as one longer hexadecimal escape, and `\0` followed by "2" as the
    // single octal escape `\02`. Joining such pieces changes the bytes under test. As an example
    // of a row, "12\n34 5,6\r\n" read by "NNNE" drops the LF and joins 1234, the blank ends that
    // field, the comma ends 5 and the CR LF ends 6.
    const Row rows[] = {
        {"fields of a line", "a, b\r\n", "TTE", {"a", "b", "yes"}},
        {"a CR ends an empty field", "a,\r\n", "TTE", {"a", "", "yes"}},
        {"an empty line is an empty field", "\r\n", "TE", {"", "yes"}},
        {"empty lines are not skipped", "\r\n\r\nx", "TTT", {"", "", "x"}},
        {"blanks around a field", "  x  \r\n", "T", {"x"}},
        {"TABs stay inside and at the end", "a\tb\t,\tc", "TT", {"a\tb\t", "c"}},
        {"a quoted field holds a comma", "\"a, b\"  ,c\r\n", "TTE", {"a, b", "c", "yes"}},
        {"a quoted field keeps its blanks", "  \" a \" \r\nz", "TT", {" a ", "z"}},
        {"bytes after the closing quote", "\"ab\"cd,e", "TTT", {"ab", "cd", "e"}},
        {"a quoted field holds CR LF", "\"a\r\nb\"\r\nc", "TT", {"a\r\nb", "c"}},
        {"a quoted field ends at the end", "\"abc", "TE", {"abc", "yes"}},
        {"a quoted field ends at 1Ah",
         "\"ab\x1A"
         "c\"",
         "TET",
         {"ab", "yes", kPast}},
        {"a plain field's value from a quote", "\t\"ab\"cd,x", "TT", {"ab", "x"}},
        {"an unclosed quote in a plain field", "\t\"ab,x", "TT", {"ab", "x"}},
        {"quotes inside a plain field", "ab\"c\" ,x", "TT", {"ab\"c\"", "x"}},
        {"the last line without CR LF", "a,b", "TTE", {"a", "b", "yes"}},
        {"a lone LF is dropped from a field", "a\nb,c", "TT", {"ab", "c"}},
        {"so is a CR after it", "a\n\rb\r\nc", "TT", {"ab", "c"}},
        {"a second CR ends the field", "a\n\r\rb", "TT", {"a", "b"}},
        {"numbers and a final 1Ah", "7\r\n30\r\n\x1A", "NNE", {"#7", "#30", "yes"}},
        {"a 1Ah hides the rest",
         "a\r\n\x1A"
         "b\r\n",
         "TETLNE",
         {"a", "yes", kPast, kPast, kPast, "yes"}},
        {"blanks at the end", "a\r\n   ", "TET", {"a", "no", kPast}},
        {"the end test consumes nothing", "x", "EET", {"no", "no", "x"}},
        {"an empty file", "", "ETLN", {"yes", kPast, kPast, kPast}},
        {"a number with letters", "12abc", "N", {"#12"}},
        {"a number field without a number", "abc,", "NE", {"#0", "yes"}},
        {"an empty number field", ",5", "NN", {"#0", "#5"}},
        {"a blank before a number", " -3.5E1", "N", {"#-35"}},
        {"a blank ends a number field", "1 2", "NN", {"#1", "#2"}},
        {"blanks and a comma after a number", "7  ,8", "NNE", {"#7", "#8", "yes"}},
        {"blanks and CR LF after a number", "7  \r\nx", "NT", {"#7", "x"}},
        {"an LF inside a number field", "1\n2,", "N", {"#12"}},
        {"a CR after that LF is dropped", "1\n\r2,", "N", {"#12"}},
        {"a number and a text", "7, x\r\n", "NT", {"#7", "x"}},
        {"a number beyond single precision", "1E39", "N", {"!Overflow"}},
        {"a number field's bytes as the file holds them",
         "  1\0"
         "2\n\r3 ,x"s,
         "BT",
         {"[1\0"
          "2\n\r3]"s,
          "x"}},
        {"the bytes of an empty number field", "\r\n7 \r\nx", "BBT", {"[]", "[7]", "x"}},
        {"a number field's bytes end at 1Ah",
         "7\x1A"
         "9",
         "BEB",
         {"[7]", "yes", kPast}},
        {"no number field's bytes at the end", "  ", "B", {kPast}},
        {"a whole line", "  a, b  \r\nz", "LL", {"  a, b  ", "z"}},
        {"a lone LF stays in a line", "a\nb\r\nc", "LL", {"a\nb", "c"}},
        {"and a CR after it", "a\n\rb\r\nc", "LL", {"a\n\rb", "c"}},
        {"a line ending in a lone LF", "a\n", "LE", {"a\n", "yes"}},
        {"the rest of a line after a field", "a,b c\r\nd", "TL", {"a", "b c"}},
        {"NUL bytes are dropped from fields", "a\0b,\0c\r\n"s, "TTE", {"ab", "c", "yes"}},
        {"from lines and numbers",
         "x\0y\r\n1\0"
         "2"s,
         "LN",
         {"xy", "#12"}},
        {"a NUL is a byte for the end test", "\0"s, "ETE", {"no", "", "yes"}},
        {"a NUL between CR and LF", "a\r\0\nb"s, "LL", {"a", "\nb"}},
        {"plain field with leading TAB, LF and an inner quote",
         "\t\n \"ab\"cd  x,y\r\n",
         "TTE",
         {"ab", "y", "yes"}},
        {"plain field with NUL, lone LF and trailing blanks",
         "a\0b\n\rc d   ,e"s,
         "TTE",
         {"abc d", "e", "yes"}},
        {"quoted field with comma, CR LF and NUL",
         "\"p,\r\nq\0r\"  ,s"s,
         "TTE",
         {"p,\r\nqr", "s", "yes"}},
        {"number fields ended by blank and comma",
         "  12\n34 5,6\r\n",
         "NNNE",
         {"#1234", "#5", "#6", "yes"}},
        {"line with lone LF and CR after it",
         "a, b\n\rc\0d\r\ne"s,
         "LLE",
         {"a, b\n\rcd", "e", "yes"}},
    };
    for (const Row& row : rows) {
        // The label is printed with a failure, which otherwise would name only the line shared by
        // the whole table.
        SCOPED_TRACE(row.label);
        // The file of the row before is overwritten under the same name, which is possible because
        // that row closed its reader.
        memory.putFile("in.txt", row.bytes);
        RecordReader& reader = openForReading(files, "in.txt");
        EXPECT_EQ(runScript(files, reader, row.script), row.results);
        // Failed reads leave the reader open, so the close is needed in the rows that end in a "!"
        // result too. Without it the next open would raise "File already open".
        close(files, reader);
    }
}

TEST_F(RecordFileTest, CountsTheCrsThatEndedFieldsAndLines) {
    // Traced by the script: "a" ends at a comma, "b" at the first CR, "q" at the second after a
    // blank, 7 at a lone CR, and "line" at the fourth. The quoted "r" ends at a lone LF and "last"
    // at the end of the file, neither of which is a CR. That makes 4.
    memory.putFile("in.txt", "a,b\r\n\"q\" \r\n7\rline\r\n\"r\"\nlast");
    RecordReader& reader = openForReading(files, "in.txt");
    EXPECT_EQ(runScript(files, reader, "TTTNLTTE"),
              (std::vector<std::string>{"a", "b", "q", "#7", "line", "r", "last", "yes"}));
    EXPECT_EQ(linesEnded(reader), 4u);
}

// The rows fix what counts as padding behind the first 1Ah: blanks, CR, LF, NUL and further 1Ah
// bytes. Anything else is data, a TAB and the control byte 01h included. Without a 1Ah the content
// runs to the physical end and nothing can follow it.
TEST_F(RecordFileTest, DataAfterTheContentIsAnyByteButPadding) {
    struct Row {
        const char* label;
        std::string bytes;
        bool data;
    };
    // With one block of "x" in front, the mark is the first byte of the second block.
    // `block.substr(1)` is one byte shorter and makes the mark the last byte of the first block.
    // Both sides of the edge are tried, with and without data behind the mark.
    const std::string block(kFileBlockSize, 'x');
    // Two blocks of marks behind "ab\x1A" make the search cross at least one whole block of
    // padding before it can answer.
    const std::string marks(2 * kFileBlockSize, '\x1A');
    // The 128-byte row adds up as 4 bytes of "ab\r\n" and 124 marks.
    const Row rows[] = {
        {"the physical end", "ab\r\n", false},
        {"a final end mark", "ab\r\n\x1A", false},
        {"end marks up to a 128-byte boundary", "ab\r\n" + std::string(124, '\x1A'), false},
        {"a line end after the mark", "ab\r\n\x1A\r\n", false},
        {"NULs after the mark", "ab\r\n\x1A\0\0"s, false},
        {"blanks, line ends, marks and NULs", "ab\x1A  \r\n\n\r\x1A\0 "s, false},
        {"a letter after the mark",
         "ab\r\n\x1A"
         "x",
         true},
        {"a letter after padding",
         "ab\r\n\x1A\r\n\x1A"
         "BOB,1,2,3,4,5\r\n",
         true},
        {"a TAB is no padding", "ab\r\n\x1A\t", true},
        {"another control byte", "ab\r\n\x1A\0\x01"s, true},
        {"padding over several blocks", "ab\x1A" + marks, false},
        {"a letter after several blocks of padding", "ab\x1A" + marks + "z", true},
        {"the mark first in a block", block + "\x1A\0"s, false},
        {"the mark first in a block, data after it", block + "\x1Ay", true},
        {"the mark last in a block", block.substr(1) + "\x1A", false},
        {"the mark last in a block, data in the next", block.substr(1) + "\x1Ay", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        memory.putFile("in.txt", row.bytes);
        RecordReader& reader = openForReading(files, "in.txt");
        // The question has an answer only once the end of the content has been met. Asked right
        // after the open it is refused, and the refusal must not disturb the reads below.
        EXPECT_EQ(failureOf([&] { dataAfterContent(files, reader); }),
                  message::kIllegalFunctionCall);
        // One line takes the whole content in all rows, since the only line end before a mark is
        // the one that closes "ab". The end test then meets the end, which the next question
        // requires. The results themselves are checked in other tests.
        runScript(files, reader, "LE");
        // The position is read from the reader's own state, because the public functions do not
        // show where the scan stands.
        const std::uint64_t offset = reader.scanner.position;
        EXPECT_EQ(dataAfterContent(files, reader), row.data);
        // Looking after the content moves nothing: the end stays where it was met.
        EXPECT_EQ(reader.scanner.position, offset);
        // The end must still hold after the look: in the row with "BOB" behind the mark, a scan
        // that had moved on would return that text here instead of the failure.
        EXPECT_EQ(runScript(files, reader, "ET"),
                  (std::vector<std::string>{"yes", "!Input past end of file"}));
        close(files, reader);
    }
}

// The file is taken whole at the first read, not at the open, and every read after that,
// the look after the content included, takes its bytes from memory.
TEST_F(RecordFileTest, TheFileIsTakenWholeAtTheFirstRead) {
    memory.putFile("in.txt", "ab\r\n\x1A\r\n");
    RecordReader& reader = openForReading(files, "in.txt");
    // The open alone maps nothing. The count becomes 1 with the first read below and must stay
    // there through the end test and the look after the content.
    EXPECT_EQ(faulty.count(FsOperation::MapForReading), 0u);
    EXPECT_EQ(runScript(files, reader, "LE"), (std::vector<std::string>{"ab", "yes"}));
    EXPECT_FALSE(dataAfterContent(files, reader));
    EXPECT_EQ(faulty.count(FsOperation::MapForReading), 1u);
    // No read by offset is made either, which shows that later reads do not go back to the file
    // system.
    EXPECT_EQ(faulty.count(FsOperation::ReadAt), 0u);
    close(files, reader);

    // A refused first read is the read's message, and the file stays open as after any failed
    // read, until it is closed.
    faulty.failOperation(FsOperation::MapForReading, "", EIO);
    RecordReader& refused = openForReading(files, "in.txt");
    // The end test is the first read here, so it is the call that takes the bytes and meets the
    // refusal, although the open before it succeeded.
    EXPECT_EQ(failureOf([&] { atEnd(files, refused); }), message::kPathFileAccessError);
    // This second open is refused because the first reader is still held, not because of the
    // injected fault.
    EXPECT_EQ(failureOf([&] { openForReading(files, "in.txt"); }), message::kFileAlreadyOpen);
    close(files, refused);
    // Both readers are closed by now, the one whose first read failed included, so no handle may
    // be left.
    EXPECT_EQ(memory.openHandles(), 0u);
}

// A field or line that stands in the file in one piece is a view of the file's bytes, however
// long; only one that drops bytes within it (a NUL, an LF of a plain field) is joined anew.
TEST_F(RecordFileTest, FieldsInOnePieceAreViewsOfTheFile) {
    // Longer than five blocks and not a multiple of one, so a reader that worked block by block
    // would have to join pieces and could not return a view.
    const std::string longField(5 * kFileBlockSize + 123, 'x');
    // Where a NUL stands inside a text, the length is given in numbers, as in 5 for "a\0b,c" and 7
    // for "1\0\n\r2,3". A wrong count would cut the content or take in the literal's closing NUL,
    // so it must follow a change of the text.
    const struct {
        std::string content;
        char read;  // T: text field, L: line, B: a number field's bytes
        std::string value;
        bool view;
    } rows[] = {
        {"abc,def", 'T', "abc", true},
        {"  abc  ,def", 'T', "abc", true},
        {"\"ab,c\" ,d", 'T', "ab,c", true},
        {" \t\"ab\"c,d", 'T', "ab", true},
        {"hello\r\nthere", 'L', "hello", true},
        {longField + ",tail", 'T', longField, true},
        {"\"" + longField + "\"", 'T', longField, true},
        {std::string("a\0b,c", 5), 'T', "ab", false},
        {"ab\ncd,e", 'T', "abcd", false},
        {"ab\n\rcd\r\n", 'L', "ab\n\rcd", false},
        // A number field's bytes are always the piece of the file it takes.
        {"  12 ,3", 'B', "12", true},
        {std::string("1\0\n\r2,3", 7), 'B', std::string("1\0\n\r2", 5), true},
    };
    for (const auto& row : rows) {
        // Only the first 20 bytes go into the trace, which keeps the long rows readable, and
        // `PrintToString` shows control bytes as escapes.
        SCOPED_TRACE(testing::PrintToString(row.content.substr(0, 20)));
        memory.putFile("in.txt", row.content);
        RecordReader& reader = openForReading(files, "in.txt");
        const FieldText text = row.read == 'T'   ? readTextField(files, reader)
                               : row.read == 'B' ? readNumberFieldBytes(files, reader)
                                                 : readLine(files, reader);
        EXPECT_EQ(text, row.value);
        // The content is set by the first read, which the statement above has made. Before that
        // the pointer is null, and the reader must still be open when it is asked.
        const std::string_view bytes = reader.content->bytes();
        // A text is a view if its memory lies wholly between the first and the last byte of the
        // content. For "  abc  ,def" it starts at offset 2 and has 3 bytes, so it ends at 5,
        // inside the 11 bytes. A joined text has storage of its own and falls outside.
        const bool inFile = text.view().data() >= bytes.data() &&
                            text.view().data() + text.size() <= bytes.data() + bytes.size();
        EXPECT_EQ(inFile, row.view);
        close(files, reader);
        // The view outlives the reader and the file.
        EXPECT_EQ(text, row.value);
    }
}

// ---- Writing ----

TEST_F(RecordFileTest, WritesExactlyTheBytesGiven) {
    RecordWriter& writer = createForWriting(files, "out.txt");
    writeText(files, writer, "a, b");
    endLine(files, writer);
    // An empty text adds no byte and above all no line end; only `endLine` writes CR LF.
    writeText(files, writer, "");
    // The 1Ah and the NUL have a meaning for reading only. The writer must pass both through
    // unchanged, and the 1Ah does not end the file.
    writeText(files, writer,
              "\x1A"
              "z\0"s);
    close(files, writer);
    // A file created anew gets its name in capitals, so "out.txt" is found as "OUT.TXT".
    EXPECT_EQ(memory.files(),
              (std::map<std::string, std::string>{{"OUT.TXT", "a, b\r\n\x1Az\0"s}}));
}

TEST_F(RecordFileTest, WritesLongTextsInBlocks) {
    const std::string small(1000, 's');
    const std::string large(3 * kFileBlockSize + 5, 'L');
    RecordWriter& writer = createForWriting(files, "out.txt");
    std::string expected;
    for (int i = 0; i < 300; ++i) {
        writeText(files, writer, small);
        expected += small;
        // The large text comes after 151 small ones, that is after 151,000 bytes, and is followed
        // by 149 more. Its bytes must land behind those still pending and ahead of the later ones.
        if (i == 150) {
            writeText(files, writer, large);
            expected += large;
        }
    }
    close(files, writer);
    EXPECT_EQ(memory.content("OUT.TXT"), expected);
    // Small texts are gathered in the writer's pending bytes, so the number of writes follows the
    // size of the file and not the 301 calls of `writeText`. The 3 leaves room for partly filled
    // blocks around the large text and at the close.
    EXPECT_LE(faulty.count(FsOperation::WriteAt), expected.size() / kFileBlockSize + 3);
    // The stamp taken as the blocks went out is the stamp of the file.
    EXPECT_EQ(writtenStamp(files, "Out.Txt"), stampOf(expected));
}

// A large file is started towards storage stride by stride as it is written, right after the
// write that completes each stride of 4 MiB; what is left after the last whole stride waits for
// the sync.
TEST_F(RecordFileTest, TheWritingOfALargeFileRunsAheadOfItsWayToStorage) {
    constexpr std::uint64_t kMiB = 1024 * 1024;
    // Seven bytes short of a block, so that the ends of texts, blocks and strides do not fall
    // together.
    const std::string piece(kFileBlockSize - 7, 'p');
    const std::string large(3 * kMiB, 'L');
    RecordWriter& writer = createForWriting(files, "out.txt");
    std::string expected;
    // At least 10 MiB are written, which gives two whole strides of 4 MiB or more.
    while (expected.size() < 10 * kMiB) {
        writeText(files, writer, piece);
        writeText(files, writer, large);
        expected += piece + large;
    }
    // The sync comes before the close because it needs the open writer. The count of one further
    // down shows that the close does not sync again.
    syncToStorage(files, writer);
    close(files, writer);
    ASSERT_EQ(memory.content("OUT.TXT"), expected);

    std::vector<std::pair<std::uint64_t, std::uint64_t>> started;
    // The end of the latest write, followed through the recorded calls in their order. It tells
    // how far the file had got when a stride was started.
    std::uint64_t writtenThrough = 0;
    for (const auto& call : faulty.calls()) {
        if (call.operation == FsOperation::WriteAt) writtenThrough = call.offset + call.length;
        if (call.operation != FsOperation::StartWriteback) continue;
        EXPECT_EQ(call.name, "OUT.TXT");
        // The stride was complete with the write just before, and not one write earlier.
        EXPECT_GE(writtenThrough, call.offset + call.length);
        // One write may carry up to the 3 MiB of `large`, so the end of a stride may be passed by
        // less than that. A greater distance would mean an earlier write had already completed the
        // stride. Should the check above fail, the unsigned difference wraps to a huge number and
        // this one fails as well.
        EXPECT_LT(writtenThrough - (call.offset + call.length), large.size());
        started.emplace_back(call.offset, call.length);
    }
    using Ranges = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
    // The division rounds down, so an incomplete last stride is left out of the expected list. A
    // file of 13 MiB, for example, has 3 whole strides, starting at 0, 4 and 8 MiB.
    const std::uint64_t wholeStrides = expected.size() / (4 * kMiB);
    Ranges strides;
    for (std::uint64_t k = 0; k < wholeStrides; ++k) strides.emplace_back(k * 4 * kMiB, 4 * kMiB);
    // The comparison of the whole list also shows that the strides follow each other without gap
    // or overlap, and that none is started twice.
    EXPECT_EQ(started, strides);
    EXPECT_EQ(faulty.count(FsOperation::Sync), 1u);
    EXPECT_EQ(writtenStamp(files, "out.txt"), stampOf(expected));
}

// Only a file created anew and closed since has the stamp of its writes; writing to it again,
// deleting or renaming it forgets it.
TEST_F(RecordFileTest, TheStampOfAWrittenFileLastsUntilTheNameChanges) {
    // `failureOf` gives an empty text when nothing fails, so this is true exactly when a stamp is
    // held for the name.
    const auto written = [&](std::string_view name) {
        return failureOf([&] { writtenStamp(files, name); }).empty();
    };
    RecordWriter& created = createForWriting(files, "a.txt");
    writeText(files, created, "line");
    EXPECT_FALSE(written("a.txt")) << "not before it is closed";
    close(files, created);
    EXPECT_EQ(writtenStamp(files, "A.TXT"), stampOf("line"));
    // Nothing is written between this open and the close. Opening for appending is enough to drop
    // the stamp, even though the bytes are the same.
    close(files, openForAppending(files, "a.txt"));
    EXPECT_FALSE(written("a.txt"));

    close(files, createForWriting(files, "b.txt"));
    // The stamp does not move to the new name: after the rename neither "b.txt" nor "c.txt" has
    // one.
    renameFile(files, "b.txt", "c.txt");
    EXPECT_FALSE(written("b.txt"));
    EXPECT_FALSE(written("c.txt"));
    close(files, createForWriting(files, "d.txt"));
    deleteFile(files, "d.txt");
    EXPECT_FALSE(written("d.txt"));

    // A write that fails leaves no stamp: the file is not what was meant.
    RecordWriter& failing = createForWriting(files, "e.txt");
    // These few bytes stay pending, so the fault set after this call strikes the write made by the
    // close.
    writeText(files, failing, "bytes");
    faulty.failOperation(FsOperation::WriteAt, "E.TXT", ENOSPC);
    EXPECT_FALSE(failureOf([&] { close(files, failing); }).empty());
    EXPECT_FALSE(written("e.txt"));
}

TEST_F(RecordFileTest, CreatingReplacesAFile) {
    memory.putFile("Out.txt", "old content");
    close(files, createForWriting(files, "OUT.TXT"));
    // An existing entry keeps its spelling: "Out.txt" stays although "OUT.TXT" was asked for. Only
    // its content is gone.
    EXPECT_EQ(memory.files(), (std::map<std::string, std::string>{{"Out.txt", ""}}));
}

// What stands under the name goes first: a link is never written through, and the file written
// is a new one, exclusively the run's.
TEST_F(RecordFileTest, CreatingReplacesALinkOrAFileByANewFile) {
    memory.putFile("target.txt", "precious");
    memory.putLink("Out.txt", "target.txt");
    RecordWriter& writer = createForWriting(files, "OUT.TXT");
    writeText(files, writer, "new");
    close(files, writer);
    // The target still holds "precious". Had the link been followed, "new" would stand there
    // instead.
    EXPECT_EQ(memory.files(),
              (std::map<std::string, std::string>{{"Out.txt", "new"}, {"target.txt", "precious"}}));
    EXPECT_EQ(memory.statusOf("Out.txt")->kind, FileKind::Regular);

    // Remembered before the second creation, because a file emptied in place would keep its inode
    // and only a new one shows a different number.
    const std::uint64_t inode = memory.statusOf("Out.txt")->inode;
    close(files, createForWriting(files, "out.txt"));
    EXPECT_NE(memory.statusOf("Out.txt")->inode, inode);
    // Reading and writing for the owner, nothing for anyone else.
    EXPECT_EQ(memory.statusOf("Out.txt")->permissions, 0600u);
    const std::vector<FsOperation> steps = {FsOperation::ListDirectory, FsOperation::Remove,
                                            FsOperation::Open};
    std::vector<FsOperation> made;
    for (const auto& call : faulty.calls()) made.push_back(call.operation);
    // The range below starts four calls before the end of the list, so a shorter list has to stop
    // the test here.
    ASSERT_GE(made.size(), 4u);
    // The second creation writes nothing, so it and its close make the last four calls. The
    // comparison takes the first three and leaves out the close. The order matters: the old entry
    // has to be gone before the new file is opened.
    EXPECT_EQ(std::vector<FsOperation>(made.end() - 4, made.end() - 1), steps);
}

TEST_F(RecordFileTest, Appending) {
    struct Row {
        const char* label;
        std::optional<std::string> before;
        std::string written;
        std::string after;
    };
    const std::string x200(200, 'x');
    // The place of writing is the first 1Ah within the last 128 bytes, or else the end. In
    // "ab\x1A" "c\x1A" that is offset 2, so "DE" covers the mark and the "c" and the last 1Ah
    // stays, as nothing is cut off. A mark at offset 0 of 201 bytes lies before offset 73, where
    // the last 128 begin, and is passed over. With 202 bytes they begin at 74, and the mark at 200
    // is found.
    const Row rows[] = {
        {"a missing file is created empty", std::nullopt, "", ""},
        {"an existing file is left as it was", "abc\x1A\x1A", "", "abc\x1A\x1A"},
        {"writing goes at the end", "abc", "de", "abcde"},
        {"or on the first 1Ah",
         "ab\x1A"
         "c\x1A",
         "DE", "abDE\x1A"},
        {"a 1Ah before the last 128 bytes", "\x1A" + x200, "de", "\x1A" + x200 + "de"},
        {"a 1Ah among the last 128 bytes",
         x200 + "\x1A"
                "y",
         "de", x200 + "de"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // A new memory system is assigned into the same object, so `faulty` and `files` go on
        // using it. It has to be empty, because the first row depends on the file being missing.
        memory = MemoryFileSystem();
        if (row.before) memory.putFile("bak.txt", *row.before);
        RecordWriter& writer = openForAppending(files, "BAK.txt");
        writeText(files, writer, row.written);
        close(files, writer);
        // The expected name depends on the row: an existing entry stays "bak.txt", while a missing
        // one is created in capitals.
        EXPECT_EQ(
            memory.files(),
            (std::map<std::string, std::string>{{row.before ? "bak.txt" : "BAK.TXT", row.after}}));
    }
}

// ---- Names and the one open file ----

TEST_F(RecordFileTest, NamesAreFoundWithoutRegardToCase) {
    memory.putFile("player.bgn", "players\r\n");
    RecordReader& reader = openForReading(files, "PLAYER.BGN");
    // The next line dereferences the result, so a null must end the test here.
    ASSERT_NE(fileRead(files, "player.bgn"), nullptr);
    // The record keeps the spelling of the directory entry, not the "PLAYER.BGN" passed to the
    // open.
    EXPECT_EQ(fileRead(files, "player.bgn")->entry, "player.bgn");
    EXPECT_EQ(readLine(files, reader), "players");
    close(files, reader);

    memory.putFile("Player.bku", "");
    // The deletion has to find "Player.bku" in spite of the different case. If it did not, the
    // rename below would be refused, since its new name would be taken.
    deleteFile(files, "player.BKU");
    renameFile(files, "Player.bgn", "player.bku");
    // A rename writes the new name in capitals, as a creation does.
    EXPECT_EQ(memory.files(), (std::map<std::string, std::string>{{"PLAYER.BKU", "players\r\n"}}));
}

TEST_F(RecordFileTest, FailuresOfNamedSteps) {
    memory.putFile("a.txt", "a");
    memory.putFile("B.TXT", "b");
    memory.putDirectory("dir.txt");
    memory.putFile("fixed.txt", "f");
    memory.setImmutable("fixed.txt");
    struct Row {
        const char* label;
        std::function<void()> step;
        std::string_view message;
    };
    using namespace message;
    // The same fault in a name is answered differently by different steps: a wildcard is "Bad file
    // name" for opening, creating and renaming, but "File not found" for deleting, which still
    // refuses a bar as a bad name. Renaming "a.txt" to "A.TXT" counts as a name already taken,
    // even though the two are one file.
    const Row rows[] = {
        {"reading a missing file", [&] { openForReading(files, "c.txt"); }, kFileNotFound},
        {"reading a directory", [&] { openForReading(files, "DIR.TXT"); }, kPathFileAccessError},
        {"creating a directory", [&] { createForWriting(files, "dir.txt"); }, kPathFileAccessError},
        {"appending to a directory", [&] { openForAppending(files, "Dir.txt"); },
         kPathFileAccessError},
        {"creating an immutable file", [&] { createForWriting(files, "FIXED.TXT"); },
         kPathFileAccessError},
        {"deleting a missing file", [&] { deleteFile(files, "c.txt"); }, kFileNotFound},
        {"deleting a directory", [&] { deleteFile(files, "dir.txt"); }, kPathFileAccessError},
        {"deleting an immutable file", [&] { deleteFile(files, "fixed.txt"); },
         kPathFileAccessError},
        {"renaming a missing file", [&] { renameFile(files, "c.txt", "d.txt"); }, kFileNotFound},
        {"renaming onto another case", [&] { renameFile(files, "a.txt", "b.txt"); },
         kFileAlreadyExists},
        {"renaming to another case", [&] { renameFile(files, "a.txt", "A.TXT"); },
         kFileAlreadyExists},
        {"renaming onto a directory", [&] { renameFile(files, "a.txt", "DIR.txt"); },
         kFileAlreadyExists},
        {"renaming an immutable file", [&] { renameFile(files, "fixed.txt", "d.txt"); },
         kFileAlreadyExists},
        {"a wildcard in opening", [&] { openForReading(files, "a*.txt"); }, kBadFileName},
        {"a wildcard in creating", [&] { createForWriting(files, "a?.txt"); }, kBadFileName},
        {"a wildcard in renaming", [&] { renameFile(files, "a.txt", "*.txt"); }, kBadFileName},
        {"a wildcard in deleting", [&] { deleteFile(files, "a?.txt"); }, kFileNotFound},
        {"a bar in deleting", [&] { deleteFile(files, "a|.txt"); }, kBadFileName},
        {"a colon in appending", [&] { openForAppending(files, "c:a.txt"); }, kBadFileName},
        {"a control character in renaming", [&] { renameFile(files, "a\t.txt", "d.txt"); },
         kBadFileName},
    };
    const auto before = memory.files();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(failureOf(row.step), row.message);
        // A file left open by one row would turn the next rows' messages into "File already open".
        EXPECT_FALSE(files.reader || files.writer);
    }
    // Compared with the copy taken before the loop: refused steps must leave contents and names as
    // they were.
    EXPECT_EQ(memory.files(), before);
    EXPECT_EQ(boundary.steps, 0);
}

TEST_F(RecordFileTest, OneFileAtATime) {
    memory.putFile("open.txt", "x");
    memory.putFile("other.txt", "y");
    struct Row {
        const char* label;
        std::function<void()> step;
    };
    // The last two rows would fail for other reasons too if no file were open, or would succeed.
    // The open file is checked first, so its message wins over "File already exists".
    const Row rows[] = {
        {"reading another", [&] { openForReading(files, "other.txt"); }},
        {"creating another", [&] { createForWriting(files, "new.txt"); }},
        {"appending to another", [&] { openForAppending(files, "other.txt"); }},
        {"deleting the open file", [&] { deleteFile(files, "OPEN.TXT"); }},
        {"renaming the open file", [&] { renameFile(files, "Open.txt", "new.txt"); }},
        {"renaming onto the open file", [&] { renameFile(files, "other.txt", "open.TXT"); }},
    };
    // The rule is the same whether the open file is held by a reader or by a writer, so all rows
    // run once for each.
    for (const bool forReading : {true, false}) {
        if (forReading) {
            openForReading(files, "open.txt");
        } else {
            openForAppending(files, "open.txt");
        }
        for (const Row& row : rows) {
            SCOPED_TRACE(testing::Message()
                         << row.label << (forReading ? ", reading" : ", writing"));
            EXPECT_EQ(failureOf(row.step), message::kFileAlreadyOpen);
        }
        deleteFile(files, "OTHER.TXT");  // another file may go while one is open
        // Put back for the second round, whose rows name it again, and for the comparison at the
        // end.
        memory.putFile("other.txt", "y");
        closeOpenFile(files);
    }
    EXPECT_EQ(memory.files(),
              (std::map<std::string, std::string>{{"open.txt", "x"}, {"other.txt", "y"}}));
    EXPECT_EQ(memory.openHandles(), 0u);
}

TEST_F(RecordFileTest, ClosedReadersAndWritersStayClosed) {
    memory.putFile("in.txt", "a");
    RecordReader& reader = openForReading(files, "in.txt");
    close(files, reader);
    RecordWriter& writer = createForWriting(files, "out.txt");
    // A writer is open at this point, but the reader passed in is not the open file, and that is
    // what the refusal rests on.
    EXPECT_EQ(failureOf([&] { readLine(files, reader); }), message::kIllegalFunctionCall);
    close(files, reader);  // not open: nothing
    // Closing the old reader must not close whatever happens to be open now.
    EXPECT_TRUE(files.writer);
    close(files, writer);
    EXPECT_EQ(failureOf([&] { writeText(files, writer, "x"); }), message::kIllegalFunctionCall);
    closeOpenFile(files);  // none open: nothing
    EXPECT_EQ(memory.openHandles(), 0u);
}

// ---- Steps ----

TEST_F(RecordFileTest, EverySuccessfulOperationIsOneStep) {
    // The content is laid out for the rows below: "a" for the text field, 7 for the number, 8 for
    // the bytes, "line" for the line, and a 1Ah for the end test and the look behind it.
    memory.putFile("in.txt", "a,7,8\r\nline\r\n\x1A");
    // Filled in by the rows that open a file and used by the rows after them, which is why the
    // lambdas capture by reference. The order of the rows is therefore part of the test; moving
    // one up could dereference a null pointer.
    RecordReader* reader = nullptr;
    RecordWriter* writer = nullptr;
    struct Row {
        const char* label;
        std::function<void()> operation;
    };
    const Row rows[] = {
        {"openForReading", [&] { reader = &openForReading(files, "in.txt"); }},
        {"atEnd", [&] { atEnd(files, *reader); }},
        {"readTextField", [&] { readTextField(files, *reader); }},
        {"readNumberField", [&] { readNumberField(files, *reader); }},
        {"readNumberFieldBytes", [&] { readNumberFieldBytes(files, *reader); }},
        {"readLine", [&] { readLine(files, *reader); }},
        {"atEnd at the end", [&] { atEnd(files, *reader); }},
        {"dataAfterContent", [&] { dataAfterContent(files, *reader); }},
        {"close a reader", [&] { close(files, *reader); }},
        {"createForWriting", [&] { writer = &createForWriting(files, "out.txt"); }},
        {"writeText", [&] { writeText(files, *writer, "text"); }},
        {"endLine", [&] { endLine(files, *writer); }},
        {"syncToStorage", [&] { syncToStorage(files, *writer); }},
        {"close a writer", [&] { close(files, *writer); }},
        {"openForAppending", [&] { openForAppending(files, "bak.txt"); }},
        {"closeOpenFile", [&] { closeOpenFile(files); }},
        {"closeOpenFile with none open", [&] { closeOpenFile(files); }},
        {"deleteFile", [&] { deleteFile(files, "bak.txt"); }},
        {"renameFile", [&] { renameFile(files, "out.txt", "new.txt"); }},
        {"syncDirectory", [&] { syncDirectory(files); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const int before = boundary.steps;
        row.operation();
        // Exactly one, however many calls of the file system an operation makes. Closing with no
        // file open counts as well.
        EXPECT_EQ(boundary.steps, before + 1);
    }
    // A failed operation is no step.
    reader = &openForReading(files, "in.txt");
    const int before = boundary.steps;
    // The two lines are read, and the text, number and line reads after them all meet the end. Two
    // successes out of five operations give the 2 below.
    EXPECT_EQ(runScript(files, *reader, "LLTNL").back(), "!Input past end of file");
    EXPECT_EQ(boundary.steps, before + 2);
}

// The driver may leave an operation at its step boundary: the operation is complete by then.
TEST_F(RecordFileTest, AnOperationIsCompleteAtItsBoundary) {
    struct Leave {};
    // Throws out of the report itself, which shows what state an operation is in at the moment it
    // reports.
    class LeavingBoundary final : public StepBoundary {
      public:
        void stepDone() override { throw Leave{}; }
    } leaving;
    Files leavingFiles(memory, memory, leaving);
    EXPECT_THROW(createForWriting(leavingFiles, "out.txt"), Leave);
    // The creation never returned its reference, so the writer has to be reached through
    // `leavingFiles`. This confirms that it is there before it is dereferenced.
    ASSERT_TRUE(leavingFiles.writer);
    EXPECT_THROW(writeText(leavingFiles, *leavingFiles.writer, "abc"), Leave);
    EXPECT_THROW(closeOpenFile(leavingFiles), Leave);
    EXPECT_FALSE(leavingFiles.writer);
    // The text was still pending after the second throw. That it stands in the file shows that the
    // close handed it over and forgot the writer before reporting.
    EXPECT_EQ(memory.content("OUT.TXT"), "abc");
}

// ---- Refusals of the file system ----

TEST_F(RecordFileTest, RefusalsBecomeTheStepsMessages) {
    using namespace message;
    struct Row {
        const char* label;
        FsOperation operation;
        int error;
        std::function<void()> step;
        std::string_view message;
    };
    // The reader is left open on purpose or by the failure; the loop closes it after each row.
    const auto readAll = [&] {
        RecordReader& reader = openForReading(files, "in.txt");
        readLine(files, reader);
    };
    const auto writeAndClose = [&] {
        RecordWriter& writer = createForWriting(files, "out.txt");
        writeText(files, writer, "abc");
        close(files, writer);
    };
    const auto writeLarge = [&] {
        RecordWriter& writer = createForWriting(files, "out.txt");
        // 5 MiB pass the first stride of 4 MiB, so the start towards storage is reached. The three
        // bytes of `writeAndClose` would never get there.
        writeText(files, writer, std::string(5 * 1024 * 1024, 'L'));
        close(files, writer);
    };
    // The message depends on the step as much as on the error. No handle left is "File not found"
    // for reading but "Too many files" for creating, and EBUSY gives "Permission denied" for a
    // read, "File not found" for a deletion and "Illegal function call" for a rename.
    const Row rows[] = {
        {"listing for reading", FsOperation::ListDirectory, EACCES, readAll, kPathFileAccessError},
        {"opening a held file", FsOperation::Open, ETXTBSY, readAll, kPermissionDenied},
        {"opening with no handle left", FsOperation::Open, EMFILE, readAll, kFileNotFound},
        {"reading", FsOperation::MapForReading, EIO, readAll, kPathFileAccessError},
        {"reading a held file", FsOperation::MapForReading, EBUSY,
         [&] { atEnd(files, openForReading(files, "in.txt")); }, kPermissionDenied},
        {"creating with no handle left", FsOperation::Open, EMFILE, writeAndClose, kTooManyFiles},
        {"creating in a full directory", FsOperation::Open, ENOSPC, writeAndClose, kTooManyFiles},
        {"creating a held file", FsOperation::Open, ETXTBSY, writeAndClose, kPermissionDenied},
        {"appending, the size", FsOperation::FileStatus, EIO,
         [&] { openForAppending(files, "in.txt"); }, kPathFileAccessError},
        {"appending, the last bytes", FsOperation::ReadAt, EIO,
         [&] { openForAppending(files, "in.txt"); }, kPathFileAccessError},
        {"writing to a full medium", FsOperation::WriteAt, ENOSPC, writeAndClose, kDiskFull},
        {"writing", FsOperation::WriteAt, EIO, writeAndClose, kPathFileAccessError},
        {"closing", FsOperation::Close, EDQUOT, writeAndClose, kDiskFull},
        {"starting a large file towards storage", FsOperation::StartWriteback, EIO, writeLarge,
         kPathFileAccessError},
        {"starting a large file towards a full medium", FsOperation::StartWriteback, ENOSPC,
         writeLarge, kDiskFull},
        {"syncing", FsOperation::Sync, ENOSPC,
         [&] { syncToStorage(files, createForWriting(files, "out.txt")); }, kDiskFull},
        {"deleting a held file", FsOperation::Remove, EBUSY, [&] { deleteFile(files, "in.txt"); },
         kFileNotFound},
        {"deleting, listing", FsOperation::ListDirectory, EIO, [&] { deleteFile(files, "in.txt"); },
         kFileNotFound},
        {"renaming across disks", FsOperation::Rename, EXDEV,
         [&] { renameFile(files, "in.txt", "new.txt"); }, kRenameAcrossDisks},
        {"renaming, other refusals", FsOperation::Rename, EBUSY,
         [&] { renameFile(files, "in.txt", "new.txt"); }, kIllegalFunctionCall},
        {"syncing the directory", FsOperation::SyncDirectory, EIO, [&] { syncDirectory(files); },
         kPathFileAccessError},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        memory = MemoryFileSystem();
        memory.putFile("in.txt", "in\r\n");
        faulty.clearFaults();
        faulty.failOperation(row.operation, "", row.error);
        EXPECT_EQ(failureOf(row.step), row.message);
        // The fault is lifted before the cleanup; otherwise the row for closing, for one, could
        // fail again here and leave the test with an exception.
        faulty.clearFaults();
        closeOpenFile(files);
        EXPECT_EQ(memory.openHandles(), 0u);
        // Holds after the refused appending, deleting and renaming too: a refusal leaves the
        // existing file untouched.
        EXPECT_EQ(memory.content("in.txt"), "in\r\n");
    }
}

TEST_F(RecordFileTest, AFailedWriteKeepsWhatWasWritten) {
    const std::string text(2 * kFileBlockSize, 't');
    // The limit is well below the two blocks of `text`, so its write is cut short.
    faulty.shortenWrites("OUT.TXT", 1000);
    RecordWriter& writer = createForWriting(files, "out.txt");
    writeText(files, writer, "abc");
    EXPECT_EQ(failureOf([&] { writeText(files, writer, text); }), message::kDiskFull);
    // The bytes that did not fit are gone: closing has nothing left to write.
    closeOpenFile(files);
    // 1003 bytes: the 3 of the first text, which go out whole, and the 1000 of the second that
    // fit.
    EXPECT_EQ(memory.content("OUT.TXT"), "abc" + text.substr(0, 1000));
}

TEST_F(RecordFileTest, AShortWriteAtCloseIsDiskFull) {
    faulty.shortenWrites("", 2);
    RecordWriter& writer = createForWriting(files, "out.txt");
    // Three bytes stay pending until the close, which can place only two of them.
    writeText(files, writer, "abc");
    EXPECT_EQ(failureOf([&] { close(files, writer); }), message::kDiskFull);
    // The failure is raised after the writer is forgotten and its handle closed, so a caller that
    // catches it can open the next file at once.
    EXPECT_FALSE(files.writer);
    EXPECT_EQ(memory.openHandles(), 0u);
    EXPECT_EQ(memory.content("OUT.TXT"), "ab");
}

// Each call of the file system of a small job fails in turn: each failure ends the job with a
// RunError, and closing afterwards leaves no file open.
TEST_F(RecordFileTest, EveryFailingCallEndsTheJobWithARunError) {
    // Takes its `Files` as a parameter because it runs once on the fixture's and then again on a
    // new one for each failing call.
    const auto job = [](Files& jobFiles) {
        RecordReader& reader = openForReading(jobFiles, "in.txt");
        // Kept beyond the close of the reader and written to the new file afterwards.
        const FieldText line = readLine(jobFiles, reader);
        close(jobFiles, reader);
        RecordWriter& writer = createForWriting(jobFiles, "out.txt");
        writeText(jobFiles, writer, line);
        endLine(jobFiles, writer);
        syncToStorage(jobFiles, writer);
        close(jobFiles, writer);
        close(jobFiles, openForAppending(jobFiles, "bak.txt"));
        deleteFile(jobFiles, "bak.txt");
        renameFile(jobFiles, "out.txt", "new.txt");
        syncDirectory(jobFiles);
    };
    // The job's calls in order, each with the message that EIO at it gives: a failed listing
    // is its step's failure, opening for reading knows only "File not found" for it, deleting
    // has "File not found" for any refusal and renaming "Illegal function call"; the rest is
    // an access error.
    const struct {
        FsOperation operation;
        std::string_view onEio;
    } calls[] = {
        {FsOperation::ListDirectory, message::kFileNotFound},  // opening in.txt
        {FsOperation::Open, message::kFileNotFound},
        {FsOperation::FileStatus, message::kPathFileAccessError},
        {FsOperation::MapForReading, message::kPathFileAccessError},
        {FsOperation::Close, message::kPathFileAccessError},
        {FsOperation::ListDirectory, message::kPathFileAccessError},  // creating out.txt
        {FsOperation::Open, message::kPathFileAccessError},
        {FsOperation::WriteAt, message::kPathFileAccessError},
        {FsOperation::Sync, message::kPathFileAccessError},
        {FsOperation::Close, message::kPathFileAccessError},
        {FsOperation::ListDirectory, message::kPathFileAccessError},  // appending to bak.txt
        {FsOperation::Open, message::kPathFileAccessError},
        {FsOperation::FileStatus, message::kPathFileAccessError},
        {FsOperation::Close, message::kPathFileAccessError},
        {FsOperation::ListDirectory, message::kFileNotFound},  // deleting bak.txt
        {FsOperation::Remove, message::kFileNotFound},
        {FsOperation::ListDirectory, message::kIllegalFunctionCall},  // renaming out.txt
        {FsOperation::Rename, message::kIllegalFunctionCall},
        {FsOperation::SyncDirectory, message::kPathFileAccessError},
    };
    memory.putFile("in.txt", "line\r\n");
    job(files);
    const std::size_t steps = faulty.stepCount();
    // Run once without faults, the job must make as many calls as the table has rows. Otherwise
    // the loop below would index past its end or leave rows untried.
    ASSERT_EQ(steps, std::size(calls));
    EXPECT_EQ(memory.files(), (std::map<std::string, std::string>{{"in.txt", "line\r\n"},
                                                                  {"NEW.TXT", "line\r\n"}}));
    for (std::size_t step = 1; step <= steps; ++step) {
        for (const bool shortWrite : {false, true}) {
            // Each run needs its own file system, because the run before it stopped somewhere in
            // the middle or changed the names.
            MemoryFileSystem fresh;
            fresh.putFile("in.txt", "line\r\n");
            FaultyFileSystem breaking(fresh, fresh);
            Files jobFiles(breaking, breaking, boundary);
            if (shortWrite) {
                // The call with this number, if it is a write, takes no bytes at all. For calls of
                // other kinds this changes nothing.
                breaking.shortenStep(step, 0);
            } else {
                breaking.failStep(step, EIO);
            }
            const std::string failure = failureOf([&] { job(jobFiles); });
            // Checked before the list of calls is indexed with `step - 1`.
            ASSERT_GE(breaking.stepCount(), step);
            const auto& call = breaking.calls()[step - 1];
            SCOPED_TRACE(testing::Message()
                         << "step " << step << ", " << operationName(call.operation)
                         << (shortWrite ? ", short" : ""));
            // Up to the failure the calls must be the same as in the undisturbed run, or the
            // message would be compared with the wrong row.
            EXPECT_EQ(call.operation, calls[step - 1].operation);
            if (shortWrite && call.operation != FsOperation::WriteAt) {
                // A short write can only strike a write, so at the other calls the job runs
                // through and reports nothing.
                EXPECT_EQ(failure, "");
            } else {
                EXPECT_EQ(failure, shortWrite ? message::kDiskFull : calls[step - 1].onEio);
                EXPECT_TRUE(call.failed);
            }
            // A job stopped in the middle may still hold its reader or writer. This has to succeed
            // whichever call failed, a failed close included.
            closeOpenFile(jobFiles);
            EXPECT_EQ(fresh.openHandles(), 0u);
        }
    }
}

// ---- What a power cut leaves ----

TEST_F(RecordFileTest, SyncedFilesAndEntriesSurviveAPowerCut) {
    memory.putFile("old.txt", "old");
    RecordWriter& writer = createForWriting(files, "new.txt");
    writeText(files, writer, "new");
    // Syncing the file keeps its content, and `syncDirectory` below keeps its entry. "NEW.TXT"
    // needs both to survive.
    syncToStorage(files, writer);
    close(files, writer);
    syncDirectory(files);
    // Replacing removes the old entry and makes a new one. With neither the file nor the directory
    // synced afterwards, the cut brings back the old entry with its old content.
    RecordWriter& replaced = createForWriting(files, "old.txt");
    writeText(files, replaced, "unsynced");
    close(files, replaced);
    EXPECT_EQ(memory.crash(),
              (std::map<std::string, std::string>{{"NEW.TXT", "new"}, {"old.txt", "old"}}));
}

TEST_F(RecordFileTest, UnsyncedDirectoryChangesMayBeLost) {
    memory.putFile("a.txt", "a");
    memory.putFile("b.txt", "b");
    RecordWriter& writer = createForWriting(files, "c.txt");
    writeText(files, writer, "c");
    syncToStorage(files, writer);  // the content is synced, its entry is not
    close(files, writer);
    renameFile(files, "a.txt", "d.txt");
    deleteFile(files, "b.txt");
    // In order: the creation of "C.TXT", the rename of "a.txt" and the deletion of "b.txt". The
    // rows below count on this order and number.
    ASSERT_EQ(memory.unsyncedDirectoryChanges(), 3u);
    // Each row's cut has to start from this same state, so it is copied once and put back before
    // each.
    const MemoryFileSystem beforeCut = memory;
    struct Row {
        std::size_t kept;
        std::map<std::string, std::string> files;
    };
    // `kept` is the number of changes, from the earliest on, that reached storage. With 2 the
    // creation and the rename hold, so "D.TXT" has taken the place of "a.txt", but the deletion is
    // lost and "b.txt" is back.
    const Row rows[] = {
        {0, {{"a.txt", "a"}, {"b.txt", "b"}}},
        {1, {{"a.txt", "a"}, {"b.txt", "b"}, {"C.TXT", "c"}}},
        {2, {{"D.TXT", "a"}, {"b.txt", "b"}, {"C.TXT", "c"}}},
        {3, {{"D.TXT", "a"}, {"C.TXT", "c"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kept);
        memory = beforeCut;
        EXPECT_EQ(memory.crash(row.kept), row.files);
    }
}

}  // namespace
}  // namespace reriduru
