// Whole runs of the driver on an in-memory directory and the fake terminal: the worked example
// end to end, runs that remove nothing, and the abort key in every phase.

#include "run/run_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "harness/data_files.h"
#include "harness/next_run.h"
#include "harness/occurrences.h"
#include "harness/run_fixture.h"
#include "harness/run_texts.h"
#include "harness/screen.h"
#include "rules/rotation/rotation_journal.h"
#include "rules/rotation/rotation_recovery.h"

namespace reriduru {
namespace {

using namespace harness;
using namespace std::chrono_literals;
using Ms = std::chrono::milliseconds;

std::size_t closingPauses(const FakeTerminal& terminal) {
    std::size_t count = 0;
    for (const FakeTerminal::Wait& wait : terminal.waits) {
        if (wait.deadline - wait.began == ticksDuration(pauseTicks(6))) ++count;
    }
    return count;
}

// ---- The screen the terminal shows, read back through a terminal emulator ----

struct CellColours {
    int foreground;
    int background;
    friend bool operator==(const CellColours&, const CellColours&) = default;
};

std::ostream& operator<<(std::ostream& out, const CellColours& colours) {
    return out << colours.foreground << " on " << colours.background;
}

// What the bytes sent to the terminal leave on its screen: a row's text without its trailing
// blanks, and a cell's colours as colour numbers of the text screen.
struct ShownScreen {
    explicit ShownScreen(std::string_view bytes) {
        harness::Screen screen;
        screen.feed(bytes);
        image = screen.image();
    }
    std::string rowText(int row) const { return image.trimmedRow(row); }
    CellColours colours(int row, int column) const {
        const harness::ScreenCell& cell = image.cell(row, column);
        return {cell.foreground, cell.background};
    }

