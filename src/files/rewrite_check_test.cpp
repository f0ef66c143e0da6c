/*
 * Feeds player and game files, given as text in memory, through the loaders and compares the exact
 * refusal that checkRewrite raises, or the lack of one. load gives back tables that already carry
 * the faults noted while reading; refusal turns the check's outcome into a text, empty for
 * acceptance; checkRows does both for a list of cases. Some tests change the loaded tables between
 * the two steps, as a sweep would. The expected line numbers matter as much as the refusal itself,
 * since they show which record was blamed.
 */
#include "files/rewrite_check.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "base/run_error.h"
#include "fakes/fake_terminal.h"
#include "fakes/memory_file_system.h"
#include "files/game_index.h"
#include "files/player_file.h"
#include "harness/data_files.h"
#include "harness/file_rig.h"
#include "harness/run_error_probe.h"

namespace reriduru {
namespace {

using namespace harness;
using namespace std::string_literals;

std::string playerLines(int count) {
    std::string lines;
    for (int i = 1; i <= count; ++i) lines += "P" + std::to_string(i) + ",pw,x,0,y,z\r\n";
    return lines;
}

std::string repeated(std::string_view text, int count) {
    std::string result;
    for (int i = 0; i < count; ++i) result += text;
    return result;
}

const std::string kPlayers = "H\r\nANN,pw,x,0,y,z\r\nBOB,pw,x,3,y,z\r\n";
const std::string kGames =
    gameIndexText({{1, "ANN,BOB,W,01-01-2024"}, {4, "BOB,ANN,X,01-02-2024"}});

// Besides the records, each table holds the fault its loader noted, so this pair is all that
// checkRewrite needs.
struct Loaded {
    PlayerTable players;
    GameTable games;
};

// What a run loads before its decision: the player table, the scan and the sweep's reads.
Loaded load(const std::string& playerFile, const std::string& gameIndexFile) {
    // The file system lives only as long as this call. The check afterwards has just the tables to
    // go by, as it reads no file.
    MemoryFileSystem fs;
    fs.putFile("player.bgn", playerFile);
    fs.putFile("drim.idx", gameIndexFile);
    NoStepBoundary boundary;
    Files files(fs, fs, boundary);
    FakeTerminal terminal;
    terminal.outputTerminal = false;
    Console console(terminal, boundary);
    Loaded loaded;
    loaded.players = loadPlayerTable(files);
    // The scan has to come first: its result bounds the loop below, and both fill the same game
    // table.
    const int lastGame = scanGameIndex(files, console, loaded.games);
    RecordReader& reader = openGameIndex(files);
    // Slots count from 1 here, while games.slots counts from 0: game 3 is slots[2].
    for (int slot = 1; slot <= lastGame; ++slot) readGameSlot(files, reader, loaded.games, slot);
    closeGameIndex(files, reader);
    return loaded;
}

// The message checkRewrite raises; empty when it accepts the tables.
std::string refusal(const Loaded& loaded) {
    return failureOf([&] { checkRewrite(loaded.players, loaded.games); });
}

// The message is compared whole, so a row fixes the file named and the line as well as the
// refusal.
struct Row {
    const char* name;
    std::string playerFile;
    std::string gameIndexFile;
    std::string message;  // empty: not refused
};

void checkRows(const std::vector<Row>& rows) {
    // A row whose load throws ends the list there, because the ASSERT returns from this function.
    // A wrong message only marks the row as failed, and the later rows still run.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Loaded loaded;
        // A run that rewrites nothing is never refused: loading itself never fails for these.
        ASSERT_NO_THROW(loaded = load(row.playerFile, row.gameIndexFile));
        EXPECT_EQ(refusal(loaded), row.message);
    }
}

TEST(RewriteCheck, RefusesAPlayerFileThatWouldNotBeRewrittenAsRead) {
    // Some rows fail on shape, such as a record with a field too few before another record. Others
    // load as whole records but hold a text that would not read back, such as a name with a comma
    // in it. In the last row both files are at fault; the player table is checked first and its
    // error ends the check. The literal after \x1A is split before BOB because B is a hex digit
    // and would be taken into the escape.
    checkRows({
        {"100 players", "H\r\n" + playerLines(100), kGames,
         "player.bgn line 101 would not be rewritten as read"},
        {"a player after 99 players and blank lines",
         "H\r\n" + playerLines(99) + "  \r\n\r\nX,1\r\n", kGames,
         "player.bgn line 103 would not be rewritten as read"},
        {"a player after 600 empty lines", "H\r\n" + playerLines(2) + repeated("\r\n", 600) + "X",
         kGames, "player.bgn line 604 would not be rewritten as read"},
        {"a line of five fields", "H\r\nANN,1,2,3,4,5\r\nBOB,1,2,3,4\r\nCY,1,2,3,4,5\r\n", kGames,
         "player.bgn line 3 would not be rewritten as read"},
        {"a line of five fields, then one of one field",
         "H\r\nANN,1,2,3,4,5\r\nBOB,1,2,3,4\r\nCY\r\n", kGames,
         "player.bgn line 3 would not be rewritten as read"},
        {"a line of seven fields", "H\r\nANN,1,2,3,4,5\r\nBOB,1,2,3,4,5,6\r\n", kGames,
         "player.bgn line 3 would not be rewritten as read"},
        {"an empty line between players", "H\r\nANN,1,2,3,4,5\r\n\r\nBOB,1,2,3,4,5\r\n", kGames,
         "player.bgn line 3 would not be rewritten as read"},
        {"an empty name before more fields", "H\r\nANN,1,2,3,4,5\r\n,1,2,3,4,5\r\n", kGames,
         "player.bgn line 3 would not be rewritten as read"},
        {"a comma inside quotes", "H\r\nANN,1,2,3,4,5\r\n\"LEE, BOB\",1,2,3,4,5\r\n", kGames,
         "player.bgn line 3 would not be rewritten as read"},
        {"a quoted field beginning with a blank", "H\r\nANN,1,2,3,4,5\r\nBOB,\" 1\",2,3,4,5\r\n",
         kGames, "player.bgn line 3 would not be rewritten as read"},
        {"a lone LF inside quotes", "H\r\nANN,1,2,3,4,5\r\n\"LEE\nBOB\",1,2,3,4,5\r\n", kGames,
         "player.bgn line 3 would not be rewritten as read"},
        {"bytes after a Ctrl-Z",
         "H\r\nANN,1,2,3,4,5\r\n\x1A"
         "BOB,1,2,3,4,5\r\n",
         kGames, "player.bgn line 3 would not be rewritten as read"},
        {"a Ctrl-Z inside a player line", "H\r\nANN,1,2\x1A,3,4,5\r\n", kGames,
         "player.bgn line 2 would not be rewritten as read"},
        {"lines ended by LF alone, the last one too", "H\nANN,1,2,3,4,5\n", kGames,
         "player.bgn line 1 would not be rewritten as read"},
        {"both files at fault: the player file is named",
         "H\r\nANN,1,2,3,4,5\r\nBOB,1,2,3,4\r\nCY,1,2,3,4,5\r\n", gameIndexText({}, 100) + "X",
         "player.bgn line 3 would not be rewritten as read"},
    });
}

// This file has no header, so game n is on line n. "A,B,W" followed by "01-01-2024" would make up
// four fields, yet is refused, as the record must keep to its own line. An empty first field marks
// a free slot, which is written as an empty line, so fields behind it would be lost. The s suffix
// keeps the NULs in the text, which would otherwise end at the first one.
TEST(RewriteCheck, RefusesAGameIndexThatWouldNotBeRewrittenAsRead) {
    checkRows({
        {"a game line of three fields", kPlayers,
         gameIndexText({{2, "A,B,W"}, {3, "C,D,W,01-01-2024"}}),
         "drim.idx line 2 would not be rewritten as read"},
        {"a game line of three fields, then one of one field", kPlayers,
         gameIndexText({{2, "A,B,W"}, {3, "01-01-2024"}}),
         "drim.idx line 2 would not be rewritten as read"},
        {"a game line of five fields", kPlayers, gameIndexText({{2, "A,B,W,01-01-2024,9"}}),
         "drim.idx line 2 would not be rewritten as read"},
        {"an empty first field before more fields", kPlayers,
         gameIndexText({{2, ",B,W,01-01-2024"}}), "drim.idx line 2 would not be rewritten as read"},
        {"a comma inside quotes", kPlayers, gameIndexText({{5, "\"A, Z\",B,W,01-01-2024"}}),
         "drim.idx line 5 would not be rewritten as read"},
        {"a quoted field ending with a blank", kPlayers,
         gameIndexText({{5, "A,\"B \",W,01-01-2024"}}),
         "drim.idx line 5 would not be rewritten as read"},
        {"a quoted date ending with a blank", kPlayers,
         gameIndexText({{4, "A,B,W,\"01-01-2024 \""}}),
         "drim.idx line 4 would not be rewritten as read"},
        {"a line after the 99th", kPlayers,
         gameIndexText({{1, "A,B,W,01-01-2024"}, {101, "C,D,W,x"}}, 101),
         "drim.idx line 101 would not be rewritten as read"},
        {"data after a Ctrl-Z and a line end", kPlayers, kGames + "\x1A\r\nX",
         "drim.idx line 100 would not be rewritten as read"},
        {"data after a Ctrl-Z and NULs", kPlayers, kGames + "\x1A\0\0\t"s,
         "drim.idx line 100 would not be rewritten as read"},
    });
}

TEST(RewriteCheck, RefusesPaddingThatHidesData) {
    checkRows({
        {"a player after Ctrl-Z padding",
         kPlayers + "\x1A\x1A\r\n"
                    "CY,1,2,3,4,5\r\n",
         kGames, "player.bgn line 4 would not be rewritten as read"},
        {"a byte after a block of padding", kPlayers + std::string(70000, '\x1A') + ".", kGames,
         "player.bgn line 4 would not be rewritten as read"},
    });
}

// A quote that is not closed on its own line makes its field run on to the next quote or to the
// end of the file: the lines it takes would be lost in the rewrite, whether the sweep keeps or
// removes the slot that holds it.
TEST(RewriteCheck, RefusesAFieldThatRunsAcrossALineEnd) {
    const std::map<int, std::string> games = {{1, "ANN,BOB,W,01-01-2024"},
                                              {2, "BOB,ANN,X,01-02-2024"},
                                              {4, "DEE,EVE,B,01-04-2024"},
                                              {5, "EVE,ANN,W,01-05-2024"}};
    const struct {
        const char* name;
        std::string line3;
    } gameLines[] = {
        {"first field", "\"CAL OX, ANN LEE, W, 12-20-2026"},
        {"second field", "CAL OX, \"ANN LEE, W, 12-20-2026"},
        {"third field", "CAL OX, ANN LEE, \"W, 12-20-2026"},
        {"fourth field", "CAL OX, ANN LEE, W, \"12-20-2026"},
        {"first field, closed on a later line", "\"CAL OX, ANN\r\nLEE\", W, 12-20-2026"},
    };
    for (const auto& row : gameLines) {
        for (const bool removed : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << "game index, " << row.name << (removed ? ", removed" : ", kept"));
            std::map<int, std::string> lines = games;
            lines[3] = row.line3;
            Loaded loaded;
            ASSERT_NO_THROW(loaded = load(kPlayers, gameIndexText(lines)));
            // The sweep empties a removed slot.
            if (removed) loaded.games.slots[2] = GameSlot{};
            EXPECT_EQ(refusal(loaded), "drim.idx line 3 would not be rewritten as read");
        }
    }
    const char* const playerFields[] = {"ANN", "1", "2", "0", "4", "5"};
    // Each of the six fields in turn gets an opening quote that nothing closes, so it runs on
    // through the BOB and DEE lines to the end of the file. A record cut short by the end of the
    // content is otherwise accepted; here the line end inside the field makes the fault.
    for (int quoted = 0; quoted < 6; ++quoted) {
        SCOPED_TRACE(testing::Message() << "player file, field " << quoted + 1);
        std::string line;
        for (int field = 0; field < 6; ++field) {
            if (field > 0) line += ", ";
            if (field == quoted) line += '"';
            line += playerFields[field];
        }
        Loaded loaded;
        ASSERT_NO_THROW(loaded = load("H\r\nCAL,1,2,3,4,5\r\n" + line + "\r\n" +
                                          "BOB,1,2,3,4,5\r\nDEE,1,2,3,4,5\r\n",
                                      kGames));
        EXPECT_EQ(refusal(loaded), "player.bgn line 3 would not be rewritten as read");
    }
}

