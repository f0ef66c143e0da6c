/*
 * Checks the scan, the slot reads and the rewrite of the game index against files held in memory.
 * The calls run in the order the code needs: the scan finds the last line in use and closes the
 * file, the index is opened again and slots 1 to that line are read in sequence, then the table is
 * written to DRIM.IBU. The input and the expected files come from gameIndexText, which puts the
 * given lines at their line numbers and leaves the others empty. The last test repeats the reads
 * with one failing file step at a time.
 */
#include "files/game_index.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <string>

#include "base/run_error.h"
#include "fakes/fake_terminal.h"
#include "fakes/faulty_file_system.h"
#include "fakes/memory_file_system.h"
#include "harness/data_files.h"
#include "harness/file_rig.h"
#include "harness/run_error_probe.h"

namespace reriduru {
namespace {

using namespace harness;
using Rig = FileRig;

// The scan, then the sweep's reads of slots 1 to lastGame.
GameTable loadGames(Rig& rig, int& lastGame) {
    GameTable table;
    lastGame = scanGameIndex(rig.files, rig.console, table);
    RecordReader& reader = openGameIndex(rig.files);
    // The slot number picks the place in the table, not in the file, so the reads must go up from
    // 1 without a gap. Slots above lastGame keep their empty fields.
    for (int slot = 1; slot <= lastGame; ++slot) readGameSlot(rig.files, reader, table, slot);
    closeGameIndex(rig.files, reader);
    return table;
}

TEST(GameIndexScan, FindsTheLastLineInUse) {
    struct Row {
        const char* name;
        std::string content;
        int lastGame;
        const char* report;
    };
    const Row rows[] = {
        {"all 99 lines empty", gameIndexText({}), 0, "Last Existing Game = 0 \r\n"},
        {"games in lines 3 and 7",
         gameIndexText({{3, "A,B,W,01-01-2024"}, {7, "C,D,X,01-02-2024"}}), 7,
         "Last Existing Game = 7 \r\n"},
        {"a game in line 99", gameIndexText({{99, "A,B,W,01-01-2024"}}), 99,
         "Last Existing Game = 99 \r\n"},
        {"a line of blanks is not empty", gameIndexText({{5, "   "}}), 5,
         "Last Existing Game = 5 \r\n"},
        {"the 99th line without line end", gameIndexText({{99, "A,B,W,01-01-2024"}}, 99, false), 99,
         "Last Existing Game = 99 \r\n"},
        {"lines after the 99th are not read", gameIndexText({{100, "A,B,W,01-01-2024"}}, 100), 0,
         "Last Existing Game = 0 \r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        rig.fs.putFile("drim.idx", row.content);
        GameTable table;
        EXPECT_EQ(scanGameIndex(rig.files, rig.console, table), row.lastGame);
        EXPECT_EQ(rig.terminal.output, row.report);
        EXPECT_EQ(rig.files.reader, nullptr) << "the scan leaves the file closed";
        EXPECT_EQ(rig.fs.content("drim.idx"), row.content);
    }
}

TEST(GameIndexScan, FailsWithoutAll99Lines) {
    struct Row {
        const char* name;
        const char* content;  // nullptr: no file
        std::string_view message;
    };
    // With 98 line ends the 99th read meets the end of the content. The next text does hold 99
    // line ends, but the mark ends the content after 50 of them, so read 51 fails. In the third
    // the LFs end no line: the first read takes them all and the second fails.
    const std::string fewer = gameIndexText({}, 98);
    const std::string endMark = gameIndexText({}, 50) + "\x1A" + gameIndexText({}, 49);
    const std::string lfOnly(99, '\n');
    const Row rows[] = {
        {"no file", nullptr, "File not found"},
        {"98 lines", fewer.c_str(), "Input past end of file"},
        {"a Ctrl-Z after line 50", endMark.c_str(), "Input past end of file"},
        {"lines ended by LF alone", lfOnly.c_str(), "Input past end of file"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        if (row.content != nullptr) rig.fs.putFile("drim.idx", row.content);
        GameTable table;
        EXPECT_EQ(failureOf([&] { scanGameIndex(rig.files, rig.console, table); }), row.message);
        // The report is printed after the last read, so a failed read leaves the terminal empty.
        EXPECT_EQ(rig.terminal.output, "") << "no report";
    }
}

std::string progress() {
    // 25 characters of message and 55 dots fill the transcript's 80 columns; the line stays open.
    return "Updating Game Index File." + std::string(55, '.') + "\r\n" + std::string(44, '.');
}

TEST(GameIndex, ReadsTheSlotsAndWritesExactly99Lines) {
    struct Row {
        const char* name;
        std::string content;
        std::map<int, GameSlot> games;  // the slots read; all others free
        std::string newFile;
    };
    const Row rows[] = {
        {"games in lines 3 and 7, blanks and quotes dropped",
         gameIndexText(
             {{3, "  ANN LEE , BOB RAY ,B, 02-25-2024  "}, {7, "\"CY\",\"DEE\",X,01-01-2024"}}),
         {{3, {"ANN LEE", "BOB RAY", "B", "02-25-2024"}}, {7, {"CY", "DEE", "X", "01-01-2024"}}},
         gameIndexText({{3, "ANN LEE, BOB RAY, B, 02-25-2024"}, {7, "CY, DEE, X, 01-01-2024"}})},
        {"a line of blanks is a free slot",
         gameIndexText({{2, "   "}, {4, "A,B,W,01-01-2024"}}),
         {{4, {"A", "B", "W", "01-01-2024"}}},
         gameIndexText({{4, "A, B, W, 01-01-2024"}})},
        {"a game in line 99 without line end",
         gameIndexText({{99, "A,B,W,01-01-2024"}}, kGameSlots, false),
         {{99, {"A", "B", "W", "01-01-2024"}}},
         gameIndexText({{99, "A, B, W, 01-01-2024"}})},
        {"empty status and date keep their place",
         gameIndexText({{1, "A,B,,"}}),
         {{1, {"A", "B", "", ""}}},
         gameIndexText({{1, "A, B, , "}})},
        {"fields are one stream, four to a slot",
         gameIndexText({{3, "A,B,C"}, {4, "D,E,F,G"}}),
         {{3, {"A", "B", "C", "D"}}, {4, {"E", "F", "G", ""}}},
         gameIndexText({{3, "A, B, C, D"}, {4, "E, F, G, "}})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        rig.fs.putFile("drim.idx", row.content);
        int lastGame = 0;
        const GameTable table = loadGames(rig, lastGame);
        for (int slot = 1; slot <= kGameSlots; ++slot) {
            SCOPED_TRACE(slot);
            const auto game = row.games.find(slot);
            const GameSlot expected = game == row.games.end() ? GameSlot{} : game->second;
            EXPECT_EQ(table.slots[slot - 1].firstPlayer, expected.firstPlayer);
            EXPECT_EQ(table.slots[slot - 1].secondPlayer, expected.secondPlayer);
            EXPECT_EQ(table.slots[slot - 1].status, expected.status);
            EXPECT_EQ(table.slots[slot - 1].gameDate, expected.gameDate);
        }
        rig.terminal.output.clear();
        RecordWriter& writer = writeGameIndexFile(rig.files, rig.console, table);
        EXPECT_EQ(rig.terminal.output, progress());
        ASSERT_EQ(rig.files.writer.get(), &writer) << "the new file stays open";
        EXPECT_EQ(rig.fs.files().count("DRIM.IBU"), 1u) << "the new file is DRIM.IBU";
        close(rig.files, writer);
        EXPECT_EQ(rig.fs.content("DRIM.IBU"), row.newFile);
        EXPECT_EQ(rig.fs.content("drim.idx"), row.content);
    }
}

TEST(GameIndex, ARemovedGameLeavesAnEmptyLineInItsPlace) {
    Rig rig;
    rig.fs.putFile("drim.idx", gameIndexText({{3, "A,B,X,01-01-2024"}, {7, "C,D,W,01-02-2024"}}));
    int lastGame = 0;
    GameTable table = loadGames(rig, lastGame);
    table.slots[2] = GameSlot{};
    close(rig.files, writeGameIndexFile(rig.files, rig.console, table));
    EXPECT_EQ(rig.fs.content("DRIM.IBU"), gameIndexText({{7, "C, D, W, 01-02-2024"}}));
}

TEST(GameIndex, CreatesTheNewFileAfterTheMessage) {
    Rig rig;
    // Has no value until the message is seen, and then differs from false, so the check below also
    // proves that the message was written.
    std::optional<bool> existedAtMessage;
    rig.terminal.onWrite = [&](std::string_view bytes) {
        if (bytes.find("Updating Game Index File.") != std::string_view::npos) {
            existedAtMessage = rig.fs.content("DRIM.IBU").has_value();
        }
    };
    writeGameIndexFile(rig.files, rig.console, GameTable{});
    EXPECT_EQ(existedAtMessage, false);
    EXPECT_TRUE(rig.fs.content("DRIM.IBU").has_value());
}

TEST(GameIndex, NoFailingFileStepOfTheReadsGoesUnnoticed) {
    MemoryFileSystem memory;
    memory.putFile("drim.idx", gameIndexText({{2, "A,B,W,01-01-2024"}, {100, "  "}}, 100) + "\x1A");
    const auto readAll = [&](FileSystem& fs) {
        Rig rig;
        Files files(fs, memory, rig.boundary);
        GameTable table;
        const int lastGame = scanGameIndex(files, rig.console, table);
        RecordReader& reader = openGameIndex(files);
        for (int slot = 1; slot <= lastGame; ++slot) readGameSlot(files, reader, table, slot);
        closeGameIndex(files, reader);
    };
    // A run without a failure counts the file steps; the loop then fails them one by one. An error
    // swallowed on the way would let readAll return, and EXPECT_THROW would report it.
    FaultyFileSystem probe(memory, memory);
    readAll(probe);
    for (std::size_t step = 1; step <= probe.stepCount(); ++step) {
        SCOPED_TRACE(step);
        FaultyFileSystem faulty(memory, memory);
        faulty.failStep(step, EIO);
        EXPECT_THROW(readAll(faulty), RunError);
    }
}

}  // namespace
}  // namespace reriduru
