// The run as a whole, driven on a pseudo-terminal of 80 x 25: the heading, the closing
// sequence and its pause, the F2 abort key, the transcript of a redirected run, the error
// stop, and the terminal left as it was found.

#include <gtest/gtest.h>
#include <signal.h>

#include <array>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "harness/data_files.h"
#include "harness/dates.h"
#include "harness/file_bytes.h"
#include "harness/key_presses.h"
#include "harness/league.h"
#include "harness/occurrences.h"
#include "harness/pty_session.h"
#include "harness/run_dir.h"
#include "harness/run_texts.h"

namespace reriduru::harness {
namespace {

using namespace std::chrono_literals;

// Joined with the next constant it forms the heading of row 2. The two are 22 and 23 characters
// long, so a heading that starts in column 16 ends in column 60.
constexpr std::string_view kAnalyzing = "Analyzing Game Files. ";
// The blank at the end is part of the text: expectRuns checks its cell and colour and the
// transcript has it before the line end, while rows compared through trimmedRow have lost it.
constexpr std::string_view kLastGameZero = "Last Existing Game = 0 ";
constexpr std::string_view kDeletedCompleted =
    "The KRV Maintenance Program has Deleted 0 Completed DRIM Games..";
constexpr std::string_view kDeletedInactive =
    "The KRV Maintenance Program has Deleted 0 Inactive DRIM Games..";
constexpr std::string_view kNoUpdates = "No updates required..";
constexpr std::string_view kHitAnyKey = "Hit any key to return to system";
const std::regex kErrorLine = errorLinePattern("File not found");

// Two further byte sequences for F2, tried beside kF2Xterm in kF2Cases; the run has to take them
// all for the same key.
constexpr std::string_view kF2Csi = "\x1b[12~";
constexpr std::string_view kF2LinuxConsole = "\x1b[[B";

// Long enough to see that a program waits instead of ending.
constexpr auto kStillWaiting = 1500ms;

// Numbered as in PC text mode, where blue is 1 and yellow is 14, and not in the order of the ANSI
// colour sequences, where blue is 4.
constexpr int kYellow = 14, kBlue = 1, kLightGrey = 7, kBlack = 0, kBrightWhite = 15;
// Lies outside the colours 0 to 15, so no real colour is mistaken for it. expectRuns looks for it
// in the foreground alone; a background is compared in every case.
constexpr int kAnyColour = -100;

// The count is unsigned. A caller that subtracts, as in 80 - kBanner.size(), needs a result of
// zero or more, since a wrapped value would make the string constructor throw.
std::string blanks(size_t count) {
    return std::string(count, ' ');
}

// Cells from (row, column) on that hold `text` in the given colours.
struct CellRun {
    // Rows and columns count from 1, as in the terminal's own cursor addressing.
    int row;
    int column;
    std::string text;
    int foreground;  // kAnyColour: not looked at
    int background;
};

// Takes one byte of a run's text for one cell, so the texts must be plain ASCII. The heading at
// column 16 with 45 characters has the colours of columns 16 to 60 checked. Nothing here stops at
// a mismatch, so a failure shows all the wrong cells at once.
void expectRuns(const ScreenImage& screen, const std::vector<CellRun>& runs) {
    for (const CellRun& run : runs) {
        SCOPED_TRACE("row " + std::to_string(run.row) + " column " + std::to_string(run.column));
        // The text is compared as a whole first, which gives one readable message where a
        // comparison by cell would give dozens.
        EXPECT_EQ(screen.text(run.row, run.column, static_cast<int>(run.text.size())), run.text);
        for (int i = 0; i < static_cast<int>(run.text.size()); ++i) {
            const ScreenCell& cell = screen.cell(run.row, run.column + i);
            // A blank cell shows no foreground, so runs of blanks may leave that colour open, but
            // their background still counts.
            if (run.foreground != kAnyColour) {
                EXPECT_EQ(cell.foreground, run.foreground) << "column " << run.column + i;
            }
            EXPECT_EQ(cell.background, run.background) << "column " << run.column + i;
        }
    }
}

// The screen's 25 rows without their trailing blanks.
void expectRows(const ScreenImage& screen, const std::map<int, std::string>& rows) {
    // Goes through the whole screen and not just the rows in the map: a row without an entry has
    // to be blank. A map of seven rows thus also checks that the other 18 are empty.
    for (int row = 1; row <= 25; ++row) {
        const auto expected = rows.find(row);
        EXPECT_EQ(screen.trimmedRow(row), expected == rows.end() ? "" : expected->second)
            << "row " << row;
    }
}

// Gives the topmost row in which the pattern occurs anywhere, or nullopt if there is none, so
// callers check the result before they use it.
std::optional<int> rowMatching(const ScreenImage& screen, const std::regex& pattern) {
    for (int row = 1; row <= screen.rows; ++row) {
        if (std::regex_search(screen.rowText(row), pattern)) return row;
    }
    return std::nullopt;
}

// Fills the terminal with marks in red on green, so that only a real clear makes it blank.
std::string markedScreen() {
    // Every row is addressed by its own cursor movement, so the result does not depend on how the
    // terminal wraps after column 80.
    std::string bytes = "\x1b[31;42m";
    for (int row = 1; row <= 25; ++row) {
        // Row 25 gets 79 marks because a character in the last cell of the screen can make a
        // terminal scroll, which would shift the rows already filled.
        bytes += "\x1b[" + std::to_string(row) + ";1H" + std::string(row == 25 ? 79 : 80, '#');
    }
    // Colours are reset and the cursor sent home, so that the run does not start with red on green
    // as its current colours.
    return bytes + "\x1b[0m\x1b[H";
}

// Slots 1 to 4 free, a finished game in slot 5 that the run removes when it gets there (the
// date is faked to 03-01-2024, eleven days later): a run cut short leaves every file as it was.
const std::map<int, std::string> kGameInSlotFive = {
    {5, gameLine("ANN LEE", "BOB RAY", "X", "02-20-2024")}};

// The text alone could be seen while the line is still being drawn. With the cursor already at the
// start of row 5 the line has been ended, and the run is in the pause after it. Tests that use
// this must leave slot 1 free.
bool showsSlotOneLine(const ScreenImage& screen) {
    return screen.text(4, 1, 11) == "  1 No Game" && screen.cursor == ScreenPosition{5, 1};
}

// The second closing line is looked for on the whole screen, since its row depends on where the
// run was: row 9 after a full run, row 7 after F2 at slot 1. The cursor goes home after that line,
// which tells the pause from the drawing before it.
bool closingPauseRuns(const ScreenImage& screen) {
    return screen.find(kClosingSecond).has_value() && screen.cursor == ScreenPosition{1, 1};
}

// GoogleTest builds a new fixture for each test, so tests do not see one another's files. Cases
// looped over inside one test do share dir_, which is why those loops write the league again at
// the start of each round.
class RunFrameTest : public ::testing::Test {
  protected:
    void writeLeague(const std::map<int, std::string>& games = {}) {
        // The qualification is needed: the method hides the harness function of the same name, and
        // a plain call would not find it.
        harness::writeLeague(dir_, games);
    }