    harness::ScreenImage image;
};

// ---- Whole runs ----

TEST(RunDriver, WorkedExampleGivesItsTranscriptAndItsFiles) {
    const FixtureData data = loadFixtureData("worked_example");
    DriverRun run(data.before);
    run.terminal.outputTerminal = false;

    EXPECT_EQ(run.run(), 0);

    EXPECT_EQ(run.terminal.output, loadFixtureFile("worked_example/transcript.txt"));
    EXPECT_EQ(leagueFiles(run.memory.files()), data.after);
    EXPECT_EQ(run.memory.openHandles(), 0u);
    EXPECT_EQ(run.memory.unsyncedDirectoryChanges(), 0u);
    // A pause after each of the five slots, then the closing pause, each running its length.
    ASSERT_EQ(run.terminal.waits.size(), 6u);
    for (const FakeTerminal::Wait& wait : run.terminal.waits) EXPECT_FALSE(wait.endedByKey);
    EXPECT_EQ(closingPauses(run.terminal), 1u);
}

TEST(RunDriver, RunThatRemovesNothingChangesNoFile) {
    const FixtureData data = loadFixtureData("worked_example");
    DirectoryFiles limitsNotReached = data.before;
    limitsNotReached["RERIDURU.CFG"] = "99\r\n99\r\n";
    DirectoryFiles noGame = data.before;
    noGame["drim.idx"] = gameIndexText({});

    const struct {
        const char* name;
        DirectoryFiles files;
        std::size_t slotPauses;
    } rows[] = {
        {"games within both limits", limitsNotReached, 5},
        {"no game at all", noGame, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        DriverRun run(row.files);
        run.terminal.outputTerminal = false;

        EXPECT_EQ(run.run(), 0);

        EXPECT_EQ(run.memory.files(), withLockFile(row.files));
        for (const FsOperation changing :
             {FsOperation::WriteAt, FsOperation::Sync, FsOperation::Remove, FsOperation::Rename}) {
            EXPECT_EQ(run.faulty.count(changing), 0u) << operationName(changing);
        }
        const std::string tail =
            "The KRV Maintenance Program has Deleted 0 Completed DRIM Games..\r\n"
            "The KRV Maintenance Program has Deleted 0 Inactive DRIM Games..\r\n"
            "No updates required..\r\n"
            "\r\n" +
            std::string(kClosingFirst) + "\r\n" + std::string(kClosingSecond) + "\r\n";
        EXPECT_TRUE(run.terminal.output.ends_with(tail)) << run.terminal.output;
        EXPECT_EQ(run.terminal.waits.size(), row.slotPauses + 1);
        EXPECT_EQ(closingPauses(run.terminal), 1u);
    }
}

// ---- The abort key ----

// One press of F2, at a file step, at a point of the output, or at a time of the clock.
struct Press {
    enum class At { FileStep, Output, Time } at;
    std::string marker;   // FileStep: the file whose open it follows; Output: a text written
    int writesAfter = 0;  // Output: at the n-th write after the one that holds the marker
    Ms time{};            // Time: after the clock's start
};

Press afterOpenOf(std::string name) {
    return {Press::At::FileStep, std::move(name), 0, {}};
}
Press atOutput(std::string marker, int writesAfter = 0) {
    return {Press::At::Output, std::move(marker), writesAfter, {}};
}
Press atTime(Ms time) {
    return {Press::At::Time, {}, 0, time};
}

// Presses F2 as the presses say, each once.
void schedulePresses(DriverRun& run, const std::vector<Press>& presses) {
    struct Pending {
        Press press;
        bool markerSeen = false;
        int writesSince = 0;
        bool done = false;
    };
    auto pending = std::make_shared<std::vector<Pending>>();
    for (const Press& press : presses) {
        if (press.at == Press::At::Time) {
            run.terminal.scheduleKey(press.time, KeyPress::kF2);
        } else {
            pending->push_back({press});
        }
    }
    run.terminal.onWrite = [&run, pending](std::string_view bytes) {
        for (Pending& item : *pending) {
            if (item.done || item.press.at != Press::At::Output) continue;
            if (item.markerSeen) {
                ++item.writesSince;
            } else if (bytes.find(item.press.marker) != std::string_view::npos) {
                item.markerSeen = true;
            }
            if (item.markerSeen && item.writesSince == item.press.writesAfter) {
                item.done = true;
                run.terminal.pressKey(KeyPress::kF2);
            }
        }
    };
    run.faulty.beforeStep = [&run, pending](std::size_t step) {
        const FaultyFileSystem::Call& call = run.faulty.calls()[step - 1];
        for (Pending& item : *pending) {
            if (item.done || item.press.at != Press::At::FileStep) continue;
            if (call.operation == FsOperation::Open && call.name == item.press.marker) {
                item.done = true;
                run.terminal.pressKey(KeyPress::kF2);
            }
        }
    };
}

// What the run leaves in the directory: the files as they were, with a new player file and a
// new game index of so many lines, or the files of a complete commit.
constexpr int kAbsent = -1;
constexpr int kWhole = 1000;
struct FilesLeft {
    int newPlayerLines = kAbsent;
    int newIndexLines = kAbsent;
    bool committed = false;
};

DirectoryFiles expectedFiles(const FixtureData& data, const FilesLeft& left) {
    if (left.committed) return data.after;
    DirectoryFiles files = data.before;
    if (left.newPlayerLines != kAbsent) {
        // The journal's space was taken before the first new file was written.
        files["RERIDURU.JNL"] = std::string(reservationText());
        files["PLAYER.BBU"] = firstLines(data.next.playerFile, left.newPlayerLines);
    }
    if (left.newIndexLines != kAbsent) {
        files["DRIM.IBU"] = firstLines(data.next.gameIndex, left.newIndexLines);
    }
    return files;
}

// Where the closing lines appear: their first row and colours, and what the row above holds.
struct ClosingLines {
    int row;
    CellColours colours;
    std::string rowAbove;
};

constexpr CellColours kLightGreyOnBlack{kLightGrey, kBlack};
constexpr CellColours kYellowOnBlue{kYellow, kBlue};
constexpr CellColours kYellowOnBlack{kYellow, kBlack};
constexpr CellColours kLightGreenOnBlack{kLightGreen, kBlack};
constexpr CellColours kLightCyanOnBlack{kLightCyan, kBlack};
constexpr CellColours kLightRedOnBlack{kLightRed, kBlack};
constexpr CellColours kBrightWhiteOnBlack{kBrightWhite, kBlack};

const std::string kBannerRow = "  ...RUNNING DAILY MAINTENANCE UTILITY FOR PIPDANCER...";
const std::string kAnalyzingRow = std::string(15, ' ') + "Analyzing Game Files.";
const std::string kBackupRow = "Creating BackUp Files.." + std::string(9, '.');

TEST(RunDriver, AbortKeyInEachPhase) {
    const FixtureData data = loadFixtureData("worked_example");
    // The worked example's screen: the heading in rows 1 and 2; slots 1 to 5 in rows 4 to 9
    // (slot 3 with its loss credit in row 7), the summary in rows 10 and 11, the player file
    // in row 12, the game index in rows 13 and 14, the backup in row 15, the closing lines
    // from row 16. Its pauses: slot 1 from 0 to 0.99 s, slot 2 to 1.98 s, ..., slot 5 to
    // 4.94 s, the closing pause to 10.93 s.
    const struct {
        const char* phase;
        std::vector<Press> presses;
        FilesLeft files;
        std::vector<ClosingLines> closings;  // in the order they are shown
        bool lastPauseEndedByKey;
    } rows[] = {
        {"Loading", {afterOpenOf("player.bgn")}, {}, {{2, kLightGreyOnBlack, ""}}, false},
        {"Heading, banner",
         {atOutput("RUNNING DAILY")},
         {},
         {{2, kYellowOnBlue, kBannerRow}},
         false},
        {"Heading",
         {atOutput("Analyzing Game Files. ")},
         {},
         {{3, kYellowOnBlack, kAnalyzingRow}},
         false},
        {"Index scan",
         {atOutput("Last Existing Game =")},
         {},
         {{3, kYellowOnBlack, kAnalyzingRow + " Last Existing Game ="}},
         false},
        {"Sweep, busy",
         {atOutput("Inactive Game  Removed: ")},
         {},
         {{7, kYellowOnBlack, "  3 Inactive Game  Removed:"}},
         false},
        {"Sweep pause",
         {atTime(1500ms)},
         {},
         {{7, kLightGreenOnBlack, ""}},  // slot 2's line ended: an empty row before
         false},
        {"Decision",
         {atOutput("Inactive DRIM Games..", 1)},
         {},
         {{13, kBrightWhiteOnBlack, ""}},
         false},
        {"Writing Player.bbu",
         {atOutput("Updating Player File.", 1)},
         {.newPlayerLines = 2},
         {{13, kLightGreenOnBlack, "Updating Player File.."}},
         false},
        {"Writing DRIM.IBU",
         {atOutput("Updating Game Index File.", 3)},
         {.newPlayerLines = kWhole, .newIndexLines = 3},
         {{14, kLightCyanOnBlack, "Updating Game Index File...."}},
         false},
        {"Rotation: not cut short, closing without the colour change",
         {atOutput("Creating BackUp Files..")},
         {.committed = true},
         {{16, kLightRedOnBlack, kBackupRow}},
         false},
        {"Closing reached without F2: shown again from row 2, a second F2 ends the pause",
         {atTime(7000ms), atTime(9000ms)},
         {.committed = true},
         {{16, kBrightWhiteOnBlack, kBackupRow}, {2, kBrightWhiteOnBlack, kBannerRow}},
         true},
        {"Closing reached by F2: the press ends the pause only",
         {atTime(1500ms), atTime(3000ms)},
         {},
         {{7, kLightGreenOnBlack, ""}},
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.phase);
        DriverRun run(data.before);
        schedulePresses(run, row.presses);

        EXPECT_EQ(run.run(), 0);

        EXPECT_EQ(leagueFiles(run.memory.files()), withLockFile(expectedFiles(data, row.files)))
            << describeFiles(run.memory.files(), data);
        EXPECT_EQ(run.memory.openHandles(), 0u);
        EXPECT_EQ(run.terminal.holdDepth, 0);
        // Every closing sequence ends in its six-second pause; the run ends with the last.
        EXPECT_EQ(occurrences(run.terminal.output, kClosingFirst), row.closings.size());
        EXPECT_EQ(closingPauses(run.terminal), row.closings.size());
        ASSERT_FALSE(run.terminal.waits.empty());
        EXPECT_EQ(run.terminal.waits.back().endedByKey, row.lastPauseEndedByKey);
        // A press during a pause ends it at once.
        for (const Press& press : row.presses) {
            if (press.at != Press::At::Time) continue;
            EXPECT_TRUE(std::any_of(run.terminal.waits.begin(), run.terminal.waits.end(),
                                    [&](const FakeTerminal::Wait& wait) {
                                        return wait.endedByKey && wait.ended == press.time;
                                    }))
                << "no pause ended at " << press.time.count() << " ms";
        }

        const ShownScreen screen(run.terminal.output);
        for (const ClosingLines& closing : row.closings) {
            SCOPED_TRACE("closing lines from row " + std::to_string(closing.row));
            EXPECT_EQ(screen.rowText(closing.row - 1), closing.rowAbove);
            EXPECT_EQ(screen.rowText(closing.row).substr(0, kClosingFirst.size()), kClosingFirst);
            EXPECT_EQ(screen.rowText(closing.row + 1).substr(0, kClosingSecond.size()),
                      kClosingSecond);
            for (const int r : {closing.row, closing.row + 1}) {
                EXPECT_EQ(screen.colours(r, 1), closing.colours) << "row " << r;
                EXPECT_EQ(screen.colours(r, static_cast<int>(kClosingSecond.size())),
                          closing.colours)
                    << "row " << r;
            }
        }
    }
}

// ---- The rewrite refusal ----

// A run that would rewrite the files from a record that did not keep to its line is refused
// before any file changes: a quote left open in a middle slot of the game index (whether the
// sweep keeps the slot or removes it, even when no other game is due) or in a middle player
// line makes its field run on over the lines after it, which the new files would not hold.
TEST(RunDriver, RefusesARunWhereAFieldRunsAcrossALineEnd) {
    const std::string players =
        "LEAGUE\r\nANN LEE, 1, 2, 0, 4, 5\r\nBOB RAY, 1, 2, 0, 4, 5\r\n"
        "CAL OX, 1, 2, 0, 4, 5\r\nDEE FOX, 1, 2, 0, 4, 5\r\n";
    const auto gameIndex = [](std::string firstLine, std::string thirdLine) {
        std::string text = firstLine + "\r\nBOB RAY, ANN LEE, W, 02-27-2024\r\n" + thirdLine +
                           "\r\nDEE FOX, CAL OX, B, 02-28-2024\r\nANN LEE, DEE FOX, W, "
                           "02-29-2024\r\n";
        for (int line = 6; line <= 99; ++line) text += "\r\n";
        return text;
    };
    // Kept: an inactive limit beyond any age, and a finished game in slot 1 that is due.
    // Removed: the open quote leaves the slot without a date it could be young by.
    const std::string keepLimits = "7\r\n99999999\r\n";
    const std::string removeLimits = "7\r\n30\r\n";
    const std::string dueFirst = "ANN LEE, BOB RAY, X, 01-01-2024";
    const std::string youngFirst = "ANN LEE, BOB RAY, X, 02-29-2024";
    const std::string kept = "  3 Game still in progress";
    const std::string removed = "  3 Inactive Game  Removed: ";
    const std::string quotedGames[] = {
        "\"CAL OX, ANN LEE, W, 12-20-2026",
        "CAL OX, \"ANN LEE, W, 12-20-2026",
        "CAL OX, ANN LEE, \"W, 12-20-2026",
        "CAL OX, ANN LEE, W, \"12-20-2026",
    };
    struct Row {
        std::string name;
        DirectoryFiles files;
        std::string slotLine;  // how the sweep showed slot 3
        std::string message;
    };
    std::vector<Row> rows;
    for (std::size_t field = 0; field < std::size(quotedGames); ++field) {
        const std::string where = "quote before game field " + std::to_string(field + 1);
        rows.push_back({where + ", slot kept",
                        {{"RERIDURU.CFG", keepLimits},
                         {"player.bgn", players},
                         {"drim.idx", gameIndex(dueFirst, quotedGames[field])}},
                        kept,
                        "drim.idx line 3 would not be rewritten as read"});
        rows.push_back({where + ", slot removed",
                        {{"RERIDURU.CFG", removeLimits},
                         {"player.bgn", players},
                         {"drim.idx", gameIndex(youngFirst, quotedGames[field])}},
                        removed,
                        "drim.idx line 3 would not be rewritten as read"});
    }
    for (int field = 0; field < 6; ++field) {
        std::string line = "BOB RAY, 1, 2, 0, 4, 5";
        line.insert(field == 0 ? 0 : line.find(", ") + 2 + 3 * (field - 1), "\"");
        std::string file = players;
        file.replace(file.find("BOB RAY"), line.size() - 1, line);
        rows.push_back({"quote before player field " + std::to_string(field + 1),
                        {{"RERIDURU.CFG", removeLimits},
                         {"player.bgn", file},
                         {"drim.idx", gameIndex(dueFirst, "CAL OX, ANN LEE, W, 02-29-2024")}},
                        "  1 Completed Game Removed: ",
                        "player.bgn line 3 would not be rewritten as read"});
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DriverRun run(row.files);
        run.terminal.outputTerminal = false;

        EXPECT_EQ(run.run(), 1);

        EXPECT_EQ(run.memory.files(), withLockFile(row.files));
        EXPECT_EQ(run.faulty.count(FsOperation::WriteAt), 0u);
        EXPECT_NE(run.terminal.output.find("\r\n" + row.slotLine), std::string::npos)
            << run.terminal.output;
        // The error line that ends a refused run, after the sweep's summary.
        EXPECT_TRUE(
            endsWithErrorLine(run.terminal.output, row.message, "Inactive DRIM Games..\r\n\r\n"))
            << run.terminal.output;
    }
}

// ---- An interrupted rotation ----

// The journal that the fixture's run writes before its rotation's first step.
std::string journalOfTheRun(const FixtureData& data) {
    return journalText(RotationJournal{stampOf(data.next.playerFile), stampOf(data.next.gameIndex),
                                       stampOf(data.previous.playerFile),
                                       stampOf(data.previous.gameIndex), data.playersRead,
                                       data.gamesRead});
}

// The worked example's rotation interrupted after its player file was swapped: the new player
// file live beside the previous game index, the new game index waiting, the journal standing.
DirectoryFiles interruptedAfterThePlayerSwap(const FixtureData& data) {
    return {{"RERIDURU.CFG", data.before.at("RERIDURU.CFG")},
            {"player.bgn", data.next.playerFile},
            {"PLAYER.BKU", data.previous.playerFile},
            {"drim.idx", data.previous.gameIndex},
            {"DRIM.IBU", data.next.gameIndex},
            {"RERIDURU.JNL", journalOfTheRun(data)}};
}

// The game index with the game of GUS OAK and HAL RYE moved a day on, as the game records a move.
std::string withAMoveRecorded(std::string index) {
    const std::string from = "GUS OAK, HAL RYE, W, 01-31-2024";
    return index.replace(index.find(from), from.size(), "GUS OAK, HAL RYE, W, 02-01-2024");
}

// The worked example's rotation interrupted before its first step, its journal written, and the
// game has since recorded a move in the live game index.
DirectoryFiles interruptedAndTheGameWroteSince(const FixtureData& data) {
    DirectoryFiles files = data.before;
    files["drim.idx"] = withAMoveRecorded(data.previous.gameIndex);
    files["PLAYER.BBU"] = data.next.playerFile;
    files["DRIM.IBU"] = data.next.gameIndex;
    files["RERIDURU.JNL"] = journalOfTheRun(data);
    return files;
}

// The run completes the rotation before it reads anything, says so in the first line of the
// window, and then does its job on the new files: the games are already gone, so it removes
// nothing and credits no loss again.
TEST(RunDriver, InterruptedRotationIsCompletedFirstAndShownInTheWindow) {
    const FixtureData data = loadFixtureData("worked_example");
    const DirectoryFiles start = interruptedAfterThePlayerSwap(data);
    for (const bool toTerminal : {true, false}) {
        SCOPED_TRACE(toTerminal ? "on the terminal" : "transcript");
        DriverRun run(start);
        run.terminal.outputTerminal = toTerminal;
        std::size_t firstConfigRead = 0;
        run.faulty.beforeStep = [&](std::size_t step) {
            if (firstConfigRead == 0 && run.faulty.calls()[step - 1].name == "RERIDURU.CFG") {
                firstConfigRead = step;
            }
        };

        EXPECT_EQ(run.run(), 0);

        EXPECT_EQ(run.memory.files(), data.after) << describeFiles(run.memory.files(), data);
        // Every rename came before the configuration was read.
        std::size_t lastRename = 0;
        for (std::size_t i = 0; i < run.faulty.calls().size(); ++i) {
            if (run.faulty.calls()[i].operation == FsOperation::Rename) lastRename = i + 1;
        }
        EXPECT_GT(lastRename, 0u);
        EXPECT_LT(lastRename, firstConfigRead);
        EXPECT_EQ(run.terminal.holds, 1) << "ending signals held while it ran";
        EXPECT_EQ(run.terminal.holdDepth, 0);
        const std::string& output = run.terminal.output;
        EXPECT_NE(output.find("No updates required.."), std::string::npos) << output;
        EXPECT_EQ(output.find("Credited with one LOSS"), std::string::npos) << output;
        if (toTerminal) {
            const ShownScreen screen(output);
            EXPECT_EQ(screen.rowText(1), kBannerRow);
            EXPECT_TRUE(screen.rowText(2).starts_with(kAnalyzingRow)) << screen.rowText(2);
            EXPECT_EQ(screen.rowText(3), "");
            EXPECT_EQ(screen.rowText(4), kJournalCompletedLine);
            EXPECT_EQ(screen.colours(4, 1), kLightRedOnBlack);
            EXPECT_TRUE(screen.rowText(5).starts_with("  1 ")) << screen.rowText(5);
        } else {
            const std::size_t analyzing = output.find("Analyzing Game Files. ");
            ASSERT_NE(analyzing, std::string::npos);
            const std::size_t lineEnd = output.find("\r\n", analyzing);
            EXPECT_EQ(output.substr(lineEnd, kJournalCompletedLine.size() + 6),
                      "\r\n" + std::string(kJournalCompletedLine) + "\r\n  ")
                << output;
            EXPECT_EQ(occurrences(output, kJournalCompletedLine), 1u);
        }
    }
}

// ---- What was shown reaches the terminal before the file steps ----

// The dots shown after `label` up to `next` (or to the end) in what was sent to the terminal;
// none before the label was sent.
std::optional<std::size_t> dotsAfter(std::string_view sent, std::string_view label,
                                     std::string_view next) {
    const std::size_t at = sent.find(label);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view rest = sent.substr(at + label.size());
    rest = rest.substr(0, rest.find(next));
    return static_cast<std::size_t>(std::count(rest.begin(), rest.end(), '.'));
}

// Each file step, reading ones included, finds everything the run has shown sent on to the
// terminal (on the screen, in the transcript, and on the controlling terminal of a redirected
// run): the loading, the scan and the sweep, the new files, the commit and the completion of an
// interrupted rotation, whose steps come with no wait in between. And a dot of the new files'
// progress is never sent before its line is in the file: at each step the dots sent are the
// lines written.
TEST(RunDriver, WhatWasShownIsSentOnBeforeEachFileStep) {
    const FixtureData data = loadFixtureData("worked_example");
    struct Row {
        const char* name;
        DirectoryFiles start;
    };
    const Row rows[] = {{"removing run", data.before},
                        {"interrupted rotation", interruptedAfterThePlayerSwap(data)}};
    struct Progress {
        std::string_view label;
        std::string_view next;  // what follows the dots
        std::string file;
        std::size_t headerLines;
    };
    const Progress progress[] = {
        {"Updating Player File.", "Updating Game Index File.", "PLAYER.BBU", 1},
        {"Updating Game Index File.", "Creating BackUp Files", "DRIM.IBU", 0}};
    for (const Row& row : rows) {
        for (const bool toTerminal : {true, false}) {
            SCOPED_TRACE(std::string(row.name) + (toTerminal ? ", screen" : ", transcript"));
            DriverRun run(row.start);
            run.terminal.outputTerminal = toTerminal;
            std::size_t steps = 0;
            std::size_t linesChecked = 0;
            run.faulty.beforeStep = [&](std::size_t step) {
                const FaultyFileSystem::Call& call = run.faulty.calls()[step - 1];
                ++steps;
                EXPECT_EQ(run.terminal.output.substr(run.terminal.outputSent), "")
                    << "held at step " << step << ", " << operationName(call.operation) << " "
                    << call.name;
                EXPECT_EQ(run.terminal.screenOutput.size(), run.terminal.screenOutputSent)
                    << "step " << step << ", " << operationName(call.operation) << " " << call.name;
                // The screen's bytes, or the transcript's.
                const std::string_view sent = run.terminal.output;
                for (const Progress& file : progress) {
                    const std::optional<std::string> written = run.memory.content(file.file);
                    if (!written) continue;
                    const auto lines = static_cast<std::size_t>(
                        std::count(written->begin(), written->end(), '\n'));
                    const std::optional<std::size_t> dots = dotsAfter(sent, file.label, file.next);
                    if (!dots || lines < file.headerLines) continue;
                    EXPECT_EQ(*dots, lines - file.headerLines)
                        << file.file << " at step " << step << ", " << operationName(call.operation)
                        << " " << call.name;
                    ++linesChecked;
                }
            };

            EXPECT_EQ(run.run(), 0);
            EXPECT_GT(steps, 0u);
            // After the completed rotation the run finds nothing more to remove.
            if (row.start == data.before) {
                EXPECT_GT(linesChecked, 0u);
            }
        }
    }
}

// F2 does not cut the recovery short: a press during it takes effect right after its last step,
// with the rotation completed.
TEST(RunDriver, AbortKeyDuringTheRecoveryActsAfterIt) {
    const FixtureData data = loadFixtureData("worked_example");
    DriverRun run(interruptedAfterThePlayerSwap(data));
    run.terminal.outputTerminal = false;
    bool pressed = false;
    run.faulty.beforeStep = [&](std::size_t step) {
        if (!pressed && run.faulty.calls()[step - 1].operation == FsOperation::Rename) {
            pressed = true;
            run.terminal.pressKey(KeyPress::kF2);
        }
    };

    EXPECT_EQ(run.run(), 0);

    EXPECT_TRUE(pressed);
    EXPECT_EQ(run.memory.files(), data.after) << describeFiles(run.memory.files(), data);
    // The configuration is never opened: the run goes from the recovery to its closing lines.
    EXPECT_EQ(std::count_if(
                  run.faulty.calls().begin(), run.faulty.calls().end(),
                  [](const FaultyFileSystem::Call& call) { return call.name == "RERIDURU.CFG"; }),
              0);
    EXPECT_EQ(run.terminal.output,
              "\r\n" + std::string(kClosingFirst) + "\r\n" + std::string(kClosingSecond) + "\r\n");
}

// A journal that its files do not match ends the run through the error stop, naming the
// journal, before anything is read or changed.
TEST(RunDriver, JournalThatItsFilesDoNotMatchStopsTheRun) {
    const FixtureData data = loadFixtureData("worked_example");
    DirectoryFiles start = interruptedAfterThePlayerSwap(data);
    start["DRIM.IBU"] = data.previous.gameIndex;
    DriverRun run(start);
    run.terminal.outputTerminal = false;

    EXPECT_EQ(run.run(), 1);

    EXPECT_EQ(run.memory.files(), withLockFile(start));
    EXPECT_EQ(run.memory.openHandles(), 0u);
    EXPECT_TRUE(isOnlyErrorLine(run.terminal.output, "RERIDURU.JNL does not match DRIM.IBU"))
        << run.terminal.output;
    EXPECT_EQ(run.terminal.output.find(kClosingFirst), std::string::npos);
    EXPECT_EQ(run.terminal.holdDepth, 0);
}

// ---- Dry run ----

// The lines of a fixture's transcript up to the sweep's summary: what a dry run shows of it, its
// summary lines telling what would be deleted.
std::string transcriptUpToTheSummary(std::string_view fixture) {
    const std::string whole = loadFixtureFile(std::string(fixture) + "/transcript.txt");
    const std::string summary = "Inactive DRIM Games..\r\n";
    std::string shown = whole.substr(0, whole.find(summary) + summary.size());
    const std::string done = "The KRV Maintenance Program has Deleted";
    for (std::size_t at = shown.find(done); at != std::string::npos; at = shown.find(done, at)) {
        shown.replace(at, done.size(), "The KRV Maintenance Program would Delete");
    }
    return shown;
}

// A dry run does the job up to the first change of a file: the transcript, also on a terminal
// that could show the screen, no pause and no key watch, every file and entry as it was, and
// last lines that say what a run would do and what the dry run made.
TEST(RunDriver, DryRunShowsWhatARunWouldDoAndChangesNothing) {
    const std::string twoGames = "Dry run: 2 games would be removed, 1 loss credited.\r\n";
    const std::string madeLock = "Nothing was written but RERIDURU.LCK, made for the lock.\r\n";
    const DirectoryFiles earlierRun = {
        {"PLAYER.BKU", "KRV\r\n"}, {"DRIM.BKU", "\r\n"}, {std::string(kLockFile), ""}};
    const std::string unwritable =
        "Dry run: this directory may not be written (Read-only file system); RERIDURU.LCK not "
        "taken, a run would stop.\r\n";
    struct Row {
        const char* label;
        const char* fixture;
        bool outputTerminal;
        DirectoryFiles added;   // beside the fixture's files
        int writeRefusal;       // of the directory
        std::string firstLine;  // the dry run's own, under the heading
        std::string lastLines;
    };
    const Row rows[] = {
        {"two games due, on the terminal",
         "worked_example",
         true,
         {},
         0,
         "",
         twoGames +
             "A run would write PLAYER.BGN and DRIM.IDX anew and make the backups PLAYER.BKU and "
             "DRIM.BKU.\r\n" +
             madeLock},
        {"two games due, transcript",
         "worked_example",
         false,
         {},
         0,
         "",
         twoGames +
             "A run would write PLAYER.BGN and DRIM.IDX anew and make the backups PLAYER.BKU and "
             "DRIM.BKU.\r\n" +
             madeLock},
        {"beside the backups and the lock file of an earlier run", "worked_example", false,
         earlierRun, 0, "",
         twoGames +
             "A run would write PLAYER.BGN and DRIM.IDX anew and replace the backups PLAYER.BKU "
             "and DRIM.BKU.\r\n"
             "Nothing was written.\r\n"},
        {"nothing due",
         "nothing_removed",
         false,
         {},
         0,
         "",
         "No updates required..\r\n"
         "Dry run: no game would be removed, no losses credited.\r\n" +
             madeLock},
        {"a directory it may not write: no lock",
         "worked_example",
         false,
         {},
         EROFS,
         unwritable,
         twoGames +
             "A run would write PLAYER.BGN and DRIM.IDX anew and make the backups PLAYER.BKU and "
             "DRIM.BKU.\r\n"
             "Nothing was written.\r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        DirectoryFiles start = loadFixtureDirectory(std::string(row.fixture) + "/before");
        for (const auto& [name, content] : row.added) start[name] = content;
        DriverRun run(start);
        run.terminal.outputTerminal = row.outputTerminal;
        run.memory.refuseDirectoryWrites(row.writeRefusal);
        std::vector<std::string> entriesBefore = run.memory.listDirectory().value;
        // The lock file is the one file a dry run may create, where it may write.
        if (!start.contains(std::string(kLockFile)) && row.writeRefusal == 0)
            entriesBefore.emplace_back(kLockFile);
        std::sort(entriesBefore.begin(), entriesBefore.end());

        EXPECT_EQ(run.run(RunMode::DryRun), 0);

        std::string expected = transcriptUpToTheSummary(row.fixture);
        if (!row.firstLine.empty()) {
            const std::string scan = "Last Existing Game = 5 \r\n";
            expected.insert(expected.find(scan) + scan.size(), row.firstLine);
        }
        EXPECT_EQ(run.terminal.output, expected + row.lastLines);
        EXPECT_EQ(run.terminal.screenOutput, "");
        EXPECT_TRUE(run.terminal.waits.empty());
        EXPECT_FALSE(run.terminal.keyWatchStarted);
        EXPECT_EQ(run.terminal.errorOutput, "");
        EXPECT_TRUE(run.memory.files() == (row.writeRefusal == 0 ? withLockFile(start) : start));
        EXPECT_EQ(run.memory.listDirectory().value, entriesBefore);
        EXPECT_EQ(run.memory.openHandles(), 0u);
        EXPECT_EQ(run.memory.locked(), row.writeRefusal == 0);
    }
}

// A check that would stop a run stops the dry run in the same way, with the same error line and
// exit status, and it waits for no key.
TEST(RunDriver, DryRunStopsWhereARunWouldStop) {
    const FixtureData data = loadFixtureData("worked_example");
    DirectoryFiles quoted = data.before;
    std::string& players = quoted.at("player.bgn");
    players.insert(players.find("\r\n") + 2, "\"QUOTED\" NAME, 0, 0, 0, 1500, N\r\n");
    DirectoryFiles noIndex = data.before;
    noIndex.erase("drim.idx");
    struct Row {
        const char* label;
        DirectoryFiles files;
        int lockRefusal;
        int exitStatus;
        std::string message;
    };
    const Row rows[] = {
        {"a player line that would not be rewritten", quoted, 0, 1,
         "player.bgn line 2 would not be rewritten as read"},
        {"no game index", noIndex, 0, 1, "File not found"},
        {"another run holds the directory", data.before, EWOULDBLOCK, 75, "Permission denied"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // The line on standard error (or the journal) of each, run and dry run.
        std::vector<std::string> reports;
        for (const RunMode mode : {RunMode::Maintenance, RunMode::DryRun}) {
            DriverRun run(row.files);
            // The dry run on the terminal: it still waits for no key.
            run.terminal.outputTerminal = mode == RunMode::DryRun;
            run.memory.refuseLock(row.lockRefusal);
            EXPECT_EQ(run.run(mode), row.exitStatus);
            EXPECT_EQ(errorMessage(run.terminal.output), row.message) << run.terminal.output;
            DirectoryFiles after = run.memory.files();
            after.erase(std::string(kLockFile));
            EXPECT_TRUE(after == row.files);
            if (mode == RunMode::DryRun) {
                EXPECT_EQ(run.terminal.freshKeyWaits, 0);
            }
            reports.push_back(run.terminal.errorOutput);
        }
        ASSERT_EQ(reports.size(), 2u);
        EXPECT_TRUE(reports[0].starts_with("reriduru: /srv/league")) << reports[0];
        EXPECT_EQ(reports[1], reports[0]);
    }
}

// Beside a journal the dry run checks it against the files as the next run will, says what that
// run does with it first, and previews nothing further; a journal that the next run would refuse
// stops the dry run with the same error line. Nothing is changed.
TEST(RunDriver, DryRunBesideAJournalTellsTheNextRunsFirstStep) {
    const FixtureData data = loadFixtureData("worked_example");
    DirectoryFiles reserved = data.before;
    reserved["RERIDURU.JNL"] = "";
    DirectoryFiles mismatched = interruptedAfterThePlayerSwap(data);
    mismatched["DRIM.IBU"] = data.previous.gameIndex;
    struct Row {
        const char* label;
        DirectoryFiles files;
        int exitStatus;
        std::string output;  // the last line, or the error line's message
    };
    const Row rows[] = {
        {"a rotation to complete", interruptedAfterThePlayerSwap(data), 0,
         "Dry run: the next run completes RERIDURU.JNL's BackUp first. Nothing written.\r\n"},
        {"a rotation the game wrote over", interruptedAndTheGameWroteSince(data), 0,
         "Dry run: the next run drops the BackUp of RERIDURU.JNL first. Nothing written.\r\n"},
        {"a journal that never began", reserved, 0,
         "Dry run: the next run removes an unfinished RERIDURU.JNL first. Nothing written.\r\n"},
        {"a journal its files do not match", mismatched, 1, "RERIDURU.JNL does not match DRIM.IBU"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        DriverRun run(row.files);
        run.terminal.outputTerminal = false;

        EXPECT_EQ(run.run(RunMode::DryRun), row.exitStatus);

        if (row.exitStatus == 0) {
            EXPECT_EQ(run.terminal.output, row.output);
        } else {
            EXPECT_EQ(errorMessage(run.terminal.output), row.output) << run.terminal.output;
        }
        EXPECT_TRUE(run.memory.files() == withLockFile(row.files));
    }
}

// The rotation was interrupted before its first rename and the game has since recorded a move:
// the window says in one line that the interrupted rotation was dropped, and the run does its
// whole job over the files as the game left them.
TEST(RunDriver, ARotationTheGameWroteOverIsDroppedAndShownInTheWindow) {
    const FixtureData data = loadFixtureData("worked_example");
    DriverRun run(interruptedAndTheGameWroteSince(data));

    EXPECT_EQ(run.run(), 0);

    DirectoryFiles expected = data.after;
    expected["drim.idx"] = withAMoveRecorded(data.next.gameIndex);
    expected["DRIM.BKU"] = withAMoveRecorded(data.previous.gameIndex);
    EXPECT_EQ(leagueFiles(run.memory.files()), expected) << describeFiles(run.memory.files(), data);
    const ShownScreen screen(run.terminal.output);
    EXPECT_EQ(screen.rowText(4), kJournalDroppedLine);
    EXPECT_EQ(screen.colours(4, 1), kLightRedOnBlack);
    EXPECT_TRUE(screen.rowText(5).starts_with("  1 ")) << screen.rowText(5);
    EXPECT_EQ(occurrences(run.terminal.output, "Credited with one LOSS"), 1u);
}

// A disk without a block for the journal stops the run with "Disk full" before it creates the
// new files; the next run, with space again, removes what is left of the reservation and does
// the job.
TEST(RunDriver, AFullDiskStopsTheRunBeforeTheNewFiles) {
    const FixtureData data = loadFixtureData("worked_example");
    DriverRun run(data.before);
    run.terminal.outputTerminal = false;
    run.faulty.shortenWrites("", 0);

    EXPECT_EQ(run.run(), 1);

    EXPECT_EQ(errorMessage(run.terminal.output), "Disk full") << run.terminal.output;
    DirectoryFiles expected = withLockFile(data.before);
    expected["RERIDURU.JNL"] = "";
    EXPECT_EQ(leagueFiles(run.memory.files()), expected) << describeFiles(run.memory.files(), data);
    EXPECT_EQ(run.terminal.output.find("Updating Player File"), std::string::npos);

    DriverRun next(run.memory.files());
    next.terminal.outputTerminal = false;
    EXPECT_EQ(next.run(), 0);
    EXPECT_NE(next.terminal.output.find(kUnfinishedJournalRemovedLine), std::string::npos);
    EXPECT_EQ(leagueFiles(next.memory.files()), withLockFile(data.after))
        << describeFiles(next.memory.files(), data);
}

// A write of the new player file fails, and closing it at the stop fails as well: the screen
// shows both error lines, and standard error gets both reports, in the same order.
TEST(RunDriver, WhenClosingTheOpenFileFailsTooBothFailuresAreReported) {
    const FixtureData data = loadFixtureData("worked_example");
    DriverRun run(data.before);
    run.terminal.outputTerminal = false;
    run.faulty.failOperation(FsOperation::WriteAt, "PLAYER.BBU", ENOSPC);
    run.faulty.failOperation(FsOperation::Close, "PLAYER.BBU", EIO);

    EXPECT_EQ(run.run(), 1);

    const std::string& output = run.terminal.output;
    const std::size_t first = output.find("Disk full in module ");
    const std::size_t second = output.find("Path/File access error in module ");
    ASSERT_NE(first, std::string::npos) << output;
    ASSERT_NE(second, std::string::npos) << output;
    EXPECT_LT(first, second);
    EXPECT_EQ(run.terminal.errorOutput,
              "reriduru: " + run.memory.directoryPath() +
                  "/PLAYER.BBU: No space left on device (Disk full)\n"
                  "reriduru: " +
                  run.memory.directoryPath() +
                  "/PLAYER.BBU: Input/output error (Path/File access error)\n");
}

}  // namespace
}  // namespace reriduru