// These rows mark the limits of the refusals above. Blanks, line ends, NULs and further marks may
// follow an end mark, but a tab may not. A short record passes only when no other record follows
// it. In the 128-byte row, kPlayers has 35 bytes, so 93 marks are added.
TEST(RewriteCheck, AcceptsTheNormalVariants) {
    checkRows({
        {"the files as the writer makes them", kPlayers, kGames, ""},
        {"header only and no game", "H\r\n", gameIndexText({}), ""},
        {"blanks around fields", "H\r\n ANN , pw,x ,0,y , z  \r\n",
         gameIndexText({{1, "  ANN , BOB,W , 01-01-2024 "}}), ""},
        {"quotes around fields without a comma", "H\r\n\"ANN\",\"pw\",x,0,y,\"z\"\r\n",
         gameIndexText({{1, "\"ANN\",BOB,\"W\",01-01-2024"}}), ""},
        {"a trailing Ctrl-Z", kPlayers + "\x1A", kGames + "\x1A", ""},
        // Padding after the end mark is never read and never written back.
        {"Ctrl-Z padding to a 128-byte boundary",
         kPlayers + std::string(128 - kPlayers.size() % 128, '\x1A'), kGames, ""},
        {"CR LF, Ctrl-Z, Ctrl-Z", kPlayers + "\x1A\x1A", kGames + "\x1A\x1A", ""},
        {"CR LF, Ctrl-Z, CR LF", kPlayers + "\x1A\r\n", kGames + "\x1A\r\n", ""},
        {"Ctrl-Z, NUL, NUL", kPlayers + "\x1A\0\0"s, kGames + "\x1A\0\0"s, ""},
        {"blanks and line ends after a Ctrl-Z", kPlayers + "\x1A  \r\n \n\r",
         kGames + "\x1A \r\n\x1A", ""},
        {"padding over more than a block", kPlayers + "\x1A" + std::string(70000, '\0'),
         kGames + std::string(70000, '\x1A'), ""},
        {"empty lines after the last player", kPlayers + "\r\n\r\n  \r\n", kGames, ""},
        {"a line of blanks in the game index", kPlayers,
         gameIndexText({{2, "   "}, {3, "A,B,W,x"}}), ""},
        {"only blanks and line ends after the 99th line", kPlayers,
         gameIndexText({{1, "A,B,W,x"}, {100, "  "}, {101, "\n"}}, 101), ""},
        {"99 players", "H\r\n" + playerLines(99), kGames, ""},
        {"99 players and an empty line", "H\r\n" + playerLines(99) + "\r\n", kGames, ""},
        {"the 99th game line without line end", kPlayers,
         gameIndexText({{99, "A,B,W,x"}}, 99, false), ""},
        {"empty fields in their places", "H\r\nANN,,,,,\r\n", gameIndexText({{1, "A,,,"}}), ""},
        {"a last line ended by the last comma", "H\r\nANN,1,2,3,4,",
         gameIndexText({{99, "A,B,W,"}}, 99, false), ""},
        {"lines ended by LF alone, the last one without", "H\nANN,1,2,3,4,5", kGames, ""},
        // A record cut short by the end of the file is written with its missing fields empty.
        {"a last line of three fields", "H\r\nANN,1,2,3,4,5\r\nBOB,1,2", kGames, ""},
        {"a last line of three fields and its line end", "H\r\nANN,1,2,3,4,5\r\nBOB,1,2\r\n",
         kGames, ""},
        {"a last line of five fields, the fifth empty", "H\r\nANN,1,2,3,4,5\r\nBOB,1,2,3,", kGames,
         ""},
        {"a last game line of two fields", kPlayers, gameIndexText({{99, "A,B"}}, 99, false), ""},
    });
}