    // Returns a fresh copy that a test may change freely. Tests that name their own variable
    // `options` have to call it as this->options(), because the new name already hides the method
    // in its own initializer.
    SessionOptions options() const {
        SessionOptions options;
        options.directory = dir_.path();
        return options;
    }

    // Meant for after the end of the run: before that, the terminal is still in the modes the run
    // has set.
    static void expectModesRestored(const PtySession& session) {
        EXPECT_EQ(session.modesAfter(), session.modesBefore());
    }

    // Outlives the sessions, which are local to the test bodies, so the directory is there as long
    // as a program may be running in it.
    RunDir dir_;
};

// Starts on a screen full of marks, waits for the closing pause and compares the picture twice,
// first as text by rows and then as coloured cells. After that it ends the pause with a key and
// checks what the run leaves behind.
TEST_F(RunFrameTest, EmptyIndexShowsHeadingSummaryAndClosingThenAKeyEndsThePause) {
    writeLeague();
    const auto before = dir_.contents();
    SessionOptions options = this->options();
    options.screenBefore = markedScreen();
    PtySession session(options);

    ASSERT_TRUE(session.waitForRawMode()) << session.describe();
    ASSERT_TRUE(session.waitUntil(closingPauseRuns)) << session.describe();
    // One copy is taken while the pause holds the screen still, so all the checks below look at
    // the same picture.
    const ScreenImage screen = session.screen();
    const std::string heading = std::string(kAnalyzing) + std::string(kLastGameZero);
    // The banner ends in blanks that belong to its coloured bar; they are cut off here because
    // expectRows compares trimmed rows.
    expectRows(screen, {{1, std::string(kBanner.substr(0, kBanner.find_last_not_of(' ') + 1))},
                        {2, blanks(15) + heading.substr(0, heading.size() - 1)},
                        {4, std::string(kDeletedCompleted)},
                        {5, std::string(kDeletedInactive)},
                        {6, std::string(kNoUpdates)},
                        {8, std::string(kClosingFirst)},
                        {9, std::string(kClosingSecond)}});
    // Adds what the rows cannot show: the blue bar is as long as the banner and the rest of row 1
    // is black, and rows 3 and 25 have lost the green of the marks.
    expectRuns(screen, {
                           {1, 1, std::string(kBanner), kYellow, kBlue},
                           {1, 1 + static_cast<int>(kBanner.size()), blanks(80 - kBanner.size()),
                            kLightGrey, kBlack},
                           {2, 1, blanks(15), kAnyColour, kBlack},
                           {2, 16, heading, kYellow, kBlack},
                           {3, 1, blanks(80), kAnyColour, kBlack},
                           {4, 1, std::string(kDeletedCompleted), kBrightWhite, kBlack},
                           {5, 1, std::string(kDeletedInactive), kBrightWhite, kBlack},
                           {6, 1, std::string(kNoUpdates), kBrightWhite, kBlack},
                           {8, 1, std::string(kClosingFirst), kBrightWhite, kBlack},
                           {9, 1, std::string(kClosingSecond), kBrightWhite, kBlack},
                           {25, 1, blanks(80), kAnyColour, kBlack},
                       });

    EXPECT_TRUE(session.stillRunningAfter(500ms)) << "the closing pause runs about six seconds";
    session.sendKeys("x");
    // The time limit is part of the check, since a pause that simply ran out would end with status
    // 0 as well.
    EXPECT_EQ(session.waitForExit(kPauseEndsAtOnce), ExitStatus::exited(0)) << session.describe();
    // Waits once more with the default limit. If the check above failed because the run was slow,
    // the cursor, modes and files are still compared after its end and not in the middle of it.
    ASSERT_TRUE(session.waitForExit());
    EXPECT_EQ(session.screen().cursor, (ScreenPosition{1, 1}));
    expectModesRestored(session);
    // The lock file is the one difference allowed; the files that were there keep their contents.
    EXPECT_EQ(dir_.contents(), withLockFile(before));
}

// One way a terminal may send F2, with the TERM value the run is started under; an empty `term`
// stands for TERM unset.
struct F2Case {
    std::string name;
    std::string term;
    std::string_view f2;
};

// In the last two cases TERM names no usable terminal, so F2 has to be recognised without a
// terminal description. The first two differ in the byte sequence alone.
const F2Case kF2Cases[] = {
    {"xterm SS3 form", "xterm-256color", kF2Xterm}, {"xterm CSI form", "xterm-256color", kF2Csi},
    {"Linux console", "linux", kF2LinuxConsole},    {"TERM unset", "", kF2Xterm},
    {"TERM unknown", "no-such-terminal", kF2Csi},
};

// The F2 comes in the pause after slot 1. A run that missed it would go on to slot 5 and remove
// the finished game, and both the files and the word "Deleted" would give it away.
TEST_F(RunFrameTest, F2DuringASlotPauseGoesToTheClosingLinesAndChangesNoFile) {
    for (const F2Case& row : kF2Cases) {
        SCOPED_TRACE(row.name);
        writeLeague(kGameInSlotFive);
        const auto before = dir_.contents();
        SessionOptions options = this->options();
        options.term = row.term;
        // The date decides whether the game in slot 5 is old enough to be removed, so it is fixed
        // for the file comparison to mean something.
        options.fakeDate = kFixedDate;
        PtySession session(options);

        ASSERT_TRUE(session.waitForRawMode()) << session.describe();
        ASSERT_TRUE(session.waitUntil(showsSlotOneLine)) << session.describe();
        session.sendKeys(row.f2);
        ASSERT_TRUE(session.waitUntil(closingPauseRuns)) << session.describe();
        const ScreenImage screen = session.screen();
        // The slot line was ended before its pause, so the closing line end leaves row 5 empty.
        EXPECT_TRUE(screen.rowIsBlank(5)) << screen.dump();
        // The slot line is in row 4 and the cursor waited in row 5. One line end leads to row 6,
        // where the closing lines begin.
        expectRuns(screen, {{6, 1, std::string(kClosingFirst), kBrightWhite, kBlack},
                            {7, 1, std::string(kClosingSecond), kBrightWhite, kBlack}});
        for (int r = 8; r <= 25; ++r) EXPECT_TRUE(screen.rowIsBlank(r)) << screen.dump();
        // Searches all the bytes sent and not the screen, so a summary line that was drawn and
        // then overwritten would be found too.
        EXPECT_EQ(session.terminalBytes().find("Deleted"), std::string::npos);

        session.sendKeys(row.f2);  // once the trap has fired, F2 only ends the pause
        EXPECT_EQ(session.waitForExit(kPauseEndsAtOnce), ExitStatus::exited(0))
            << session.describe();
        ASSERT_TRUE(session.waitForExit());
        // Counted in the bytes as well: a second F2 that drew the closing lines again in the same
        // place would not show on the screen.
        EXPECT_EQ(occurrences(session.terminalBytes(), kClosingSecond), 1u);
        expectModesRestored(session);
        EXPECT_EQ(dir_.contents(), withLockFile(before));
    }
}

// The cursor waits at home during the closing pause, so the line end that F2 causes leads to row
// 2, and the closing lines land in rows 2 and 3. It is the same step as from row 5 to row 6 in a
// slot's pause.
TEST_F(RunFrameTest, F2DuringTheClosingPauseShowsTheClosingLinesAgainFromRowTwo) {
    writeLeague();
    PtySession session(options());
    ASSERT_TRUE(session.waitForRawMode()) << session.describe();
    ASSERT_TRUE(session.waitUntil(closingPauseRuns)) << session.describe();

    session.sendKeys(kF2Xterm);
    // closingPauseRuns was true before the key was sent and would return at once on the old
    // picture. The text in row 2 is what the F2 newly brings about.
    ASSERT_TRUE(session.waitUntil([](const ScreenImage& screen) {
        return screen.text(2, 1, static_cast<int>(kClosingFirst.size())) == kClosingFirst &&
               screen.cursor == ScreenPosition{1, 1};
    })) << session.describe();
    const ScreenImage screen = session.screen();
    // The closing lines cover the start of row 2; what the heading left beyond column 60 stays.
    expectRows(screen, {{1, std::string(kBanner.substr(0, kBanner.find_last_not_of(' ') + 1))},
                        {2, std::string(kClosingFirst)},
                        {3, std::string(kClosingSecond)},
                        {4, std::string(kDeletedCompleted)},
                        {5, std::string(kDeletedInactive)},
                        {6, std::string(kNoUpdates)},
                        {8, std::string(kClosingFirst)},
                        {9, std::string(kClosingSecond)}});
    expectRuns(screen, {{2, 1, std::string(kClosingFirst), kBrightWhite, kBlack},
                        {3, 1, std::string(kClosingSecond), kBrightWhite, kBlack}});

    EXPECT_TRUE(session.stillRunningAfter(500ms)) << "a new closing pause runs";
    session.sendKeys(kF2Xterm);  // the trap has fired: this F2 only ends the pause
    EXPECT_EQ(session.waitForExit(kPauseEndsAtOnce), ExitStatus::exited(0)) << session.describe();
    ASSERT_TRUE(session.waitForExit());
    // One showing from the normal end of the run and one from the first F2; a third would mean
    // that the trap had fired twice.
    EXPECT_EQ(occurrences(session.terminalBytes(), kClosingSecond), 2u);
    expectModesRestored(session);
}

// Where the run's input and output go, and whether it has a terminal to take keys from. Without
// one the test cannot press a key and waits for the pause to run out.
struct TranscriptCase {
    std::string name;
    StandardInput input;
    StandardOutput output;
    bool controllingTerminal = true;
};

TEST_F(RunFrameTest, RedirectedOutputIsThePlainTranscript) {
    // Differs from the screen in that the 15 blanks before the heading are missing and lines end
    // in carriage return and line feed. The doubled line end gives the empty line that is row 7 on
    // the screen.
    const std::string expected =
        std::string(kBanner) + "\r\n" + std::string(kAnalyzing) + std::string(kLastGameZero) +
        "\r\n" + std::string(kDeletedCompleted) + "\r\n" + std::string(kDeletedInactive) + "\r\n" +
        std::string(kNoUpdates) + "\r\n\r\n" + std::string(kClosingFirst) + "\r\n" +
        std::string(kClosingSecond) + "\r\n";
    const TranscriptCase cases[] = {
        {"to a pipe, keys from the terminal", StandardInput::Terminal, StandardOutput::Pipe},
        {"to a file, keys from the terminal", StandardInput::Terminal, StandardOutput::File},
        // No terminal at all, as under cron: the closing pause runs its full length.
        {"to a pipe, no terminal", StandardInput::Null, StandardOutput::Pipe, false},
    };
    for (const TranscriptCase& row : cases) {
        SCOPED_TRACE(row.name);
        writeLeague();
        SessionOptions options = this->options();
        options.input = row.input;
        options.output = row.output;
        options.controllingTerminal = row.controllingTerminal;
        PtySession session(options);
        // Raw mode and keys need a terminal. The test waits for the closing text before it types,
        // since a key sent earlier could be taken by something other than the closing pause.
        if (row.controllingTerminal) {
            ASSERT_TRUE(session.waitForRawMode()) << session.describe();
            ASSERT_TRUE(session.waitForOutput(endsWithTheClosing)) << session.describe();
            EXPECT_TRUE(session.stillRunningAfter(300ms));
            session.sendKeys("x");
        }
        // Uses the default limit, which must be longer than the closing pause, because in the last
        // case nothing cuts that pause short.
        EXPECT_EQ(session.waitForExit(), ExitStatus::exited(0)) << session.describe();
        const std::string transcript = session.outputBytes();
        EXPECT_EQ(transcript, expected);
        EXPECT_EQ(transcript.find('\x1b'), std::string::npos);
        const ScreenImage screen = session.screen();
        // The terminal stays untouched even where the run reads its keys from it.
        for (int r = 1; r <= 25; ++r) EXPECT_TRUE(screen.rowIsBlank(r)) << screen.dump();
        expectModesRestored(session);
    }
}

// Standard output a pipe whose reader is gone: the transcript is lost, but the run does its whole
// job and ends as it would, instead of being killed by the closed pipe.
TEST_F(RunFrameTest, APipeWithoutReaderOnStandardOutputDoesNotEndTheRun) {
    writeLeague(kGameInSlotFive);
    SessionOptions options = this->options();
    // The reader ends at once; bash tells the program's own exit status.
    options.arguments = {"-c", "\"$0\" | true; echo \"status ${PIPESTATUS[0]}\"",
                         options.program.string()};
    // Replaced only after the arguments have taken the program's path from it. `bash -c` gives
    // that path to the script as $0, which saves quoting it inside the script text. PIPESTATUS[0]
    // is the run's own status, where $? would be that of `true`.
    options.program = "/bin/bash";
    PtySession session(options);
    ASSERT_TRUE(session.waitForRawMode()) << session.describe();
    // With the output lost, no screen tells which pause the run is in, so keys are pressed until
    // the shell reports. The wait is for "status " without a number, so that a failed run ends the
    // loop too and is caught by the next check.
    ASSERT_TRUE(pressKeysUntil(session, [&](std::chrono::milliseconds wait) {
        return session.waitForText("status ", wait);
    })) << session.describe();
    EXPECT_TRUE(session.waitForText("status 0")) << session.describe();
    EXPECT_TRUE(dir_.contents().contains("PLAYER.BKU")) << "the rotation was done";
}

// A key typed before the start must not count as the answer to the prompt. Both cases expect the
// same: the prompt stays until a key is pressed after it has appeared.
TEST_F(RunFrameTest, ErrorStopOnTheTerminalWaitsForAFreshKey) {
    const struct {
        std::string name;
        std::string keysBeforeStart;
    } cases[] = {{"no key typed before", ""}, {"a key typed before the start", "q"}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        writeLeague();
        std::filesystem::remove(dir_.pathOf("RERIDURU.CFG"));
        // Taken after the file is removed, so the comparison at the end also shows that the run
        // did not create it.
        const auto before = dir_.contents();
        SessionOptions options = this->options();
        options.keysBeforeStart = row.keysBeforeStart;
        PtySession session(options);

        ASSERT_TRUE(session.waitForText(kHitAnyKey)) << session.describe();
        const ScreenImage screen = session.screen();
        const std::optional<int> errorRow = rowMatching(screen, kErrorLine);
        ASSERT_TRUE(errorRow.has_value()) << screen.dump();
        // The layout is the error line, an empty row and then the prompt: an error in row 3 would
        // put the prompt in row 5.
        EXPECT_TRUE(screen.rowIsBlank(*errorRow + 1)) << screen.dump();
        EXPECT_EQ(screen.find(kHitAnyKey)->row, *errorRow + 2) << screen.dump();
        EXPECT_FALSE(screen.find(kClosingFirst).has_value());

        // In the second case the early "q" would end the run within this time if it were still
        // waiting to be read.
        EXPECT_TRUE(session.stillRunningAfter(kStillWaiting)) << session.describe();
        session.sendKeys("y");
        EXPECT_EQ(session.waitForExit(), ExitStatus::exited(1)) << session.describe();
        expectModesRestored(session);
        EXPECT_EQ(dir_.contents(), withLockFile(before));
    }
}

// The prompt needs both a keyboard to answer it and a screen to show it. Each case takes one of
// the two away, and the run then has to end without a key.
TEST_F(RunFrameTest, ErrorStopWithoutAKeyboardAndScreenEndsAtOnce) {
    const struct {
        std::string name;
        StandardInput input;
        StandardOutput output;
    } cases[] = {
        {"standard output redirected", StandardInput::Terminal, StandardOutput::Pipe},
        {"standard input from /dev/null", StandardInput::Null, StandardOutput::Terminal},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        writeLeague();
        std::filesystem::remove(dir_.pathOf("RERIDURU.CFG"));
        SessionOptions options = this->options();
        options.input = row.input;
        options.output = row.output;
        PtySession session(options);

        // No key is ever sent here, so a run that stopped at the prompt would fail this check by
        // not ending.
        EXPECT_EQ(session.waitForExit(), ExitStatus::exited(1)) << session.describe();
        EXPECT_EQ(session.terminalBytes().find(kHitAnyKey), std::string::npos);
        // The error line goes where standard output goes. In the pipe it has to stand alone,
        // without the heading or any escape sequences around it.
        if (row.output == StandardOutput::Pipe) {
            const std::string transcript = session.outputBytes();
            EXPECT_TRUE(isOnlyErrorLine(transcript, "File not found")) << visibleBytes(transcript);
        } else {
            EXPECT_TRUE(rowMatching(session.screen(), kErrorLine).has_value())
                << session.describe();
        }
        expectModesRestored(session);
    }
}

// The three files are missed at different steps with the same message, so the address in the error
// line is all that tells the steps apart.
TEST_F(RunFrameTest, ErrorAddressTellsTheFailingStepsApart) {
    std::set<std::string> addresses;
    for (const std::string missing : {"RERIDURU.CFG", "player.bgn", "drim.idx"}) {
        SCOPED_TRACE("missing " + missing);
        // The rounds share one directory, so the league is written anew before the next file is
        // taken out.
        writeLeague();
        std::filesystem::remove(dir_.pathOf(missing));
        const auto before = dir_.contents();
        SessionOptions options = this->options();
        options.input = StandardInput::Null;
        options.output = StandardOutput::Pipe;
        const RunResult result = runToEnd(options);

        EXPECT_EQ(result.status, ExitStatus::exited(1));
        // Looks at the end of the output, since a run that fails at a later step may already have
        // written other lines.
        const std::optional<ErrorLine> line = finalErrorLine(result.output);
        ASSERT_TRUE(line && line->message == "File not found") << visibleBytes(result.output);
        addresses.insert(line->address);
        EXPECT_EQ(result.output.find(kClosingFirst), std::string::npos);
        EXPECT_EQ(dir_.contents(), withLockFile(before));
    }
    // A set keeps equal addresses once, so two steps that report the same one would leave a size
    // of 2.
    EXPECT_EQ(addresses.size(), 3u);
}

// The signal arrives in the pause after slot 1, when the terminal is in raw mode and has a scroll
// region set. The run has to undo both and still be seen to end by the signal itself, not by an
// exit status of its own.
TEST_F(RunFrameTest, EndingSignalInAPauseRestoresTheTerminalAndEndsByThatSignal) {
    const struct {
        std::string name;
        int signal;
        std::string keys;  // typed instead of sending the signal
    } cases[] = {
        {"SIGTERM", SIGTERM, ""}, {"SIGINT", SIGINT, ""},   {"Ctrl-C typed", SIGINT, "\x03"},
        {"SIGHUP", SIGHUP, ""},   {"SIGQUIT", SIGQUIT, ""},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        writeLeague(kGameInSlotFive);
        const auto before = dir_.contents();
        PtySession session(options());
        ASSERT_TRUE(session.waitForRawMode()) << session.describe();
        ASSERT_TRUE(session.waitUntil(showsSlotOneLine)) << session.describe();

        // Ctrl-C goes in as a byte from the keyboard; the other cases signal the process directly.
        if (row.keys.empty()) {
            session.sendSignal(row.signal);
        } else {
            session.sendKeys(row.keys);
        }
        EXPECT_EQ(session.waitForExit(), ExitStatus::killedBy(row.signal)) << session.describe();
        ASSERT_TRUE(session.waitForExit());
        expectModesRestored(session);
        // Done after the end of the run. A scroll region left set would not show in the terminal
        // modes compared above, so it needs a test of its own.
        EXPECT_TRUE(session.probeWholeScreenScrolls()) << "the scroll region of rows 4 to 20 "
                                                          "is still set";
        EXPECT_EQ(dir_.contents(), withLockFile(before));
    }
}

// Run from a job-control shell, stopped with Ctrl-Z and sent on with `bg` or `fg` (or `bg`, then
// `fg` typed while it goes on), or started in the background under `stty tostop`: the run is
// never stopped by the terminal and never holds the directory for good. In the background it goes
// on without the terminal (nothing drawn over the shell's lines) and ends by itself; back in the
// foreground it draws its screen anew and takes the keys again.
TEST_F(RunFrameTest, UnderAJobControlShellTheRunGoesOnInTheBackgroundAndComesBack) {
    // What happens to the run after its start; the `switch` below types the shell commands that
    // belong to it.
    enum class Way {
        Background,
        Foreground,
        BackgroundThenForeground,
        BackgroundUnderTostop,
        FailingInTheBackgroundUnderTostop,
    };
    const struct {
        const char* name;
        Way way;
    } cases[] = {
        {"Ctrl-Z, then bg", Way::Background},
        {"Ctrl-Z, then fg", Way::Foreground},
        {"Ctrl-Z, bg, then fg", Way::BackgroundThenForeground},
        {"started with & under stty tostop", Way::BackgroundUnderTostop},
        // Its report on standard error, the terminal, would stop it as well.
        {"failing, started with & under stty tostop", Way::FailingInTheBackgroundUnderTostop}};
    // The screen as the run had it, with the shell's lines gone.
    const auto redrawn = [](const ScreenImage& screen) {
        // The shell's prompt is set to "$ " below, so its absence together with that of "Stopped"
        // shows that the shell's lines have been cleared and not merely drawn around.
        return screen.text(1, 1, static_cast<int>(kBanner.size())) == kBanner &&
               !screen.find("Stopped") && !screen.find("$ ");
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Each case gets a directory of its own instead of dir_, since backup files left by one
        // case would satisfy the check at the end of the next.
        RunDir dir;
        // The game is in slot 2, so slot 1 is still free and showsSlotOneLine can be used.
        harness::writeLeague(dir, {{2, gameLine("ANN LEE", "BOB RAY", "X", "02-20-2024")}});
        const bool fails = row.way == Way::FailingInTheBackgroundUnderTostop;
        if (fails) std::filesystem::remove(dir.pathOf("RERIDURU.CFG"));
        const auto before = dir.contents();
        SessionOptions options;
        options.directory = dir.path();
        // Kept before the options are pointed at bash, which is to start the run as one of its
        // jobs.
        const std::string program = options.program.string();
        options.program = "/bin/bash";
        // The startup files are left out so that a user's settings cannot change the prompt or the
        // job messages; -i turns job control on.
        options.arguments = {"--norc", "--noprofile", "-i"};
        options.environment = {"PS1=$ "};
        PtySession session(options);
        ASSERT_TRUE(session.waitForText("$ ")) << session.describe();

        if (row.way == Way::BackgroundUnderTostop || fails) {
            // Under tostop a background process that writes to the terminal is stopped by a
            // signal. The shell echoes the typed line with "END $?" as it stands, so the later
            // wait for "END 0" or "END 1" cannot match the echo.
            session.sendKeys("stty tostop; " + program + " & wait $!; echo \"END $?\"\n");
        } else {
            session.sendKeys(program + "\n");
            // Stopped during a slot's pause; or during the closing pause, where the run draws
            // nothing more until a key ends it.
            ASSERT_TRUE(row.way == Way::Foreground ? session.waitUntil(closingPauseRuns)
                                                   : session.waitUntil(showsSlotOneLine))
                << session.describe();
            session.sendKeys("\x1a");  // Ctrl-Z
            ASSERT_TRUE(session.waitForText("Stopped")) << session.describe();
        }
        switch (row.way) {
            case Way::Background:
                // `jobs` makes the shell print the state of the run, looked for below as
                // "Running", and `wait` holds back the END line until the run is over.
                session.sendKeys("bg; jobs; wait; echo \"END $?\"\n");
                break;
            case Way::BackgroundThenForeground:
                session.sendKeys("bg\n");
                // The shell prints the command with " &" behind it once it has sent the job on, so
                // `fg` is not typed too early.
                ASSERT_TRUE(session.waitForText(" &")) << session.describe();
                // Typed while the run goes on in the background.
                session.sendKeys("fg; echo \"END $?\"\n");
                // The run may still be between slots when it comes back, so the redrawn screen is
                // awaited first and the closing pause after it.
                ASSERT_TRUE(session.waitUntil(redrawn)) << session.describe();
                ASSERT_TRUE(session.waitUntil(closingPauseRuns)) << session.describe();
                break;
            case Way::Foreground:
                session.sendKeys("fg; echo \"END $?\"\n");
                // The run was stopped in its closing pause and draws nothing more after the
                // redraw, so both conditions have to hold on one and the same screen.
                ASSERT_TRUE(session.waitUntil([&](const ScreenImage& screen) {
                    return redrawn(screen) && closingPauseRuns(screen);
                })) << session.describe();
                break;
            case Way::BackgroundUnderTostop:
            case Way::FailingInTheBackgroundUnderTostop:
                break;
        }
        if (row.way == Way::Foreground || row.way == Way::BackgroundThenForeground) {
            // The keys are the run's again: one ends the closing pause.
            session.sendKeys("x");
            ASSERT_TRUE(session.waitForText("END 0", kPauseEndsAtOnce)) << session.describe();
        }
        // In the foreground cases this text is already there; for the others it is the point at
        // which the run has ended.
        ASSERT_TRUE(session.waitForText(fails ? "END 1" : "END 0")) << session.describe();
        const ScreenImage screen = session.screen();
        // The shell's words for a job stopped because it wrote to the terminal from the
        // background, unlike the plain "Stopped" that follows Ctrl-Z.
        EXPECT_FALSE(screen.find("Stopped (tty output)").has_value()) << screen.dump();
        if (row.way != Way::Foreground && row.way != Way::BackgroundThenForeground) {
            // Nothing of the run's later lines came over the shell's.
            EXPECT_FALSE(screen.find(kClosingFirst).has_value()) << screen.dump();
        }
        if (row.way == Way::Background) {
            EXPECT_TRUE(screen.find("Running").has_value()) << screen.dump();
        }
        // The run did its whole job, or stopped changing nothing, and let the directory go.
        const auto files = dir.contents();
        // A failing run may add nothing but the lock file, while a complete one has to have made
        // both backup files.
        if (fails) {
            EXPECT_EQ(files, withLockFile(before));
        } else {
            EXPECT_TRUE(files.contains("PLAYER.BKU") && files.contains("DRIM.BKU"))
                << screen.dump();
        }
        // Ends the shell before the next case starts a session of its own.
        session.sendKeys("exit\n");
        EXPECT_TRUE(session.waitForExit()) << session.describe();
    }
}

}  // namespace
}  // namespace reriduru::harness
