// The console and the terminal around it, driven on a pseudo-terminal: keys and screen on the
// controlling terminal whatever the standard streams are, terminals that cannot show the
// 80 x 25 screen, the locale's character set, the attributes left at the end, keys typed before
// the start, and a lone Esc.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "harness/data_files.h"
#include "harness/dates.h"
#include "harness/fixtures.h"
#include "harness/key_presses.h"
#include "harness/launcher.h"
#include "harness/league.h"
#include "harness/occurrences.h"
#include "harness/pty_session.h"
#include "harness/run_dir.h"
#include "harness/run_texts.h"

namespace reriduru::harness {
namespace {

using namespace std::chrono_literals;

// Fills the terminal with marks, so that only a real clear makes it blank.
std::string markedScreen() {
    std::string bytes;
    for (int row = 1; row <= 25; ++row)
        bytes += "\x1b[" + std::to_string(row) + ";1H" + std::string(row == 25 ? 79 : 80, '#');
    return bytes + "\x1b[H";
}

bool isBlank(const ScreenImage& screen) {
    for (int row = 1; row <= screen.rows; ++row)
        if (!screen.rowIsBlank(row)) return false;
    return true;
}

// Slots 1 to 4 free, a finished game in slot 5 that the run removes when it gets there (the
// date is faked eleven days later): a run cut short before leaves every file as it was.
const std::map<int, std::string> kGameInSlotFive = {
    {5, gameLine("ANN LEE", "BOB RAY", "X", "02-20-2024")}};

class ConsoleTerminalTest : public ::testing::Test {
  protected:
    // The league with the game index given, in a directory of its own (a run that removed a
    // game leaves its files under other names).
    void writeLeague(const std::map<int, std::string>& games = {}) {
        dir_.emplace();
        harness::writeLeague(*dir_, games);
    }
    SessionOptions options() const {
        SessionOptions options;
        options.directory = dir_->path();
        options.fakeDate = kFixedDate;
        return options;
    }
    // Waits for the closing lines in the transcript or on the screen.
    static bool waitForClosing(PtySession& session, bool onStandardOutput) {
        if (onStandardOutput) return session.waitForOutput(endsWithTheClosing);
        return session.waitUntil(
            [](const ScreenImage& screen) { return screen.find(kClosingSecond).has_value(); });
    }
    static void expectModesRestored(const PtySession& session) {
        EXPECT_EQ(session.modesAfter(), session.modesBefore());
    }

    // The data files, without the transcript a run may have written beside them.
    std::map<std::string, std::string> dataFiles() const {
        std::map<std::string, std::string> files = dir_->contents();
        files.erase("transcript.out");
        return files;
    }

