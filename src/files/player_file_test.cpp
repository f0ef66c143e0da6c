/*
 * Checks how the player file is loaded into the table and written back, using files held in
 * memory. The usual path is to put a player.bgn into a FileRig, load it with loadPlayerTable and
 * compare the table, or the file that writePlayerFile makes from it. playerLines builds the same
 * players with a bare comma for the input and with comma and blank for the output. The last test
 * fails the file steps of a load one at a time.
 */
#include "files/player_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "base/run_error.h"
#include "fakes/fake_terminal.h"
#include "fakes/faulty_file_system.h"
#include "fakes/memory_file_system.h"
#include "harness/field_text_printer.h"
#include "harness/file_rig.h"
#include "harness/run_error_probe.h"

namespace reriduru {
namespace {

using namespace harness;
using namespace std::string_literals;

using Rig = FileRig;

std::string numbered(const char* prefix, int number) {
    std::string text = prefix;
    if (number < 10) text += '0';
    return text + std::to_string(number);
}

// playerLines(1, ", ") gives "P01, f02, f03, f04, f05, f06" and a line end.
std::string playerLines(int count, const char* separator) {
    std::string lines;
    for (int i = 1; i <= count; ++i) {
        lines += numbered("P", i);
        for (int field = 2; field <= kPlayerFields; ++field) {
            lines += separator + numbered("f", field);
        }
        lines += "\r\n";
    }
    return lines;
}

std::string progress(int dots) {
    // 80 columns on the transcript: the message's 21 characters, then the dots that fit.
    const std::string message = "Updating Player File.";
    // The message leaves room for 80 - 21 = 59 dots, so 99 players give 59 dots, a line break and
    // 40 more.
    const int firstRow = std::min(dots, 80 - static_cast<int>(message.size()));
    std::string line = message + std::string(firstRow, '.');
    if (dots > firstRow) line += "\r\n" + std::string(dots - firstRow, '.');
    return line + "\r\n";
}

TEST(PlayerFile, WritesBackWhatItLoads) {
    struct Row {
        const char* name;
        std::string playerFile;
        std::string newFile;
        int dots;
    };
    // Missing fields are read as empty and written out, so BOB,p,q grows to six fields. Quotes
    // keep the blanks inside them but are not written back. LFs end no line, so that row's whole
    // content is the header and gets a CR LF after it. The header with a NUL needs the s suffix,
    // or the string would stop at the NUL.
    const Row rows[] = {
        {"header only", "NAME,PW,A,LOSSES,B,C\r\n", "NAME,PW,A,LOSSES,B,C\r\n", 0},
        {"99 players", "H\r\n" + playerLines(99, ","), "H\r\n" + playerLines(99, ", "), 99},
        {"an empty line after the last player", "H\r\n" + playerLines(2, ",") + "\r\n",
         "H\r\n" + playerLines(2, ", "), 2},
        {"last line of three fields, the file ends there", "H\r\nANN,x,y,1,z,w\r\nBOB,p,q",
         "H\r\nANN, x, y, 1, z, w\r\nBOB, p, q, , , \r\n", 2},
        {"blanks around fields", "H\r\n  ANN LEE ,12 ,  a b  , 3,x ,y  \r\n",
         "H\r\nANN LEE, 12, a b, 3, x, y\r\n", 1},
        {"quoted field", "H\r\n\"ANN LEE\",\" 12 \",a,3,\"\",y\r\n",
         "H\r\nANN LEE,  12 , a, 3, , y\r\n", 1},
        {"header byte for byte, NUL dropped", "  a, b ,\tc\0 ,\r\nANN,1,2,3,4,5\r\n"s,
         "  a, b ,\tc ,\r\nANN, 1, 2, 3, 4, 5\r\n", 1},
        {"Ctrl-Z after the last line", "H\r\nANN,1,2,3,4,5\r\n\x1A", "H\r\nANN, 1, 2, 3, 4, 5\r\n",
         1},
        {"lines ended by LF alone: all header", "H\nANN,1,2,3,4,5\nBOB,1,2,3,4,5\n",
         "H\nANN,1,2,3,4,5\nBOB,1,2,3,4,5\n\r\n", 0},
        {"empty fields keep their separators", "H\r\nANN,,,,,\r\n", "H\r\nANN, , , , , \r\n", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        rig.fs.putFile("player.bgn", row.playerFile);
        const PlayerTable table = loadPlayerTable(rig.files);
        writePlayerFile(rig.files, rig.console, table);
        EXPECT_EQ(rig.fs.content("PLAYER.BBU"), row.newFile);
        EXPECT_EQ(rig.terminal.output, progress(row.dots));
        EXPECT_EQ(rig.fs.content("player.bgn"), row.playerFile);
        EXPECT_EQ(rig.fs.openHandles(), 0u);
    }
}

TEST(PlayerFile, FieldsAreOneStreamOfSixToASlot) {
    Rig rig;
    // The second line has five fields, so the third line's name becomes field 6 of slot 2.
    rig.fs.putFile("player.bgn", "H\r\nANN,1,2,3,4,5\r\nBOB,1,2,3,4\r\nCY,1,2,3,4,5\r\n");
    const PlayerTable table = loadPlayerTable(rig.files);
    EXPECT_EQ(table.headerLine, "H");
    EXPECT_EQ(table.slots[0].fields, (std::array<FieldText, 6>{"ANN", "1", "2", "3", "4", "5"}));
    EXPECT_EQ(table.slots[1].fields, (std::array<FieldText, 6>{"BOB", "1", "2", "3", "4", "CY"}));
    // CY has gone to slot 2, so slot 3 takes the five fields left on that line. Its sixth is read
    // at the end of the content, which gives an empty field and no failure.
    EXPECT_EQ(table.slots[2].fields, (std::array<FieldText, 6>{"1", "2", "3", "4", "5", ""}));
    EXPECT_EQ(table.slots[3].playerName(), "");
}

TEST(PlayerFile, ReadsAtMost99Players) {
    Rig rig;
    rig.fs.putFile("player.bgn", "H\r\n" + playerLines(99, ",") + "EXTRA,1,2,3,4,5\r\n");
    const PlayerTable table = loadPlayerTable(rig.files);
    EXPECT_EQ(table.slots[98].playerName(), "P99");
    // The load notes the line left over in table.fault and does not fail. The writer does not look
    // at the fault and writes the 99 players the table has room for.
    writePlayerFile(rig.files, rig.console, table);
    EXPECT_EQ(rig.fs.content("PLAYER.BBU"), "H\r\n" + playerLines(99, ", "));
}

TEST(PlayerFile, LoadFailures) {
    struct Row {
        const char* name;
        const char* content;  // nullptr: no file
        std::string_view message;
    };
    // The blanks in the last row count as content, so the end test lets another field be read, and
    // that read meets the end with nothing but blanks before it.
    const Row rows[] = {
        {"no file", nullptr, "File not found"},
        {"empty file", "", "Input past end of file"},
        {"Ctrl-Z first", "\x1AH\r\n", "Input past end of file"},
        {"blanks after the last line end", "H\r\nANN,1,2,3,4,5\r\n   ", "Input past end of file"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        if (row.content != nullptr) rig.fs.putFile("player.bgn", row.content);
        EXPECT_EQ(failureOf([&] { loadPlayerTable(rig.files); }), row.message);
    }
}

TEST(PlayerFile, CreatesTheNewFileAfterTheMessageAndReplacesAnOldOne) {
    Rig rig;
    rig.fs.putFile("PLAYER.BBU", "left over from an earlier run\r\n");
    std::optional<bool> existedAtMessage;
    rig.terminal.onWrite = [&](std::string_view bytes) {
        if (bytes.find("Updating Player File.") != std::string_view::npos) {
            // Comparing the old content, not just the name, shows that the file was not yet
            // emptied when the message came.
            existedAtMessage = rig.fs.content("PLAYER.BBU") == "left over from an earlier run\r\n";
        }
    };
    PlayerTable table;
    table.headerLine = "H";
    table.slots[0].playerName() = "ANN";
    writePlayerFile(rig.files, rig.console, table);
    EXPECT_EQ(existedAtMessage, true) << "the message comes before the create";
    EXPECT_EQ(rig.fs.content("PLAYER.BBU"), "H\r\nANN, , , , , \r\n");
    // writePlayerFile closes its own writer, where writeGameIndexFile leaves it open for the
    // caller.
    EXPECT_EQ(rig.files.writer, nullptr);
}

// The first content ends at a mark, so the load also looks at the bytes after it. The second fills
// the 99 * 6 = 594 fields and has a line of blanks and an empty line after them, which the load
// reads on through.
TEST(PlayerFile, NoFailingFileStepOfALoadGoesUnnoticed) {
    // Every read, end test and the look past the last field included.
    for (const std::string& content :
         {"H\r\nANN,1,2,3,4,5\r\n\x1A"s, "H\r\n" + playerLines(99, ",") + "  \r\n\r\n"}) {
        MemoryFileSystem memory;
        memory.putFile("player.bgn", content);
        FaultyFileSystem probe(memory, memory);
        NoStepBoundary boundary;
        {
            Files files(probe, probe, boundary);
            loadPlayerTable(files);
        }
        const std::size_t steps = probe.stepCount();
        for (std::size_t step = 1; step <= steps; ++step) {
            SCOPED_TRACE(step);
            FaultyFileSystem faulty(memory, memory);
            faulty.failStep(step, EIO);
            // Files is made anew for each step, so a reader left open by a failed load does not
            // reach the next one.
            Files files(faulty, faulty, boundary);
            EXPECT_THROW(loadPlayerTable(files), RunError);
        }
    }
}

}  // namespace
}  // namespace reriduru