TEST(RewriteCheck, ChecksTheTablesAsTheSweepLeftThem) {
    // The unchanged tables must pass first, so that each refusal below is due to the one edit
    // made. Every edit goes to a fresh copy.
    Loaded loaded = load(kPlayers, kGames);
    EXPECT_EQ(refusal(loaded), "");

    Loaded lossCount = loaded;
    lossCount.players.slots[1].lossCount() = " 4";
    EXPECT_EQ(refusal(lossCount), "player.bgn line 3 would not be rewritten as read");

    Loaded removed = loaded;
    // An emptied slot is written as an empty line, which reads back as a free slot, so removing a
    // game is no fault.
    removed.games.slots[0] = GameSlot{};
    EXPECT_EQ(refusal(removed), "");

    Loaded status = loaded;
    status.games.slots[3].status = "W,X";
    EXPECT_EQ(refusal(status), "drim.idx line 4 would not be rewritten as read");
}

TEST(RewriteCheck, RaisesAtTheCallersPlace) {
    // ANN's record has three fields and another record follows, so it is refused, unlike a short
    // last line.
    const Loaded loaded = load("H\r\nANN,1,2\r\nBOB,1,2,3,4,5\r\n", kGames);
    // Passed in explicitly rather than left to the default argument, to show that the error
    // carries the place it was given.
    const std::source_location here = std::source_location::current();
    try {
        checkRewrite(loaded.players, loaded.games, here);
        // Without this, a call that returns normally would pass the test, as the only expectation
        // is in the handler.
        ADD_FAILURE() << "not refused";
    } catch (const RunError& error) {
        EXPECT_EQ(error.location, ErrorLocation::of(here));
    }
}

}  // namespace
}  // namespace reriduru