    std::optional<RunDir> dir_;
};

// Standard input redirected: the keyboard is the controlling terminal. F2 in a slot pause goes
// to the closing lines, a key ends the closing pause, the keys are never echoed, and the
// terminal's modes come back, also after an ending signal.
TEST_F(ConsoleTerminalTest, WithStandardInputRedirectedKeysComeFromTheControllingTerminal) {
    const struct {
        const char* name;
        StandardOutput output;
    } rows[] = {{"standard output the terminal", StandardOutput::Terminal},
                {"standard output a file too", StandardOutput::File}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        writeLeague(kGameInSlotFive);
        const auto before = dataFiles();
        SessionOptions options = this->options();
        options.input = StandardInput::Null;
        options.output = row.output;
        PtySession session(options);
        ASSERT_TRUE(session.waitForRawMode()) << session.describe();
        const bool toFile = row.output == StandardOutput::File;
        if (toFile) {
            ASSERT_TRUE(session.waitForOutput(
                [](std::string_view out) { return out.find("  1 No Game") != out.npos; }));
        } else {
            ASSERT_TRUE(session.waitForText("  1 No Game")) << session.describe();
        }
        session.sendKeys(kF2Xterm);
        ASSERT_TRUE(waitForClosing(session, toFile)) << session.describe();
        EXPECT_TRUE(session.stillRunningAfter(300ms)) << "the closing pause runs";
        session.sendKeys("x");
        EXPECT_EQ(session.waitForExit(kPauseEndsAtOnce), ExitStatus::exited(0))
            << session.describe();
        ASSERT_TRUE(session.waitForExit());
        const ScreenImage screen = session.screen();
        EXPECT_FALSE(screen.find("OQ").has_value()) << screen.dump();
        EXPECT_FALSE(screen.find("^[").has_value()) << screen.dump();
        EXPECT_EQ(
            occurrences(toFile ? session.outputBytes() : session.terminalBytes(), kClosingSecond),
            1u);
        expectModesRestored(session);
        EXPECT_EQ(dataFiles(), withLockFile(before));
    }
}

TEST_F(ConsoleTerminalTest, WithStandardInputRedirectedSignalsGiveTheControllingTerminalBack) {
    // (A stop cannot be tried here: the program leads a process group that no job control
    // watches, so the system discards a stop signal sent to it.)
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        writeLeague(kGameInSlotFive);
        SessionOptions options = this->options();
        options.input = StandardInput::Null;
        PtySession session(options);
        ASSERT_TRUE(session.waitForRawMode()) << session.describe();
        ASSERT_TRUE(session.waitForText("  1 No Game")) << session.describe();
        session.sendSignal(signal);
        EXPECT_EQ(session.waitForExit(), ExitStatus::killedBy(signal)) << session.describe();
        ASSERT_TRUE(session.waitForExit());
        expectModesRestored(session);
        EXPECT_TRUE(session.probeWholeScreenScrolls());
    }
}

// Standard output redirected: the screen is cleared and the beep reaches the terminal, but no
// text; the transcript is that of a run without any terminal, byte for byte.
TEST_F(ConsoleTerminalTest,
       WithStandardOutputRedirectedTheTerminalIsClearedAndBeepsButShowsNoText) {
    const std::string transcript = readFile(fixturePath("typical_run") / "transcript.txt");
    const struct {
        const char* name;
        StandardInput input;
        bool controllingTerminal;
    } rows[] = {
        {"keys from standard input", StandardInput::Terminal, true},
        {"keys from the controlling terminal", StandardInput::Null, true},
        {"no controlling terminal, as under cron", StandardInput::Null, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RunDir dir;
        dir.copyFrom(fixturePath("typical_run") / "before");
        SessionOptions options;
        options.directory = dir.path();
        options.fakeDate = kFixedDate;
        options.input = row.input;
        options.output = StandardOutput::File;
        options.controllingTerminal = row.controllingTerminal;
        options.screenBefore = markedScreen();
        PtySession session(options);
        if (row.controllingTerminal) {
            ASSERT_TRUE(session.waitForRawMode()) << session.describe();
            ASSERT_TRUE(pressKeysUntilOutput(session, endsWithTheClosing)) << session.describe();
            session.sendKeys("x");
        }
        EXPECT_EQ(session.waitForExit(), ExitStatus::exited(0)) << session.describe();
        const std::string output = session.outputBytes();
        EXPECT_TRUE(output == transcript) << visibleBytes(output);
        const ScreenImage screen = session.screen();
        if (row.controllingTerminal) {
            EXPECT_TRUE(isBlank(screen)) << screen.dump();
            EXPECT_EQ(screen.bells, 1);
            EXPECT_EQ(screen.cursor, (ScreenPosition{2, 16}));
        } else {
            // No terminal to reach: the screen is as it was, and nothing rings.
            EXPECT_EQ(screen.trimmedRow(3), std::string(80, '#'));
            EXPECT_EQ(screen.bells, 0);
            EXPECT_EQ(session.terminalBytes(), "");
        }
        expectModesRestored(session);
    }
}

// Terminals that cannot show the 80 x 25 screen get the transcript's plain lines, with the
// keys and pauses as usual.
TEST_F(ConsoleTerminalTest, TerminalsThatCannotShowTheScreenGetPlainLines) {
    const struct {
        const char* name;
        std::string term;
        int rows;
        int columns;
    } rows[] = {
        {"TERM=dumb", "dumb", 25, 80},
        {"no scroll region (vt52)", "vt52", 25, 80},
        {"a window of 60 x 20", "xterm-256color", 20, 60},
        {"a window one row short", "xterm-256color", 24, 80},
    };
    writeLeague();
    const std::string expected =
        std::string(kBanner) +
        "\r\nAnalyzing Game Files. Last Existing Game = 0 \r\n"
        "The KRV Maintenance Program has Deleted 0 Completed DRIM Games..\r\n"
        "The KRV Maintenance Program has Deleted 0 Inactive DRIM Games..\r\n"
        "No updates required..\r\n\r\n" +
        std::string(kClosingFirst) + "\r\n" + std::string(kClosingSecond) + "\r\n";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SessionOptions options = this->options();
        options.term = row.term;
        options.rows = row.rows;
        options.columns = row.columns;
        PtySession session(options);
        ASSERT_TRUE(session.waitForRawMode()) << session.describe();
        ASSERT_TRUE(session.waitUntil([](const ScreenImage& screen) {
            return screen.find(kClosingSecond).has_value();
        })) << session.describe();
        EXPECT_TRUE(session.stillRunningAfter(300ms)) << "the closing pause runs";
        session.sendKeys("x");
        EXPECT_EQ(session.waitForExit(kPauseEndsAtOnce), ExitStatus::exited(0))
            << session.describe();
        ASSERT_TRUE(session.waitForExit());
        // The terminal's output processing turns each line feed into CR LF.
        std::string bytes = session.terminalBytes();
        for (size_t at = bytes.find("\r\r\n"); at != std::string::npos; at = bytes.find("\r\r\n"))
            bytes.erase(at, 1);
        EXPECT_EQ(bytes, expected) << visibleBytes(bytes);
        expectModesRestored(session);
    }
}

// The error stop on a dumb terminal still waits for a key: both streams are the terminal.
TEST_F(ConsoleTerminalTest, ErrorStopOnADumbTerminalWaitsForAKey) {
    writeLeague();
    std::filesystem::remove(dir_->pathOf("player.bgn"));
    SessionOptions options = this->options();
    options.term = "dumb";
    PtySession session(options);
    ASSERT_TRUE(session.waitForText("Hit any key to return to system")) << session.describe();
    EXPECT_TRUE(session.stillRunningAfter(1000ms));
    session.sendKeys("y");
    EXPECT_EQ(session.waitForExit(), ExitStatus::exited(1)) << session.describe();
    EXPECT_EQ(session.terminalBytes().find('\x1b'), std::string::npos);
    expectModesRestored(session);
}

// In a locale whose character set is not UTF-8 the PC glyphs reach the terminal in that set.
TEST_F(ConsoleTerminalTest, GlyphsAreShownInTheLocalesCharacterSet) {
    const struct {
        const char* name;
        std::string locale;
        std::string shownName;
        bool onlyAscii;
    } rows[] = {
        {"UTF-8", "LC_ALL=C.UTF-8", "J\u00e9R\u00f4ME", false},
        {"plain ASCII", "LC_ALL=C", "J?R?ME", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        writeLeague({{1, gameLine("J\x82R\x93ME", "BOB RAY", "X", "02-20-2024")}});
        SessionOptions options = this->options();
        options.environment = {row.locale};
        PtySession session(options);
        ASSERT_TRUE(session.waitForRawMode()) << session.describe();
        ASSERT_TRUE(pressKeysUntil(session, [&](std::chrono::milliseconds wait) {
            return session.waitForText(kClosingSecond, wait);
        })) << session.describe();
        const ScreenImage screen = session.screen();
        EXPECT_TRUE(screen.find("Removed: " + row.shownName + " BOB RAY X").has_value())
            << screen.dump();
        session.sendKeys("x");
        EXPECT_EQ(session.waitForExit(), ExitStatus::exited(0)) << session.describe();
        const std::string bytes = session.terminalBytes();
        if (row.onlyAscii) {
            EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(),
                                    [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
        }
    }
}

// After the program, the shell's next output shows in the terminal's own colours; the cells
// and the cursor are as the run left them.
TEST_F(ConsoleTerminalTest, AfterTheEndTheShellWritesInTheTerminalsDefaultColours) {
    const struct {
        const char* name;
        bool removeConfiguration;
        ScreenPosition next;  // where the shell's mark lands
    } rows[] = {
        {"a normal end", false, {1, 1}},
        {"an error stop", true, {0, 0}},  // after the error lines: found by the mark
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        writeLeague();
        if (row.removeConfiguration) std::filesystem::remove(dir_->pathOf("RERIDURU.CFG"));
        SessionOptions options = this->options();
        options.fakeDate.clear();
        options.input = row.removeConfiguration ? StandardInput::Null : StandardInput::Terminal;
        // The program run by a shell, which then writes a mark at the cursor.
        options.arguments = {"-c", "\"$0\"; printf Z", options.program.string()};
        options.program = "/bin/sh";
        PtySession session(options);
        if (!row.removeConfiguration) {
            ASSERT_TRUE(session.waitForRawMode()) << session.describe();
            ASSERT_TRUE(session.waitForText(kClosingSecond)) << session.describe();
            session.sendKeys("x");
        }
        EXPECT_EQ(session.waitForExit(), ExitStatus::exited(0)) << session.describe();
        const ScreenImage screen = session.screen();
        const std::optional<ScreenPosition> mark = screen.find("Z");
        ASSERT_TRUE(mark.has_value()) << screen.dump();
        if (row.next.row != 0) {
            EXPECT_EQ(*mark, row.next) << screen.dump();
            // The banner stays: the mark covers its first blank only.
            EXPECT_EQ(screen.text(1, 2, static_cast<int>(kBanner.size()) - 1), kBanner.substr(1));
        }
        const ScreenCell& cell = screen.cell(mark->row, mark->column);
        EXPECT_EQ(cell.foreground, kDefaultColour);
        EXPECT_EQ(cell.background, kDefaultColour);
    }
}

// F2 typed before the program starts is no press of this run: the run goes on and the closing
// lines come once. Nor does a sequence cut short join a later key.
TEST_F(ConsoleTerminalTest, KeysTypedBeforeTheStartAreDiscarded) {
    for (const std::string_view typed : {kF2Xterm, std::string_view("\x1b[12~"),
                                         std::string_view("\x1b"), std::string_view("\x1bO")}) {
        SCOPED_TRACE(visibleBytes(typed));
        writeLeague(kGameInSlotFive);
        SessionOptions options = this->options();
        options.keysBeforeStart = std::string(typed);
        PtySession session(options);
        ASSERT_TRUE(session.waitForRawMode()) << session.describe();
        if (typed.size() < 3) {
            // "Q" after a cut "ESC O" must not become F2.
            ASSERT_TRUE(session.waitForText("  1 No Game")) << session.describe();
            session.sendKeys(typed.size() == 1 ? "OQ" : "Q");
        }
        ASSERT_TRUE(pressKeysUntil(session, [&](std::chrono::milliseconds wait) {
            return session.waitForText(kClosingSecond, wait);
        })) << session.describe();
        EXPECT_TRUE(session.screen().find("Deleted 1 Completed").has_value()) << session.describe();
        ASSERT_TRUE(pressKeysUntilExit(session).has_value());
        EXPECT_EQ(occurrences(session.terminalBytes(), kClosingSecond), 1u) << session.describe();
        expectModesRestored(session);
    }
}

// A lone Esc ends a pause like any key; F2 whose bytes come apart is still F2.
TEST_F(ConsoleTerminalTest, LoneEscEndsAPauseAndSplitF2StaysF2) {
    const struct {
        const char* name;
        std::string_view first;
        std::string_view rest;
    } rows[] = {
        {"SS3 form split after ESC", "\x1b", "OQ"},
        {"SS3 form split after ESC O", "\x1bO", "Q"},
        {"CSI form split inside", "\x1b[1", "2~"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        writeLeague(kGameInSlotFive);
        const auto before = dataFiles();
        PtySession session(options());
        ASSERT_TRUE(session.waitForRawMode()) << session.describe();
        ASSERT_TRUE(session.waitForText("  1 No Game")) << session.describe();
        session.sendKeys(row.first);
        std::this_thread::sleep_for(10ms);
        session.sendKeys(row.rest);
        ASSERT_TRUE(session.waitForText(kClosingSecond)) << session.describe();
        // F2 came before slot 5: nothing was removed.
        EXPECT_FALSE(session.screen().find("Deleted").has_value()) << session.describe();
        session.sendKeys("\x1b");  // a lone Esc ends the closing pause
        EXPECT_EQ(session.waitForExit(kPauseEndsAtOnce), ExitStatus::exited(0))
            << session.describe();
        ASSERT_TRUE(session.waitForExit());
        EXPECT_EQ(occurrences(session.terminalBytes(), kClosingSecond), 1u);
        EXPECT_EQ(dataFiles(), withLockFile(before));
        expectModesRestored(session);
    }
}

}  // namespace
}  // namespace reriduru::harness

namespace reriduru::harness {
namespace {

// Types a blank now and then, so that every slot's pause ends soon, until the closing lines show.
bool typeThroughThePauses(PtySession& session) {
    // After the sweep's summary no pause comes before the closing one: keys stop there, so that
    // none of them can end the closing pause, which the caller ends with a key of its own.
    for (int tries = 0; tries < 2000; ++tries) {
        if (session.waitForText("Inactive DRIM Games..", 20ms)) {
            return session.waitForText(kClosingSecond);
        }
        session.sendKeys(" ");
    }
    return false;
}

// Leagues on the real date: a finished game of long ago in slot 1, which every run removes, and
// `staying` games of today after it.
class TerminalStreamTest : public ::testing::Test {
  protected:
    static void writeLeague(const RunDir& dir, int staying) {
        std::map<int, std::string> games = {{1, gameLine("ANN LEE", "BOB RAY", "X", "01-01-2000")}};
        for (int slot = 2; slot < 2 + staying; ++slot)
            games[slot] = gameLine("BOB RAY", "ANN LEE", "W", todayGameDate());
        harness::writeLeague(dir, games);
    }
    void writeLeague(int staying) {
        dir_.emplace();
        writeLeague(*dir_, staying);
    }
    SessionOptions options() const {
        SessionOptions options;
        options.directory = dir_->path();
        return options;
    }
    // The program under `strace`, its output to `output`, with a fault that `injection` (strace's
    // own arguments) brings about; strace's trace itself is thrown away.
    SessionOptions injectedOptions(const std::filesystem::path& strace, StandardOutput output,
                                   std::initializer_list<std::string> injection) const {
        SessionOptions options = this->options();
        options.output = output;
        options.program = strace;
        options.arguments = {"-f", "-qq", "-o", "/dev/null"};
        options.arguments.insert(options.arguments.end(), injection);
        options.arguments.push_back(defaultProgram().string());
        return options;
    }
    std::optional<RunDir> dir_;
};

// Each slot line with its pause reaches the terminal in at most two writes: the calls grow by
// at most two for each slot line more.
TEST_F(TerminalStreamTest, SlotLinesReachTheTerminalInAtMostTwoWritesEach) {
    const std::optional<std::filesystem::path> strace = programOnPath("strace");
    if (!strace) GTEST_SKIP() << "strace is not installed";
    std::map<int, size_t> writes;
    for (const int staying : {1, 11}) {
        SCOPED_TRACE(staying);
        writeLeague(staying);
        SessionOptions options = this->options();
        const std::string trace = dir_->pathOf("trace").string();
        options.program = *strace;
        options.arguments = {"-f",          "-qq", "-e",
                             "trace=write", "-e",  "signal=none",
                             "-o",          trace, defaultProgram().string()};
        PtySession session(options);
        ASSERT_TRUE(session.waitForRawMode()) << session.describe();
        ASSERT_TRUE(typeThroughThePauses(session)) << session.describe();
        session.sendKeys("x");
        ASSERT_EQ(session.waitForExit(), ExitStatus::exited(0)) << session.describe();
        std::istringstream lines(readFile(trace));
        size_t count = 0;
        for (std::string line; std::getline(lines, line);)
            if (line.find(" write(1,") != std::string::npos) ++count;
        writes[staying] = count;
        EXPECT_EQ(session.terminalBytes().find("\r\r\n"), std::string::npos)
            << "a line end whose CR the terminal doubles";
    }
    EXPECT_GT(writes[11], writes[1]);
    EXPECT_LE(writes[11] - writes[1], 2u * 10u) << writes[1] << " and " << writes[11];
}

// Line ends are LF alone where the terminal's output processing makes them CR LF, and CR LF
// where it does not: the screen the run leaves is the same.
TEST_F(TerminalStreamTest, TheScreenIsTheSameWhateverTheTerminalDoesWithALineFeed) {
    std::vector<ScreenImage> screens;
    for (const bool onlcr : {true, false}) {
        SCOPED_TRACE(onlcr ? "onlcr" : "-onlcr");
        writeLeague(20);  // enough to scroll the window
        SessionOptions options = this->options();
        options.program = "/bin/sh";
        // Without echo, so that the key that ends the closing pause leaves no trace on the
        // screen should the pause have been ended already by a key typed through the others.
        options.arguments = {
            "-c", std::string(onlcr ? "stty onlcr -echo" : "stty -onlcr -echo") + " && exec \"$0\"",
            defaultProgram().string()};
        PtySession session(options);
        ASSERT_TRUE(session.waitForRawMode()) << session.describe();
        ASSERT_TRUE(typeThroughThePauses(session)) << session.describe();
        session.sendKeys("x");
        ASSERT_EQ(session.waitForExit(), ExitStatus::exited(0)) << session.describe();
        screens.push_back(session.screen());
    }
    ASSERT_EQ(screens.size(), 2u);
    for (int row = 1; row <= 25; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(screens[0].rowText(row), screens[1].rowText(row));
        for (int column = 1; column <= 80; ++column) {
            EXPECT_EQ(screens[0].cell(row, column).foreground,
                      screens[1].cell(row, column).foreground);
            EXPECT_EQ(screens[0].cell(row, column).background,
                      screens[1].cell(row, column).background);
        }
    }
    EXPECT_EQ(screens[0].cursor, screens[1].cursor);
    EXPECT_EQ(screens[0].cursor, (ScreenPosition{1, 1}));
}

// A stop that the system discards (the program leads its own session, so no shell would continue
// it) leaves the run going at once: the terminal is taken again as after a continue, and the run
// ends with the same screen as a run that was never stopped.
TEST_F(TerminalStreamTest, AStopThatDoesNotStopTheRunLeavesTheScreenAsItWouldBe) {
    std::vector<ScreenImage> screens;
    for (const bool stopped : {false, true}) {
        SCOPED_TRACE(stopped ? "stop sent" : "no stop");
        writeLeague(6);
        PtySession session(options());
        ASSERT_TRUE(session.waitForRawMode()) << session.describe();
        ASSERT_TRUE(session.waitForText("  2 Game still")) << session.describe();
        if (stopped) session.sendSignal(SIGTSTP);
        // Nothing is typed until the pause has ended by itself: a key typed while the handler
        // has the terminal given back would be echoed.
        ASSERT_TRUE(session.waitForText("  3 Game still")) << session.describe();
        ASSERT_TRUE(typeThroughThePauses(session)) << session.describe();
        session.sendKeys("x");
        ASSERT_EQ(session.waitForExit(), ExitStatus::exited(0)) << session.describe();
        screens.push_back(session.screen());
    }
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_EQ(screens[1].dump(), screens[0].dump());
}

// A signal that ends the run while its output is held (here as the new player file is created,
// with no wait since the summary) still brings what the run had shown to the screen and to the
// transcript.
TEST_F(TerminalStreamTest, AnEndingSignalStillShowsWhatTheRunHadShown) {
    const std::optional<std::filesystem::path> strace = programOnPath("strace");
    if (!strace) GTEST_SKIP() << "strace is not installed";
    for (const StandardOutput output : {StandardOutput::File, StandardOutput::Terminal}) {
        const bool toFile = output == StandardOutput::File;
        SCOPED_TRACE(toFile ? "transcript in a file" : "screen");
        writeLeague(1);
        PtySession session(injectedOptions(
            *strace, output, {"-P", "PLAYER.BBU", "-e", "inject=openat:signal=SIGTERM:when=1"}));
        // No key is typed: the one slot's pause runs its length. A key typed once the handler
        // has given the terminal back would be echoed and move the cursor.
        const std::optional<ExitStatus> status = session.waitForExit(kLongWait);
        ASSERT_TRUE(status.has_value()) << session.describe();
        EXPECT_EQ(*status, ExitStatus::killedBy(SIGTERM)) << session.describe();
        if (toFile) {
            const std::string transcript = readFile(dir_->pathOf("transcript.out"));
            EXPECT_TRUE(transcript.ends_with("Inactive DRIM Games..\r\nUpdating Player File."))
                << visibleBytes(transcript);
        } else {
            const ScreenImage screen = session.screen();
            const std::optional<ScreenPosition> at = screen.find("Updating Player File.");
            ASSERT_TRUE(at.has_value()) << screen.dump();
            EXPECT_EQ(screen.cursor, (ScreenPosition{at->row, at->column + 21})) << screen.dump();
        }
    }
}

// A file step held up by the disk (here the rotation's second rename, slowed by seconds) finds
// everything the run has shown before it already on the screen and in the transcript: the
// backup progress up to the dot of the first rename, while the new player file still stands
// under its own name.
TEST_F(TerminalStreamTest, ASlowFileStepFindsItsMessageAlreadyShown) {
    const std::optional<std::filesystem::path> strace = programOnPath("strace");
    if (!strace) GTEST_SKIP() << "strace is not installed";
    // "Creating BackUp Files.." and a dot for each step done: the directory synced, the two
    // old backups made sure of and deleted, the first rename.
    constexpr std::string_view kShownBeforeTheStep = "Creating BackUp Files........";
    for (const StandardOutput output : {StandardOutput::Terminal, StandardOutput::File}) {
        const bool toFile = output == StandardOutput::File;
        SCOPED_TRACE(toFile ? "transcript in a file" : "screen");
        writeLeague(1);
        PtySession session(injectedOptions(*strace, output,
                                           {"-e", "inject=renameat2:delay_enter=3000000:when=2"}));
        // No key is typed: the one slot's pause runs its length.
        if (toFile) {
            ASSERT_TRUE(session.waitForOutput([&](std::string_view transcript) {
                return transcript.ends_with(kShownBeforeTheStep);
            })) << visibleBytes(session.outputBytes());
        } else {
            ASSERT_TRUE(session.waitForText(kShownBeforeTheStep)) << session.describe();
            const ScreenImage screen = session.screen();
            const std::optional<ScreenPosition> at = screen.find(kShownBeforeTheStep);
            ASSERT_TRUE(at.has_value()) << screen.dump();
            EXPECT_EQ(screen.trimmedRow(at->row), kShownBeforeTheStep) << screen.dump();
        }
        // The step it announces is still to come.
        EXPECT_TRUE(dir_->exists("PLAYER.BBU"));
        EXPECT_FALSE(dir_->exists("PLAYER.BGN"));
        // A key typed once the closing lines are out ends the closing pause.
        ASSERT_TRUE(toFile ? session.waitForOutput(endsWithTheClosing)
                           : session.waitForText(kClosingSecond))
            << session.describe();
        session.sendKeys("x");
        ASSERT_EQ(session.waitForExit(), ExitStatus::exited(0)) << session.describe();
    }
}

// A run started as a job in the background of an interactive shell leaves the terminal alone,
// whichever of its streams are the terminal: it is not stopped for taking the keyboard, it
// neither clears the screen nor draws on it, the terminal keeps the shell's modes, and the plain
// transcript goes to standard output (the terminal, between the shell's lines, or the file).
TEST_F(TerminalStreamTest, AJobInTheBackgroundLeavesTheTerminalAlone) {
    const struct {
        const char* name;
        const char* redirection;
        bool transcriptOnTheTerminal;
    } rows[] = {
        {"standard streams on the terminal", "", true},
        {"standard output to a file", " >out.txt", false},
        {"standard input from /dev/null", " </dev/null", true},
    };
    // The runs go on side by side: with no keyboard, each waits out its pauses.
    std::vector<std::unique_ptr<RunDir>> dirs;
    std::vector<std::unique_ptr<PtySession>> sessions;
    for (const auto& row : rows) {
        dirs.push_back(std::make_unique<RunDir>());
        writeLeague(*dirs.back(), 1);
        SessionOptions options;
        options.directory = dirs.back()->path();
        options.program = "/bin/bash";
        options.arguments = {"--norc", "--noprofile", "-i"};
        options.environment = {"PS1=$ ", "RUN=" + defaultProgram().string()};
        sessions.push_back(std::make_unique<PtySession>(options));
        PtySession& shell = *sessions.back();
        ASSERT_TRUE(shell.waitForText("$ ")) << shell.describe();
        // What the shell says afterwards, in capitals, so that it is never the line typed.
        shell.sendKeys(std::string("stty -g >m0; $RUN") + row.redirection +
                       " & wait %1; s=$?; stty -g | cmp -s - m0 && m=kept;"
                       " echo \"status=$s modes=$m\" | tr a-z A-Z\r");
    }
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        PtySession& shell = *sessions[i];
        ASSERT_TRUE(shell.waitForText("STATUS=")) << shell.describe();
        const ScreenImage screen = shell.screen();
        // A job stopped for its terminal would give 128 and the signal's number.
        EXPECT_TRUE(screen.find("STATUS=0 MODES=KEPT").has_value()) << screen.dump();
        EXPECT_TRUE(screen.trimmedRow(1).starts_with("$ stty -g")) << screen.dump();
        const std::string bytes = shell.terminalBytes();
        EXPECT_EQ(bytes.find("\x1b[2J"), std::string::npos) << visibleBytes(bytes);
        EXPECT_EQ(bytes.find("\x1b[4;20r"), std::string::npos) << visibleBytes(bytes);
        if (rows[i].transcriptOnTheTerminal) {
            EXPECT_TRUE(screen.find(kClosingSecond).has_value()) << screen.dump();
        } else {
            EXPECT_FALSE(screen.find(kClosingSecond).has_value()) << screen.dump();
            const std::string transcript = readFile(dirs[i]->pathOf("out.txt"));
            EXPECT_TRUE(endsWithTheClosing(transcript)) << visibleBytes(transcript);
            EXPECT_EQ(transcript.find('\x1b'), std::string::npos) << visibleBytes(transcript);
        }
        shell.sendKeys("exit\r");
        EXPECT_TRUE(shell.waitForExit().has_value()) << shell.describe();
    }
}

}  // namespace
}  // namespace reriduru::harness
