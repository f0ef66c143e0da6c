/*
 * Drives the console against a fake terminal and checks the result from three sides: the model
 * read through ConsoleProbe, the exact bytes the fake collected, and the picture a terminal
 * emulator shows once it is fed those bytes. The fixture's tests share one fake, one step log and
 * a console built on first use, while table tests build a fresh set for each row. Two scripts, one
 * for the transcript and one for the drawn screen, are replayed under different terminal set-ups.
 * Since the console reads the terminal's form in its constructor, the fake has to be configured
 * before the console exists.
 */
#include "console/console.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "console/pc_charset.h"
#include "fakes/fake_terminal.h"
#include "harness/console_probe.h"
#include "harness/screen.h"

namespace reriduru {
namespace {

// The 80 characters of row r of the model.
std::string rowText(const ScreenModel& model, int r) {
    // Rows and columns count from 1, as in model.at(). The result holds the model's own bytes, not
    // the glyphs a terminal shows for them, and is 80 long even for a blank row, so comparisons go
    // through padded().
    std::string text;
    for (int c = 1; c <= kScreenColumns; ++c) text += model.at(r, c).character;
    return text;
}

using std::chrono::milliseconds;

// Counts the steps and notes how much output had reached the terminal at each of them.
class StepLog final : public StepBoundary {
  public:
    explicit StepLog(FakeTerminal& terminal) : terminal_(terminal) {}
    // Records the size of standard output at the moment the step ends. If the console wrote
    // anything after stepDone(), the recorded size would be smaller than the one seen when the
    // operation returns.
    void stepDone() override { outputAtStep.push_back(terminal_.output.size()); }
    std::vector<std::size_t> outputAtStep;

  private:
    FakeTerminal& terminal_;
};

class ConsoleTest : public ::testing::Test {
  protected:
    // Builds the console on the first call. Its constructor fixes drawsScreen_, steersScreen_ and
    // rings_ from the terminal's state, so a test that wants a redirected or smaller terminal must
    // change the fake before it first calls console() or screen().
    Console& console() {
        if (!console_) console_ = std::make_unique<Console>(terminal, steps);
        return *console_;
    }
    const ScreenModel& screen() { return ConsoleProbe::screen(console()); }
    // Writes a mark at the start of every row, on the whole screen.
    void markEveryRow() {
        // With a narrower window moveCursor() would clamp the outer rows into it and the marks
        // would overwrite each other. Each mark is at most six characters and no line break
        // follows, so nothing scrolls; the cursor ends in row 25, column 7.
        console().resetTextWindow();
        for (int row = 1; row <= kScreenRows; ++row) {
            console().moveCursor(row, 1);
            console().printText("row " + std::to_string(row));
        }
    }
    static std::string padded(std::string_view text) {
        std::string row(text);
        // Fills up with blanks to the 80 columns that rowText() returns. A longer text would be
        // cut to 80.
        row.resize(kScreenColumns, ' ');
        return row;
    }

    // Declared before the step log and the console, which both hold references into it: members
    // are destroyed in reverse order, so the console goes first and the terminal last.
    FakeTerminal terminal;
    StepLog steps{terminal};

