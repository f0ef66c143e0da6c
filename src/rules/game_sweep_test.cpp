/*
 * Runs the sweep over a game index held in memory and checks what it shows, counts and leaves in
 * the two tables. The sweep helper builds the index text, the players and the console, calls
 * sweepGames with the fixed day and hands back the counts, the transcript cut into lines and both
 * tables. The first test goes through a list of single games around the limits; the others cover
 * several games at once, the list of removed games, the loss texts and an empty index. Expected
 * ages follow the 30-day month count, not the calendar.
 */
#include "rules/game_sweep.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "fakes/fake_terminal.h"
#include "fakes/memory_file_system.h"

namespace reriduru {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Today is 03-01-2024, day number 12501, throughout.
constexpr DayNumber kToday = 12501;

// Both fields are texts, as in the player table, so that a case can hold a loss count that is
// empty or no number.
struct Player {
    std::string name;
    std::string losses;
};

struct SweepResult {
    SweepCounts counts;
    std::vector<std::string> lines;  // the transcript, line by line
    GameTable games;
    PlayerTable players;
};

// Runs one sweep over the given lines, keyed by slot number. The players fill the table from its
// first slot in the order given, and the slots after them stay without a name.
SweepResult sweep(const std::map<int, std::string>& gameLines, MaintenanceLimits limits,
                  const std::vector<Player>& players) {
    std::string index;
    int lastGame = 0;
    // Each slot gets a line, an empty one where the map has no game, so that a line's position in
    // the index matches its slot number. lastGame ends as the highest slot given, or 0 for an
    // empty map.
    for (int slot = 1; slot <= kGameSlots; ++slot) {
        if (const auto line = gameLines.find(slot); line != gameLines.end()) {
            index += line->second;
            lastGame = slot;
        }
        index += "\r\n";
    }
    MemoryFileSystem fs;
    fs.putFile("drim.idx", index);
    FakeTerminal terminal;
    terminal.outputTerminal = false;
    NoStepBoundary boundary;
    Console console(terminal, boundary);
    Files files(fs, fs, boundary);

    SweepResult result;
    for (std::size_t i = 0; i < players.size(); ++i) {
        result.players.slots[i].playerName() = players[i].name;
        result.players.slots[i].lossCount() = players[i].losses;
    }
    RecordReader& reader = openGameIndex(files);
    result.counts = sweepGames(files, console, reader, result.games, result.players,
                               SweepGround{limits, kToday, lastGame});
    // Checked here so that every test covers the closing, the one with no games included.
    EXPECT_EQ(files.reader, nullptr) << "the sweep closes the game index";

    // Cuts the output at each CR LF. Whatever remains after the last one is text without a line
    // end, which the check below the loop reports.
    std::string_view rest = terminal.output;
    for (auto end = rest.find("\r\n"); end != std::string_view::npos; end = rest.find("\r\n")) {
        result.lines.emplace_back(rest.substr(0, end));
        rest.remove_prefix(end + 2);
    }
    EXPECT_EQ(rest, "") << "every line is ended";
    return result;
}

constexpr const char* kStays = "  1 Game still in progress OR not yet scheduled for deletion..";

// One game in slot 1, beside the players ANN (4 losses) and BOB (9 losses).
struct Case {
    const char* name;
    std::string game;  // the line of slot 1
    // The completed limit comes first, then the inactive one, both in days.
    MaintenanceLimits limits{7, 30};
    float completed = 0;
    float inactive = 0;
    // The leading "  1 " is the game number, which the sweep prints before it acts on the verdict.
    std::string slotLine = kStays;  // what slot 1 shows
    std::string lossesOfAnn = "4";  // ANN's loss count afterwards
    std::string lossesOfBob = "9";
};

// The cases come in pairs around a limit. 02-24-2024 is day 12494, exactly 7 days old, and stays;
// 02-23-2024 is 8 days old and goes. In the same way 01-31-2024 is 30 days old and 01-30-2024 is
// 31. With a limit of -1 a game of today goes, since 12501 > 12500, and with 7.5 the test is 12501
// > 12500.5. An empty date counts as day -726350, which makes the game 738851 days old.
TEST(GameSweep, JudgesEachGameByItsAgeAndStatus) {
    const std::vector<Case> cases = {
        {.name = "completed at its limit stays", .game = "ANN, BOB, X, 02-24-2024"},
        {.name = "completed past its limit",
         .game = "ANN, BOB, X, 02-23-2024",
         .completed = 1,
         .slotLine = "  1 Completed Game Removed: ANN BOB X 02-23-2024 Days= 8 "},
        {.name = "inactive at its limit stays", .game = "ANN, BOB, W, 01-31-2024"},
        {.name = "inactive past its limit, first player's turn",
         .game = "ANN, BOB, W, 01-30-2024",
         .inactive = 1,
         .slotLine = "  1 Inactive Game  Removed: ANN BOB W 01-30-2024 Days= 31 ",
         .lossesOfAnn = "5"},
        {.name = "inactive, second player's turn",
         .game = "ANN, BOB, B, 01-21-2024",
         .inactive = 1,
         .slotLine = "  1 Inactive Game  Removed: ANN BOB B 01-21-2024 Days= 40 ",
         .lossesOfBob = "10"},
        {.name = "lower-case x is no completed game", .game = "ANN, BOB, x, 02-20-2024"},
        {.name = "lower-case w names nobody",
         .game = "ANN, BOB, w, 01-21-2024",
         .inactive = 1,
         .slotLine = "  1 Inactive Game  Removed: ANN BOB w 01-21-2024 Days= 40 "},
        {.name = "finished game past the inactive limit only",
         .game = "ANN, BOB, X, 01-21-2024",
         .limits = {60, 30},
         .inactive = 1,
         .slotLine = "  1 Inactive Game  Removed: ANN BOB X 01-21-2024 Days= 40 "},
        {.name = "loser in another letter case",
         .game = "ANN, bob, B, 01-21-2024",
         .inactive = 1,
         .slotLine = "  1 Inactive Game  Removed: ANN bob B 01-21-2024 Days= 40 "},
        {.name = "a game dated after today stays",
         .game = "ANN, BOB, W, 03-05-2024",
         .limits = {0, 0}},
        {.name = "limits of 0 keep a game of today",
         .game = "ANN, BOB, X, 03-01-2024",
         .limits = {0, 0}},
        {.name = "a negative limit removes a game of today",
         .game = "ANN, BOB, W, 03-01-2024",
         .limits = {7, -1},
         .inactive = 1,
         .slotLine = "  1 Inactive Game  Removed: ANN BOB W 03-01-2024 Days= 0 ",
         .lossesOfAnn = "5"},
        {.name = "a fractional limit",
         .game = "ANN, BOB, X, 02-23-2024",
         .limits = {7.5f, 30},
         .completed = 1,
         .slotLine = "  1 Completed Game Removed: ANN BOB X 02-23-2024 Days= 8 "},
        {.name = "an empty date is very old",
         .game = "ANN, BOB, W, ",
         .inactive = 1,
         .slotLine = "  1 Inactive Game  Removed: ANN BOB W  Days= 738851 ",
         .lossesOfAnn = "5"},
        {.name = "a game line cut after its first field",
         .game = "ANN",
         .inactive = 1,
         .slotLine = "  1 Inactive Game  Removed: ANN    Days= 738851 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // CAL has no game here; the player stands in the table with an empty loss count beside the
        // two that are checked.
        const SweepResult result =
            sweep({{1, c.game}}, c.limits, {{"ANN", "4"}, {"BOB", "9"}, {"CAL", ""}});
        EXPECT_EQ(result.counts.completedCount, c.completed);
        EXPECT_EQ(result.counts.inactiveCount, c.inactive);
        // The line of slot 1 and the two summary lines are there in every case, and a credited
        // loss adds one more. The assertion stops the test before lines[0] could be read from an
        // empty list.
        ASSERT_GE(result.lines.size(), 3u);
        EXPECT_EQ(result.lines[0], c.slotLine);
        EXPECT_EQ(result.players.slots[0].lossCount(), c.lossesOfAnn);
        EXPECT_EQ(result.players.slots[1].lossCount(), c.lossesOfBob);
        // There is one game per case, so the two expected counts add up to 1 when it is removed
        // and to 0 when it stays.
        EXPECT_EQ(result.games.slots[0].firstPlayer.empty(), c.completed + c.inactive > 0)
            << "a removed game leaves its slot empty";
    }
}

// BOB abandons the games in slots 1 and 2, so the first BOB goes from 12 to 14 while the second
// keeps 0. Slot 3 has no game but is still shown, because slot 4 is in use. The game in slot 4 is
// 2 days old and stays, and the credit line follows the removal line of its own game.
TEST(GameSweep, CreditsTheFirstPlayerOfTheNameOncePerAbandonedGame) {
    const SweepResult result = sweep({{1, "ANN, BOB, B, 01-21-2024"},
                                      {2, "CAL, BOB, B, 01-01-2024"},
                                      {4, "BOB, ANN, W, 02-29-2024"}},
                                     {7, 30}, {{"ANN", "4"}, {"BOB", "12"}, {"BOB", "0"}});
    EXPECT_EQ(result.players.slots[1].lossCount(), "14");
    EXPECT_EQ(result.players.slots[2].lossCount(), "0") << "only the first slot of a name";
    const std::vector<std::string> expected = {
        "  1 Inactive Game  Removed: ANN BOB B 01-21-2024 Days= 40 ",
        "    Game Abandoned.. Player BOB Credited with one LOSS.",
        "  2 Inactive Game  Removed: CAL BOB B 01-01-2024 Days= 60 ",
        "    Game Abandoned.. Player BOB Credited with one LOSS.",
        "  3 No Game",
        "  4 Game still in progress OR not yet scheduled for deletion..",
        "The KRV Maintenance Program has Deleted 0 Completed DRIM Games..",
        "The KRV Maintenance Program has Deleted 2 Inactive DRIM Games..",
    };
    EXPECT_EQ(result.lines, expected);
    EXPECT_EQ(result.games.slots[3].firstPlayer, "BOB") << "the game that stays is kept";
}

// Slot 2 stays at 2 days old and slot 4 is free, so neither is in the list, and the others keep
// their own slot numbers. Of the four inactive games only those in slots 3 and 7 have a loser who
// is found: slot 5 has an empty second player and slot 6 a lower-case status. That makes two
// credited losses.
TEST(GameSweep, TellsEachRemovedGameAsItsSlotHeldIt) {
    const SweepResult result = sweep({{1, "ANN, BOB, X, 02-23-2024"},
                                      {2, "ANN, BOB, W, 02-29-2024"},
                                      {3, "CAL, BOB, B, 01-21-2024"},
                                      {5, "ANN, , B, 01-01-2024"},
                                      {6, "ANN, BOB, w, 01-01-2024"},
                                      {7, "ANN, DAN, W, 01-01-2024"}},
                                     {7, 30}, {{"ANN", "4"}, {"BOB", "9"}});
    using enum RemovalKind;
    const std::vector<RemovedGame> expected = {
        {Completed, 1, "ANN", "BOB", "X", "02-23-2024", 8, ""},
        {Inactive, 3, "CAL", "BOB", "B", "01-21-2024", 40, "BOB"},
        {Inactive, 5, "ANN", "", "B", "01-01-2024", 60, ""},  // names nobody
        {Inactive, 6, "ANN", "BOB", "w", "01-01-2024", 60, ""},
        {Inactive, 7, "ANN", "DAN", "W", "01-01-2024", 60, "ANN"},
    };
    EXPECT_EQ(result.counts.removedGames, expected);
    EXPECT_EQ(result.counts.creditedLosses, 2);
}

// An empty count and a text without a number both start from 0 and end as "1". Blanks around a
// number are dropped, a fraction is kept, and a negative count moves up to "0".
TEST(GameSweep, LossCountsGoThroughTheNumberTexts) {
    const std::vector<std::pair<std::string, std::string>> counts = {
        {"12", "13"}, {"", "1"}, {"none", "1"}, {"2.5", "3.5"}, {" 7 ", "8"}, {"-1", "0"}};
    for (const auto& [before, after] : counts) {
        SCOPED_TRACE(before);
        const SweepResult result =
            sweep({{1, "ANN, BOB, W, 01-01-2024"}}, {7, 30}, {{"ANN", before}});
        EXPECT_EQ(result.players.slots[0].lossCount(), after);
    }
}

// ANN takes the first player slot, so the second is the first free one, and its loss count must
// stay empty. The game itself is still removed and counted.
TEST(GameSweep, AnAbandonedGameWithoutItsSecondPlayerCreditsNobody) {
    // The empty name would otherwise match the first slot without a player.
    const SweepResult result = sweep({{1, "ANN, , B, 01-01-2024"}}, {7, 30}, {{"ANN", "4"}});
    EXPECT_EQ(result.counts.inactiveCount, 1);
    EXPECT_EQ(result.players.slots[1].lossCount(), "");
    for (const std::string& line : result.lines) EXPECT_THAT(line, Not(HasSubstr("Abandoned")));
}

// With no games lastGame is 0 and the loop over the slots does not run, which leaves the two
// summary lines as the whole transcript.
TEST(GameSweep, NothingToSweep) {
    const SweepResult result = sweep({}, {7, 30}, {{"ANN", "4"}});
    const std::vector<std::string> expected = {
        "The KRV Maintenance Program has Deleted 0 Completed DRIM Games..",
        "The KRV Maintenance Program has Deleted 0 Inactive DRIM Games..",
    };
    EXPECT_EQ(result.lines, expected);
}

}  // namespace
}  // namespace reriduru