  private:
    std::unique_ptr<Console> console_;
};

// The room left is 80 - column + 1. In column 71 that is 10, so 10 characters stay and leave the
// cursor in column 81, while 11 go to row 6 and end in column 12. In column 1 no break comes
// first, however long the item is: 100 characters fill row 5 and put 20 in row 6. In column 81 the
// room is 0, which one character exceeds and an empty item does not.
TEST_F(ConsoleTest, FitRuleBreaksBeforeAnItemThatDoesNotFitTheRestOfTheRow) {
    struct Row {
        const char* name;
        int startColumn;  // 81: after a text that filled the row
        int length;
        int firstRow;  // where the item's first character lands
        int firstColumn;
        int endRow;  // the cursor afterwards
        int endColumn;
    };
    const Row rows[] = {
        {"fits exactly", 71, 10, 5, 71, 5, 81},
        {"one too long", 71, 11, 6, 1, 6, 12},
        {"full row from column 1", 1, 80, 5, 1, 5, 81},
        {"longer than a row from column 1 wraps", 1, 100, 5, 1, 6, 21},
        {"longer than a row elsewhere starts on a fresh row", 40, 100, 6, 1, 7, 21},
        {"after a full row", 81, 1, 6, 1, 6, 2},
        {"empty item after a full row", 81, 0, 5, 81, 5, 81},
        {"empty item", 50, 0, 5, 50, 5, 50},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeTerminal freshTerminal;
        StepLog log(freshTerminal);
        Console freshConsole(freshTerminal, log);
        freshConsole.clearScreen();
        // moveCursor() clamps the column to 80, so column 81 can be reached only by writing up to
        // the row's end. Those rows of the table start in column 1 and print 80 characters first.
        freshConsole.moveCursor(5, row.startColumn == 81 ? 1 : row.startColumn);
        if (row.startColumn == 81) freshConsole.printText(std::string(80, 'a'));
        freshConsole.printText(std::string(static_cast<std::size_t>(row.length), 'x'));
        const ScreenModel& model = ConsoleProbe::screen(freshConsole);
        EXPECT_EQ(model.row, row.endRow);
        EXPECT_EQ(model.column, row.endColumn);
        // An empty item writes no cell, so there is no 'x' to look for.
        if (row.length > 0) {
            EXPECT_EQ(model.at(row.firstRow, row.firstColumn).character, 'x');
        }
        // The start in column 81 is left out because there row 5 is full of 'a'.
        if (row.firstRow == 6 && row.startColumn != 81) {
            // The end of the row the item did not fit on stays unwritten.
            EXPECT_EQ(rowText(model, 5), std::string(80, ' '));
        }
    }
}

// The 80th character leaves the cursor waiting in column 81 instead of moving it to the next row.
// The line break then makes the one move to row 2; had the full row already wrapped, the break
// would have left row 2 empty.
TEST_F(ConsoleTest, LineOfExactlyEightyCharactersThenLineBreakLeavesNoEmptyRow) {
    console().clearScreen();
    console().printText(std::string(80, 'a'));
    EXPECT_EQ(screen().row, 1);
    EXPECT_EQ(screen().column, 81);
    console().lineBreak();
    console().printText("next");
    EXPECT_EQ(rowText(screen(), 2), padded("next"));
    EXPECT_EQ(screen().row, 2);
    EXPECT_EQ(screen().column, 5);
}

// The 85 characters start in column 1, so they are not moved to a fresh row: 80 fill row 1 and 5
// go to row 2, which puts the 'g' in column 6. setForeground() keeps the blue background. Wrapping
// onto a row without scrolling does not refill it, so column 7 still has the colours of the
// clearing.
TEST_F(ConsoleTest, WritesInTheCurrentColoursAndWrapsLongTexts) {
    console().clearScreen();
    console().setColours(kYellow, kBlue);
    console().printText(std::string(85, 'y'));
    console().setForeground(kLightGreen);
    console().printText("g");
    EXPECT_EQ(screen().at(1, 80), (Cell{'y', kYellow, kBlue}));
    EXPECT_EQ(screen().at(2, 5), (Cell{'y', kYellow, kBlue}));
    EXPECT_EQ(screen().at(2, 6), (Cell{'g', kLightGreen, kBlue}));
    EXPECT_EQ(screen().at(2, 7), (Cell{' ', kLightGrey, kBlack}));  // cleared before
}

// A line break on the window's bottom row copies rows 5 to 20 onto rows 4 to 19 and fills row 20
// with blanks in the current colours. Rows outside 4 to 20 must keep their marks.
TEST_F(ConsoleTest, ScrollingMovesOnlyTheRowsOfTheTextWindow) {
    console().clearScreen();
    markEveryRow();
    console().setTextWindow(4, 20);
    EXPECT_EQ(screen().row, 4);
    EXPECT_EQ(screen().column, 1);
    EXPECT_EQ(rowText(screen(), 4), padded("row 4"));  // cells are not changed
    console().setColours(kBrightWhite, kBlue);
    console().moveCursor(20, 1);
    // Overwrites the first four characters of "row 20", which makes "last20"; the scroll then
    // carries that text to row 19.
    console().printText("last");
    console().lineBreak();

    for (int row : {1, 2, 3, 21, 22, 23, 24, 25}) {
        SCOPED_TRACE(row);
        EXPECT_EQ(rowText(screen(), row), padded("row " + std::to_string(row)));
    }
    for (int row = 4; row <= 18; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(rowText(screen(), row), padded("row " + std::to_string(row + 1)));
    }
    EXPECT_EQ(rowText(screen(), 19), padded("last20"));
    EXPECT_EQ(rowText(screen(), 20), padded(""));
    EXPECT_EQ(screen().at(20, 1), (Cell{' ', kBrightWhite, kBlue}));
    EXPECT_EQ(screen().row, 20);
    EXPECT_EQ(screen().column, 1);
}

// The break here comes from putCharacter() and not from lineBreak(). The first 80 characters fill
// row 20, the 81st finds column 81 and scrolls the window, so the full row moves to 19 and the
// last 10 characters land in the emptied row 20.
TEST_F(ConsoleTest, WrappingOnTheWindowsBottomRowScrollsTheWindow) {
    console().clearScreen();
    markEveryRow();
    console().setTextWindow(4, 20);
    console().moveCursor(20, 1);
    console().printText(std::string(90, 'w'));
    EXPECT_EQ(rowText(screen(), 19), std::string(80, 'w'));
    EXPECT_EQ(rowText(screen(), 20), padded(std::string(10, 'w')));
    EXPECT_EQ(rowText(screen(), 21), padded("row 21"));
    EXPECT_EQ(rowText(screen(), 3), padded("row 3"));
}

// clearScreen() blanks the window's rows and, besides them, row 25, which lies outside the window
// here. Rows 1 to 3 and 21 to 24 keep their text.
TEST_F(ConsoleTest, ClearScreenBlanksTheWindowAndTheLastRow) {
    console().clearScreen();
    markEveryRow();
    console().setTextWindow(4, 20);
    console().setColours(kYellow, kCyan);
    console().clearScreen();
    for (int row = 1; row <= kScreenRows; ++row) {
        SCOPED_TRACE(row);
        const bool cleared = (row >= 4 && row <= 20) || row == 25;
        EXPECT_EQ(rowText(screen(), row), padded(cleared ? "" : "row " + std::to_string(row)));
        if (cleared) {
            // The marks end well before column 80, so the colours there show that the row was
            // refilled over its whole width and not just where it had text.
            EXPECT_EQ(screen().at(row, 80), (Cell{' ', kYellow, kCyan}));
        }
    }
    EXPECT_EQ(screen().row, 4);
    EXPECT_EQ(screen().column, 1);
}

// Had the window stayed at 4 to 20, a line break from row 20 would have scrolled it. The reset
// puts the cursor in row 1 as well as widening the window, so the break is a plain move to row 2
// and no cell changes.
TEST_F(ConsoleTest, ResetTextWindowThenLineBreakGoesToRowTwoWithoutScrolling) {
    console().clearScreen();
    markEveryRow();
    console().setTextWindow(4, 20);
    console().moveCursor(20, 30);
    console().resetTextWindow();
    EXPECT_EQ(screen().windowTop, 1);
    EXPECT_EQ(screen().windowBottom, 25);
    EXPECT_EQ(screen().row, 1);
    EXPECT_EQ(screen().column, 1);
    console().lineBreak();
    EXPECT_EQ(screen().row, 2);
    EXPECT_EQ(rowText(screen(), 1), padded("row 1"));
    EXPECT_EQ(rowText(screen(), 2), padded("row 2"));
}

TEST_F(ConsoleTest, NumberFormsAreSingleItems) {
    struct NumberRow {
        float value;
        std::string_view shown;
    };
    // A number is shown with up to seven digits: 1234567 stays whole, while 10000001 needs eight,
    // is rounded and takes the exponent form. A value that is not negative has a blank where the
    // minus sign would be, and each form ends in one blank.
    const NumberRow numbers[] = {
        {0.0F, " 0 "},
        {46.0F, " 46 "},
        {-3.0F, "-3 "},
        {0.5F, " .5 "},
        {12.0F, " 12 "},
        {-5.0F, "-5 "},
        {1234567.0F, " 1234567 "},
        {10000001.0F, " 1E+07 "},
        {1e-8F, " 1E-08 "},
    };
    for (const NumberRow& number : numbers) {
        SCOPED_TRACE(number.shown);
        FakeTerminal freshTerminal;
        NoStepBoundary none;
        Console freshConsole(freshTerminal, none);
        freshConsole.clearScreen();
        freshConsole.printNumber(number.value);
        EXPECT_EQ(rowText(ConsoleProbe::screen(freshConsole), 1), padded(number.shown));
    }
    struct GameRow {
        int number;
        std::string_view shown;
    };
    // printGameNumber() pads on the left to three characters and adds a blank: 7 has one digit, so
    // two blanks come before it, and 42 gets one. Unlike printNumber(), it sets no place aside for
    // a sign.
    const GameRow games[] = {{1, "  1 "}, {7, "  7 "}, {42, " 42 "}, {99, " 99 "}};
    for (const GameRow& game : games) {
        SCOPED_TRACE(game.shown);
        FakeTerminal freshTerminal;
        NoStepBoundary none;
        Console freshConsole(freshTerminal, none);
        freshConsole.clearScreen();
        freshConsole.printGameNumber(game.number);
        EXPECT_EQ(rowText(ConsoleProbe::screen(freshConsole), 1), padded(game.shown));
    }

    // A number is kept whole: " 46 " does not fit the three columns left.
    console().clearScreen();
    // The closing blank belongs to the item and counts in the fit rule. Without it " 46" would
    // take exactly the three columns from 78 to 80 and stay in row 1.
    console().moveCursor(1, 78);
    console().printNumber(46.0F);
    EXPECT_EQ(rowText(screen(), 1), padded(""));
    EXPECT_EQ(rowText(screen(), 2), padded(" 46 "));
}

// Every operation hands its output over in one write, and only then marks its step.
TEST_F(ConsoleTest, EachOperationWritesOnceThenEndsItsStep) {
    struct Operation {
        const char* name;
        std::function<void(Console&)> run;
    };
    // The operations run in this order on one console, so each starts from what the earlier ones
    // left. The long text wraps over several rows and must still go out in one write, since the
    // renderer gathers its bytes until sendOutput() takes them.
    const Operation operations[] = {
        {"startKeyWatch", [](Console& c) { c.startKeyWatch(); }},
        {"clearScreen", [](Console& c) { c.clearScreen(); }},
        {"moveCursor", [](Console& c) { c.moveCursor(2, 16); }},
        {"setColours", [](Console& c) { c.setColours(kYellow, kBlue); }},
        {"setForeground", [](Console& c) { c.setForeground(kLightRed); }},
        {"printText", [](Console& c) { c.printText(std::string(200, 'z')); }},
        {"printNumber", [](Console& c) { c.printNumber(12.0F); }},
        {"printGameNumber", [](Console& c) { c.printGameNumber(7); }},
        {"setTextWindow", [](Console& c) { c.setTextWindow(4, 20); }},
        {"lineBreak", [](Console& c) { c.lineBreak(); }},
        {"pause", [](Console& c) { c.pause(1); }},
        {"beep", [](Console& c) { c.beep(888, 1); }},
        {"armAbortKey", [](Console& c) { c.armAbortKey(); }},
        {"resetTextWindow", [](Console& c) { c.resetTextWindow(); }},
    };
    for (const Operation& operation : operations) {
        SCOPED_TRACE(operation.name);
        const int writesBefore = terminal.writeCount;
        const std::size_t stepsBefore = steps.outputAtStep.size();
        operation.run(console());
        // At most one and not exactly one: moves and colour changes on a drawn screen send nothing
        // until some text or a wait needs them.
        EXPECT_LE(terminal.writeCount - writesBefore, 1);
        // Asserted, so that back() below is not called on an empty list and does not read the
        // entry of an earlier operation.
        ASSERT_EQ(steps.outputAtStep.size(), stepsBefore + 1);
        EXPECT_EQ(steps.outputAtStep.back(), terminal.output.size());
    }
    const std::size_t stepsBefore = steps.outputAtStep.size();
    // The error stop's lines end in sendOutput() and not in finishStep(), so they must not add a
    // step.
    console().writeStopLineEnd();
    console().writeStopText("Disk full");
    EXPECT_EQ(steps.outputAtStep.size(), stepsBefore);
}

// The ticks are n x 18 plus n / 5 rounded. For 1 second that is 18 + (2 + 5) / 10 = 18, for 6
// seconds 108 + (12 + 5) / 10 = 109. A run of 1193182 ticks cancels the timer's frequency and
// lasts exactly 65536 seconds, which also shows that a long run does not overflow.
TEST_F(ConsoleTest, PausesLastTheirPcClockTicks) {
    EXPECT_EQ(pauseTicks(1), 18);
    EXPECT_EQ(pauseTicks(6), 109);
    EXPECT_EQ(ticksDuration(1'193'182), std::chrono::seconds(65'536));
    using Milliseconds = std::chrono::duration<double, std::milli>;
    EXPECT_NEAR(Milliseconds(ticksDuration(18)).count(), 988.657, 0.001);
    EXPECT_NEAR(Milliseconds(ticksDuration(109)).count(), 5986.869, 0.001);

    console().startKeyWatch();
    console().pause(1);
    console().pause(6);
    ASSERT_EQ(terminal.waits.size(), 2U);
    EXPECT_EQ(terminal.waits[0].ended - terminal.waits[0].began, ticksDuration(18));
    EXPECT_EQ(terminal.waits[1].ended - terminal.waits[1].began, ticksDuration(109));
    // Each wait is rounded to whole nanoseconds by itself. For 18 and 109 ticks the two roundings
    // add up to that of 127 ticks; other lengths could differ by a nanosecond, so take care when
    // changing the pauses here.
    EXPECT_EQ(terminal.elapsed(), ticksDuration(127));
}

// A key pressed before the pause, or just as it begins, must not shorten it, so the first pause
// runs its full 18 ticks of about 989 ms.
TEST_F(ConsoleTest, OnlyAKeyPressedDuringThePauseEndsIt) {
    console().startKeyWatch();
    terminal.scheduleKey(milliseconds(0));  // as the pause begins: counts as before it
    terminal.pressKey();
    console().pause(1);
    EXPECT_FALSE(terminal.waits.back().endedByKey);
    EXPECT_EQ(terminal.elapsed(), ticksDuration(18));

    // Key times count from the start of the fake's clock and not from the call. The first pause
    // has used up 18 ticks, so this key comes 500 ms into the second one.
    terminal.scheduleKey(ticksDuration(18) + milliseconds(500));
    console().pause(1);
    EXPECT_TRUE(terminal.waits.back().endedByKey);
    EXPECT_EQ(terminal.elapsed(), ticksDuration(18) + milliseconds(500));
}

// A press before the arming is dropped and not kept for later. Two presses with no take between
// them leave one record, taking it clears it, and a key other than F2 leaves none.
TEST_F(ConsoleTest, AbortKeyIsRecordedOnceAndOnlyWhenArmed) {
    console().startKeyWatch();
    terminal.pressKey(KeyPress::kF2);  // before the arming
    console().armAbortKey();
    EXPECT_FALSE(terminal.takeAbortPress());

    terminal.pressKey(KeyPress::kF2);
    terminal.pressKey(KeyPress::kF2);
    EXPECT_TRUE(terminal.takeAbortPress());
    EXPECT_FALSE(terminal.takeAbortPress());

    terminal.pressKey(KeyPress::kOther);
    EXPECT_FALSE(terminal.takeAbortPress());
}

// The press that ends a pause is on record by the time the pause's step ends.
TEST(ConsolePause, AbortKeyThatEndsAPauseIsRecordedAtItsStep) {
    class TakingBoundary final : public StepBoundary {
      public:
        FakeTerminal* terminal = nullptr;
        std::vector<bool> taken;
        // Takes the press within the step itself, so a press recorded only after stepDone() would
        // show up one entry too late.
        void stepDone() override { taken.push_back(terminal->takeAbortPress()); }
    };
    FakeTerminal terminal;
    TakingBoundary boundary;
    boundary.terminal = &terminal;
    Console console(terminal, boundary);
    console.startKeyWatch();
    console.armAbortKey();
    terminal.scheduleKey(milliseconds(300), KeyPress::kF2);
    terminal.scheduleKey(milliseconds(400), KeyPress::kF2);
    console.pause(6);
    console.pause(6);
    console.pause(1);
    // One entry for each step: the key watch and the arming find nothing, the first pause ends at
    // 300 ms with a press, and the second at 400 ms with the next one, which counts anew because
    // the first was taken. The last pause meets no key and runs its full 18 ticks, which gives the
    // elapsed time below.
    EXPECT_EQ(boundary.taken, (std::vector<bool>{false, false, true, true, false}));
    EXPECT_EQ(terminal.elapsed(), milliseconds(400) + ticksDuration(18));
}

// One terminal is enough for the keys to arrive, either standard input or the controlling
// terminal.
TEST_F(ConsoleTest, KeysComeFromTheControllingTerminalWhenStandardInputIsNotOne) {
    const struct {
        const char* name;
        bool inputTerminal;
        bool controllingTerminal;
        bool keysReach;
    } rows[] = {
        {"standard input redirected, controlling terminal", false, true, true},
        {"standard input a terminal, no controlling terminal", true, false, true},
        {"no terminal at all", false, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FakeTerminal fake;
        fake.inputTerminal = row.inputTerminal;
        fake.controllingTerminal = row.controllingTerminal;
        NoStepBoundary none;
        Console c(fake, none);
        c.startKeyWatch();
        c.armAbortKey();
        fake.scheduleKey(milliseconds(100), KeyPress::kF2);
        c.pause(1);
        // Where a key can arrive, F2 ends the pause after 100 ms and is recorded. Without a
        // terminal the pause still lasts its 18 ticks, so the program keeps its pace, and nothing
        // is recorded.
        EXPECT_EQ(fake.elapsed(), row.keysReach ? milliseconds(100) : ticksDuration(18));
        EXPECT_EQ(fake.takeAbortPress(), row.keysReach);
    }
}

TEST(ConsoleBeep, RingsOnWhateverTerminalThereIsAndNeverInTheTranscript) {
    const struct {
        const char* name;
        bool outputTerminal;
        bool controllingTerminal;
        ScreenForm form;
        // What standard output receives, and below it what goes to the controlling terminal when
        // standard output is redirected. With standard output on a terminal the bell, though it
        // comes from the renderer and not from the text, arrives there too, after the text of the
        // earlier step.
        std::string_view output;
        std::string_view screenOutput;
    } rows[] = {
        {"the screen", true, true, ScreenForm::kFull, "ab\a", ""},
        {"a terminal of plain lines", true, true, ScreenForm::kLines, "ab\a", ""},
        {"redirected, controlling terminal", false, true, ScreenForm::kFull, "ab", "\a"},
        {"redirected, plain controlling terminal", false, true, ScreenForm::kLines, "ab", "\a"},
        {"redirected, no terminal", false, false, ScreenForm::kFull, "ab", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FakeTerminal fake;
        fake.outputTerminal = row.outputTerminal;
        fake.controllingTerminal = row.controllingTerminal;
        fake.form = row.form;
        NoStepBoundary none;
        Console c(fake, none);
        c.moveCursor(1, 1);
        fake.output.clear();
        fake.screenOutput.clear();
        c.printText("ab");
        c.beep(888, 1);
        // Only the text and the bell: where the screen is drawn, no positioning between them.
        std::string output = fake.output;
        if (row.form == ScreenForm::kFull && row.outputTerminal)
            output.erase(0, output.find('a'));  // the colours first set
        EXPECT_EQ(output, row.output);
        EXPECT_EQ(fake.screenOutput, row.screenOutput);
        // beep() does not use its tick count and never waits; the run goes on at once.
        EXPECT_TRUE(fake.waits.empty());
    }
}

// The calls of a transcript test, with the bell among them.
void showTranscriptSample(Console& c) {
    // The clearing, the moves, the colours and the window leave no trace in the transcript, whose
    // columns follow from the text alone.
    c.clearScreen();
    c.moveCursor(1, 1);
    c.setColours(kYellow, kBlue);
    c.printText("  ...BANNER...   ");
    c.lineBreak();
    c.setColours(kYellow, kBlack);
    c.moveCursor(2, 16);
    c.printText("Analyzing Game Files. ");  // positioning does not reach the transcript
    // The text before it is 22 characters long, and 22 + 58 = 80. The item fits exactly, and the
    // line break that follows does not add an empty line.
    c.printText(std::string(58, 'a'));      // ends exactly in column 80
    c.lineBreak();                          // so only one line end
    c.setTextWindow(4, 20);
    c.printGameNumber(7);
    // "  7 " takes four columns, and 4 + 77 = 81 is one too many. The break puts the text on a
    // line of its own and leaves columns 78 to 80 for the next item.
    c.printText(std::string(77, 'b'));  // does not fit: a line end first
    c.printNumber(46.0F);               // three columns left: a line end first
    c.beep(888, 1);
    c.printText(std::string(90, 'c'));  // longer than a line: never wrapped inside
    c.printText("d");
    c.lineBreak();
    c.resetTextWindow();
    // The line of "d" has already been ended, so this line end shows as an empty line before the
    // stop's text.
    c.writeStopLineEnd();
    c.writeStopText("Disk full");
    c.writeStopLineEnd();
}

std::string transcriptSample(std::string_view bell) {
    // The bell stands after " 46 " because beep() follows that number. It comes from the renderer
    // and not from the transcript, so it takes up no column, and the rest of the text is the same
    // with or without it.
    return "  ...BANNER...   \r\n"
           "Analyzing Game Files. " +
           std::string(58, 'a') +
           "\r\n"
           "  7 \r\n" +
           std::string(77, 'b') + "\r\n 46 " + std::string(bell) + "\r\n" + std::string(90, 'c') +
           "\r\nd\r\n\r\nDisk full\r\n";
}

TEST_F(ConsoleTest, TranscriptIsPlainLinesWithTheFitRuleOnItsOwnColumns) {
    terminal.outputTerminal = false;
    terminal.controllingTerminal = false;
    Console& c = console();
    showTranscriptSample(c);
    EXPECT_EQ(terminal.output, transcriptSample(""));
    // The screen itself shows no text, but positions and colours act on it.
    EXPECT_EQ(rowText(screen(), 1), padded(""));
    // Text does not move the model's cursor while it goes to the transcript, so the cursor is
    // still where the last moveCursor() put it.
    EXPECT_EQ(screen().row, 2);
    EXPECT_EQ(screen().column, 16);
    EXPECT_EQ(screen().windowTop, 1);
    // Without a drawn screen both window calls leave the model alone, so this is the window the
    // model starts with. A reset that took effect would have made it 25.
    EXPECT_EQ(screen().windowBottom, 24);
}

// A file gets control codes as a caret and a letter, except the tab, and the byte 0x82 unchanged.
// A terminal gets the glyph of each byte in its own charset, with '?' where Latin-1 has none and
// an 'o' for the bullet. Either way the ESC in the data does not arrive as an ESC, so "[2J" clears
// nothing.
TEST(ConsoleTranscript, DataBytesReachAFileAsTheyAreAndATerminalAsGlyphs) {
    using namespace std::string_literals;
    const struct {
        const char* name;
        bool outputTerminal;
        std::string charset;
        std::string_view shown;
    } rows[] = {
        {"to a file, its control codes in caret form", false, "UTF-8",
         "A^[[2J^A\x82"
         "B^[]0;x^G\t^?^J^M^@"},
        {"to a terminal of plain lines", true, "UTF-8", "A←[2J☺éB←]0;x•○⌂◙♪ "},
        {"to such a terminal in Latin-1", true, "ISO-8859-1",
         "A?[2J?\xE9"
         "B?]0;xo???? "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FakeTerminal fake;
        fake.outputTerminal = row.outputTerminal;
        fake.form = ScreenForm::kLines;
        fake.charset = row.charset;
        NoStepBoundary none;
        Console c(fake, none);
        // The literal is split after \x82 because a hex escape would take the following 'B' as
        // another digit. The s suffix keeps the closing zero byte, which a plain character pointer
        // would lose as its terminator.
        c.printText(
            "A\x1b[2J\x01\x82"
            "B\x1b]0;x\x07\t\x7f\n\r\0"s);
        // Columns are counted in the data's bytes: "C" still fits in column 80.
        c.writeStopText(std::string(60, 'x'));
        // The data has 7 + 12 = 19 bytes, and 60 more make 79, so "C" takes column 80 and "D"
        // breaks the line. The caret forms are longer than the bytes they stand for, but the count
        // does not follow them.
        c.printText("C");
        c.printText("D");
        EXPECT_EQ(fake.output, std::string(row.shown) + std::string(60, 'x') + "C\r\nD");
    }
}

TEST(ConsoleTranscript, ATerminalOfPlainLinesGetsTheTranscriptWithItsBell) {
    FakeTerminal fake;
    fake.form = ScreenForm::kLines;  // standard output a terminal too small, or a dumb one
    NoStepBoundary none;
    Console c(fake, none);
    showTranscriptSample(c);
    // With plain lines neither drawsScreen_ nor steersScreen_ is set, so clearing, moves and
    // colours send nothing. The renderer adds the bell alone, and it goes to standard output.
    EXPECT_EQ(fake.output, transcriptSample("\a"));
    EXPECT_EQ(fake.screenOutput, "");
    EXPECT_FALSE(ConsoleProbe::drawsScreen(c));
}

// What the renderer sends, fed into a terminal emulator, must show the model.
// What the terminal emulator shows of the bytes written, as a terminal whose output processing
// makes each LF into CR LF when `lineFeedsReturn` (as a pseudo-terminal with ONLCR does).
void feedAsTerminalWould(harness::Screen& emulated, std::string_view bytes, bool lineFeedsReturn) {
    if (!lineFeedsReturn) {
        emulated.feed(bytes);
        return;
    }
    std::string onWire;
    for (const char byte : bytes) {
        // A line feed that already follows a carriage return gets a second one, which does no
        // harm: the cursor is in column 1 already.
        if (byte == '\n') onWire += '\r';
        onWire += byte;
    }
    emulated.feed(onWire);
}

// An ASSERT leaves just this function, so a wrong picture is reported at its first wrong cell and
// not up to 2000 times, and the caller goes on.
void expectShowsCells(const harness::ScreenImage& emulated, const ScreenModel& model) {
    for (int row = 1; row <= emulated.rows; ++row) {
        for (int column = 1; column <= emulated.columns; ++column) {
            const harness::ScreenCell& shown = emulated.cell(row, column);
            // On a terminal larger than 25 x 80 nothing may be drawn beyond the console's own
            // area.
            if (row > kScreenRows || column > kScreenColumns) {
                ASSERT_EQ(shown.text, " ") << "outside the screen at " << row << "," << column;
                continue;
            }
            const Cell& cell = model.at(row, column);
            const auto where = [&] {
                return ::testing::Message() << "at " << row << "," << column;
            };
            ASSERT_EQ(shown.text, pcGlyph(static_cast<unsigned char>(cell.character))) << where();
            ASSERT_EQ(shown.background, cell.background) << where();
            // A blank shows no foreground, so the renderer is free to leave it different. Bright
            // colours must come as colours of their own and not through the bold attribute.
            if (cell.character != ' ') {
                ASSERT_EQ(shown.foreground, cell.foreground) << where();
                ASSERT_FALSE(shown.bold) << where();
            }
        }
    }
}

void expectShowsModel(const harness::ScreenImage& emulated, const ScreenModel& model) {
    expectShowsCells(emulated, model);
    EXPECT_EQ(emulated.cursor.row, model.row);
    // The model's column 81 stands for a full row. A terminal has no such place, so its cursor is
    // expected on column 80.
    EXPECT_EQ(emulated.cursor.column,
              model.column > kScreenColumns ? kScreenColumns : model.column);
}

// A run's worth of screen work: heading, a scrolling window with wrapped lines of every
// colour and of bytes outside ASCII, a cleared window, the whole screen scrolled.
void drawSampleRun(Console& c) {
    c.startKeyWatch();
    c.clearScreen();
    c.armAbortKey();
    c.moveCursor(1, 1);
    c.setColours(kYellow, kBlue);
    c.printText("  ...RUNNING DAILY MAINTENANCE...   ");
    c.lineBreak();
    c.setColours(kYellow, kBlack);
    c.moveCursor(2, 16);
    c.printText("Analyzing Game Files. ");
    c.printNumber(12.0F);
    c.lineBreak();
    c.setTextWindow(4, 20);
    // Thirty games need more than the window's 17 rows, so it scrolls. The number leaves the
    // cursor in column 5 with 76 columns of room, and the text has 21 + 3 x slot characters: up to
    // slot 18 (75) it stays beside the number, from slot 19 (78) it starts on a fresh row, and
    // from slot 20 (81) it also wraps inside.
    for (int slot = 1; slot <= 30; ++slot) {
        c.setForeground(kBrightWhite);
        c.printGameNumber(slot);
        c.setColours(slot % 16, slot % 8);
        std::string text = "Game of \x01\x80\x9A\xE1\x7F\x1B[2J\r\n\xB0\xDB";
        text += std::string(static_cast<std::size_t>(slot * 3), static_cast<char>('A' + slot % 26));
        c.printText(text);
        c.setColours(kLightGreen, kBlack);
        if (slot % 4 == 0) c.printText(std::string(80 - 4, '-'));  // a line ending in column 80
        if (slot % 7 == 0) c.beep(888, 1);
        c.lineBreak();
        c.pause(1);
    }
    c.setColours(kLightCyan, kRed);
    c.clearScreen();
    c.printText("after the clear");
    c.setColours(kBrightWhite, kBlack);
    c.lineBreak();
    c.resetTextWindow();
    // From row 1, 24 line breaks reach row 25, so the last three of the 27 scroll the whole
    // screen.
    for (int line = 0; line < 27; ++line) {
        c.printText("whole screen line " + std::to_string(line));
        c.lineBreak();
    }
    c.moveCursor(25, 70);
    // Columns 70 to 80 hold exactly these 11 characters. The screen's last cell is written without
    // scrolling, and the cursor is left in column 81 for the final wait.
    c.printText(std::string(11, '#'));
    c.pause(6);  // as the program ends: in its last pause
}

// A terminal of 30 x 100 neither wraps after column 80 nor scrolls at row 25 by itself, while one
// of 25 x 80 can do both. The same script must give the model's picture on each, with line feeds
// that return to column 1 and with those that do not.
TEST(ConsoleRenderer, TerminalShowsTheModel) {
    for (const bool lineFeedsReturn : {false, true}) {
        for (const auto& [rows, columns] : {std::pair{25, 80}, std::pair{30, 100}}) {
            SCOPED_TRACE(::testing::Message() << rows << "x" << columns << ", LF "
                                              << (lineFeedsReturn ? "returns" : "only feeds"));
            FakeTerminal terminal;
            terminal.lineFeedsReturn = lineFeedsReturn;
            NoStepBoundary none;
            Console console(terminal, none);
            harness::Screen emulated({.rows = rows, .columns = columns});
            terminal.onWrite = [&](std::string_view bytes) {
                feedAsTerminalWould(emulated, bytes, lineFeedsReturn);
            };
            drawSampleRun(console);
            expectShowsModel(emulated.image(), ConsoleProbe::screen(console));
        }
    }
}

// Every cell is drawn by the operation that changes it; the cursor is where the model has it
// whenever the console waits.
TEST(ConsoleRenderer, ShowsTheCellsAfterEveryOperationAndTheCursorAtEveryWait) {
    for (const bool lineFeedsReturn : {false, true}) {
        SCOPED_TRACE(lineFeedsReturn ? "LF returns" : "LF only feeds");
        FakeTerminal terminal;
        terminal.lineFeedsReturn = lineFeedsReturn;
        harness::Screen emulated;
        class CheckingBoundary final : public StepBoundary {
          public:
            Console* console = nullptr;
            harness::Screen* emulated = nullptr;
            FakeTerminal* terminal = nullptr;
            int steps = 0;
            std::size_t waitsSeen = 0;
            void stepDone() override {
                // Before the first clearing the screen holds whatever was there.
                if (++steps == 1) return;
                // A new wait on record means that this step was a pause, where the cursor must
                // agree too. After other steps the terminal's cursor may lag behind the model, so
                // just the cells are compared.
                if (terminal->waits.size() != waitsSeen) {
                    waitsSeen = terminal->waits.size();
                    expectShowsModel(emulated->image(), ConsoleProbe::screen(*console));
                } else {
                    expectShowsCells(emulated->image(), ConsoleProbe::screen(*console));
                }
            }
        } checking;
        Console console(terminal, checking);
        // The boundary needs the console and the console needs the boundary, so the pointers are
        // filled in afterwards. That is early enough because the constructor marks no step; the
        // first operation would.
        checking.console = &console;
        checking.emulated = &emulated;
        checking.terminal = &terminal;
        terminal.onWrite = [&](std::string_view bytes) {
            feedAsTerminalWould(emulated, bytes, lineFeedsReturn);
        };
        drawSampleRun(console);
        // Thirty pauses in the loop and the last one. The count shows that the check with the
        // cursor really ran.
        EXPECT_EQ(checking.waitsSeen, 31u);
    }
}

// The screen's image draws the model on a terminal left in any state (other cells, colours,
// attributes, scroll region and cursor), and leaves that terminal as the renderer knows it: a
// terminal that is given only the image at some step and then every later byte ends showing the
// model, as one that was given every byte.
TEST(ConsoleRenderer, TheScreensImageDrawsTheModelAndTheOutputGoesOnFromIt) {
    for (const bool lineFeedsReturn : {false, true}) {
        SCOPED_TRACE(lineFeedsReturn ? "LF returns" : "LF only feeds");
        // The 2000 characters fill 25 x 80 cells. The sequences then leave behind a scroll region
        // of rows 5 to 10, bold and inverse characters, and the cursor in the middle of the
        // screen.
        const std::string anotherProgram =
            "\x1b[31;42m" + std::string(2000, '#') + "\x1b[5;10r\x1b[1;7m\x1b[7;33H";
        FakeTerminal terminal;
        terminal.lineFeedsReturn = lineFeedsReturn;
        std::vector<std::unique_ptr<harness::Screen>> resumed;  // each from one step's image
        class ImageBoundary final : public StepBoundary {
          public:
            Console* console = nullptr;
            FakeTerminal* terminal = nullptr;
            std::vector<std::unique_ptr<harness::Screen>>* resumed = nullptr;
            std::string anotherProgram;
            bool lineFeedsReturn = false;
            int steps = 0;
            void stepDone() override {
                // The first step comes before the first clearing, when the terminal's contents are
                // still unknown to the model.
                if (++steps == 1 || terminal->screenImage.empty()) return;
                auto screen = std::make_unique<harness::Screen>();
                feedAsTerminalWould(*screen, anotherProgram, lineFeedsReturn);
                feedAsTerminalWould(*screen, terminal->screenImage, lineFeedsReturn);
                expectShowsCells(screen->image(), ConsoleProbe::screen(*console));
                // The step's bytes were written before stepDone() and are already part of the
                // image. A terminal that joins here is fed from the next write on, so it misses
                // nothing and gets nothing twice.
                if (steps % 17 == 0) resumed->push_back(std::move(screen));
            }
        } boundary;
        Console console(terminal, boundary);
        boundary.console = &console;
        boundary.terminal = &terminal;
        boundary.resumed = &resumed;
        boundary.anotherProgram = anotherProgram;
        boundary.lineFeedsReturn = lineFeedsReturn;
        terminal.onWrite = [&](std::string_view bytes) {
            for (const auto& screen : resumed) feedAsTerminalWould(*screen, bytes, lineFeedsReturn);
        };
        drawSampleRun(console);
        // The script has 297 steps, of which each 17th leaves a terminal, 17 in all. Without this
        // bound the loop below could pass over an empty list.
        ASSERT_GT(resumed.size(), 10u);
        for (const auto& screen : resumed)
            expectShowsModel(screen->image(), ConsoleProbe::screen(console));
    }
}

TEST(ConsoleRenderer, SendsOnlyWhatChanged) {
    FakeTerminal terminal;
    NoStepBoundary none;
    Console console(terminal, none);
    console.clearScreen();
    // The colours come before the erasing because many terminals fill erased cells with the
    // current background. Resetting the region also sends the cursor home, so text in row 1,
    // column 1 needs no positioning.
    EXPECT_EQ(terminal.output, "\x1b[0;37;40m\x1b[r\x1b[2J");
    terminal.output.clear();
    console.setColours(kYellow, kBlue);
    console.moveCursor(1, 1);
    console.printText("ab");
    console.setColours(kLightRed, kBlue);
    console.printText("c");
    // The colour change and the move sent nothing by themselves. The first text carries both
    // colours; the second carries the foreground alone, as the background stayed the same.
    EXPECT_EQ(terminal.output, "\x1b[93;44mab\x1b[91mc");
    console.setTextWindow(4, 20);
    console.setColours(kYellow, kBlue);
    terminal.output.clear();
    console.printText("x");
    EXPECT_EQ(terminal.output, "\x1b[4H\x1b[93mx");
    console.moveCursor(20, 1);
    console.lineBreak();
    // The first scroll sets the region; every later one costs one line feed.
    EXPECT_NE(terminal.output.find("\x1b[4;20r"), std::string::npos);
    terminal.output.clear();
    console.lineBreak();
    // The region is set and the cursor is already in column 1 of the bottom row, so the line feed
    // alone scrolls. After the "y" below the cursor is in column 2, and the line end needs its
    // carriage return again.
    EXPECT_EQ(terminal.output, "\n");
    console.printText("y");
    console.lineBreak();
    EXPECT_EQ(terminal.output, "\ny\r\n");
}

// The cursor goes only where the next output needs it, by the shortest way there; line ends are
// the terminal's own. Each script's bytes after the clearing, and the screen at its last wait.
TEST(ConsoleRenderer, MovesTheCursorOnlyWhereTheNextOutputNeedsIt) {
    const std::string a80(80, 'a');
    const struct {
        const char* name;
        bool lineFeedsReturn;
        std::function<void(Console&)> script;
        std::string sent;
    } rows[] = {
        {"heading: the line end, then along the row", false,
         [](Console& c) {
             // After the line end the cursor is in column 1 of row 2, so column 16 is 15 steps to
             // the right. The foreground stays yellow, and just the background is sent again.
             c.setColours(kYellow, kBlue);
             c.printText("ab");
             c.lineBreak();
             c.setColours(kYellow, kBlack);
             c.moveCursor(2, 16);
             c.printText("c");
             c.pause(1);
         },
         "\x1b[93;44mab\r\n\x1b[15C\x1b[40mc"},
        {"heading where LF returns as well", true,
         [](Console& c) {
             c.printText("ab");
             c.lineBreak();
             c.moveCursor(2, 2);
             c.printText("c");
             c.pause(1);
         },
         "ab\n\x1b[Cc"},
        {"a line of 80 characters, then its line end", false,
         [&](Console& c) {
             c.printText(a80);
             c.lineBreak();
             c.printText("b");
             c.pause(1);
         },
         a80 + "\r\nb"},
        {"a wrap is a line end, never the terminal's own wrapping", true,
         [&](Console& c) {
             // The 81st character goes out after an explicit line end. Terminals differ in what
             // they do after the last column, so the output does not depend on it.
             c.printText(a80 + "a");
             c.pause(1);
         },
         a80 + "\na"},
        {"moves that the next move replaces send nothing", false,
         [](Console& c) {
             c.moveCursor(5, 1);
             c.lineBreak();
             c.moveCursor(6, 10);
             c.moveCursor(7, 3);
             c.printText("x");
             c.pause(1);
         },
         "\x1b[7;3Hx"},
        {"back along the row: a position, or a carriage return to column 1", false,
         [](Console& c) {
             // After "abcdef" the cursor is in column 7, and column 2 is reached by a full
             // position. Column 1 of the same row costs a single carriage return.
             c.printText("abcdef");
             c.moveCursor(1, 2);
             c.printText("x");
             c.moveCursor(1, 1);
             c.printText("y");
             c.pause(1);
         },
         "abcdef\x1b[1;2Hx\ry"},
        {"a pause shows the cursor where the model has it", false,
         [](Console& c) {
             c.printText("ab");
             c.lineBreak();
             c.moveCursor(5, 7);
             c.pause(1);
             // The second pause sends nothing, as the cursor is already in place.
             c.pause(1);
         },
         "ab\r\n\x1b[5;7H"},
        {"a pause after the row's last column shows the cursor on column 80", false,
         [&](Console& c) {
             c.printText(a80);
             c.pause(1);
         },
         a80 + "\x1b[1;80H"},
        {"a line end from the scroll region's bottom row, once the window is reset, is a "
         "position",
         false,
         [](Console& c) {
             c.setTextWindow(4, 20);
             c.moveCursor(20, 1);
             c.lineBreak();  // sets the region
             // The reset changes the model but sends nothing, so the terminal keeps the region of
             // rows 4 to 20. A line feed in row 20 would scroll that region instead of moving to
             // row 21, which is why the break becomes a position.
             c.resetTextWindow();
             c.moveCursor(20, 1);
             c.printText("a");
             c.lineBreak();
             c.printText("b");
             c.pause(1);
         },
         "\x1b[4;20r\x1b[20H\na\x1b[21Hb"},
        {"empty line ends cost one LF each", false,
         [](Console& c) {
             c.printText("x");
             c.lineBreak();
             c.lineBreak();
             c.lineBreak();
             c.printText("y");
             c.pause(1);
         },
         "x\r\n\n\ny"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FakeTerminal terminal;
        terminal.lineFeedsReturn = row.lineFeedsReturn;
        NoStepBoundary none;
        Console console(terminal, none);
        harness::Screen emulated;
        terminal.onWrite = [&](std::string_view bytes) {
            feedAsTerminalWould(emulated, bytes, row.lineFeedsReturn);
        };
        console.clearScreen();
        // The clearing's bytes have a test of their own; each script's expected bytes begin after
        // them.
        const std::string cleared = terminal.output;
        row.script(console);
        EXPECT_EQ(terminal.output.substr(cleared.size()), row.sent);
        // The cursor can be compared here because each script ends in a pause, which places it.
        expectShowsModel(emulated.image(), ConsoleProbe::screen(console));
    }
}

TEST(ConsoleRenderer, StopTextLeavesTheScrollRegionAndKeepsTheCursor) {
    FakeTerminal terminal;
    NoStepBoundary none;
    Console console(terminal, none);
    console.clearScreen();
    console.setTextWindow(4, 20);
    console.moveCursor(20, 1);
    console.lineBreak();
    console.printText("abc");
    terminal.output.clear();
    console.writeStopLineEnd();
    console.writeStopText("Disk full");
    console.writeStopLineEnd();
    // Setting the scroll region moves the cursor home, so it is saved before (ESC 7) and restored
    // after (ESC 8), and the stop's text goes on from the "abc" in row 20. The literals are split
    // because "\x1b7" would be read as one longer hex escape.
    EXPECT_EQ(terminal.output,
              "\x1b"
              "7\x1b[r\x1b"
              "8\r\nDisk full\r\n");
}

// The region the last DECSTBM among the bytes sets; none before the first.
std::optional<ScrollRegion> lastRegionSet(const std::string& bytes) {
    // The numbers are optional as a pair: the bare form matches with both groups unset and means
    // the whole screen. The loop runs through to the end because a later sequence replaces an
    // earlier one.
    static const std::regex kSetRegion("\x1b\\[(?:([0-9]+);([0-9]+))?r");
    std::optional<ScrollRegion> region;
    for (auto it = std::sregex_iterator(bytes.begin(), bytes.end(), kSetRegion);
         it != std::sregex_iterator(); ++it) {
        region = (*it)[1].matched ? ScrollRegion{std::stoi((*it)[1]), std::stoi((*it)[2])}
                                  : ScrollRegion::whole();
    }
    return region;
}

// The terminal is told the scroll region that the screen's bytes leave: it sets it again after
// a stop.
TEST(ConsoleRenderer, TellsTheTerminalTheScrollRegionItsBytesLeave) {
    FakeTerminal terminal;
    NoStepBoundary none;
    Console console(terminal, none);
    console.startKeyWatch();
    // Starting the key watch produces no screen bytes, and sendOutput() returns before it notes a
    // region.
    EXPECT_EQ(terminal.scrollRegion, std::nullopt);
    // The steps build on each other on one console, and the output is not cleared between them.
    // Clearing the window erases row by row and so leaves 4 to 20 in force, and a new window
    // changes the region only once it scrolls. The error stop opens the whole screen again.
    const struct {
        const char* name;
        std::function<void(Console&)> step;
        ScrollRegion region;
    } steps[] = {
        {"the screen cleared", [](Console& c) { c.clearScreen(); }, ScrollRegion::whole()},
        {"the window scrolled",
         [](Console& c) {
             c.setTextWindow(4, 20);
             c.moveCursor(20, 1);
             c.lineBreak();
         },
         {4, 20}},
        {"the window cleared, which sets no region", [](Console& c) { c.clearScreen(); }, {4, 20}},
        {"another window scrolled",
         [](Console& c) {
             c.setTextWindow(2, 10);
             c.moveCursor(10, 1);
             c.lineBreak();
             c.printText("x");
         },
         {2, 10}},
        {"the error stop's lines",
         [](Console& c) {
             c.writeStopText("Disk full");
             c.writeStopLineEnd();
         },
         ScrollRegion::whole()},
    };
    for (const auto& row : steps) {
        SCOPED_TRACE(row.name);
        row.step(console);
        EXPECT_EQ(terminal.scrollRegion, row.region);
        // Compares what the terminal was told with what the bytes really say, so the two cannot
        // drift apart unnoticed.
        EXPECT_EQ(lastRegionSet(terminal.output), row.region);
    }
}

}  // namespace
}  // namespace reriduru

namespace reriduru {
namespace {

// With standard output redirected and a controlling terminal that can show the screen,
// steersScreen_ holds: the text goes to the file, while clearing, cursor, colours and bell act on
// the terminal. The terminal's bytes are played onto a screen full of marks, so a blank result
// shows both that the clearing arrived and that no text did.
TEST(ConsoleTranscript, RedirectedTheControllingTerminalIsClearedPositionedAndColouredOnly) {
    FakeTerminal fake;
    fake.outputTerminal = false;
    NoStepBoundary none;
    Console c(fake, none);
    showTranscriptSample(c);
    EXPECT_EQ(fake.output, transcriptSample(""));

    harness::Screen emulated;
    // Each row gets 79 characters, one short of the width, so that the line end does not depend on
    // how a full row wraps. The last line end scrolls once and leaves the bottom row empty.
    std::string marks;
    for (int row = 0; row < kScreenRows; ++row)
        marks += std::string(kScreenColumns - 1, '#') + "\r\n";
    emulated.feed(marks);
    emulated.feed(fake.screenOutput);
    const harness::ScreenImage shown = emulated.image();
    for (int row = 1; row <= kScreenRows; ++row) {
        for (int column = 1; column <= kScreenColumns; ++column) {
            ASSERT_EQ(shown.cell(row, column).text, " ") << "row " << row << " column " << column;
        }
    }
    // No pause occurs in this script. The first of the error stop's lines is what places the
    // cursor and sends the colours, through beginStopLines() and showCursor().
    EXPECT_EQ(shown.cursor, (harness::ScreenPosition{2, 16}));  // as last placed
    EXPECT_NE(fake.screenOutput.find('\a'), std::string::npos);
    // The colours last set are the terminal's: the next character shows in yellow.
    emulated.feed("Z");
    // The "Z" lands where the cursor stood. On this screen no text carries the colours out, so
    // showCursor() has to send them itself.
    EXPECT_EQ(emulated.image().cell(2, 16).foreground, kYellow);
}

}  // namespace
}  // namespace reriduru
