// The whole job on fixture leagues at a fixed date: the screen of an 80 x 25 terminal with
// its colours, the data directory afterwards byte for byte, and the transcript of the same run
// with standard output redirected. Each fixture directory holds before/ (the three input
// files), transcript.txt and, for a run that changes files, after/ (every file the run leaves,
// by name).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "harness/dates.h"
#include "harness/file_bytes.h"
#include "harness/fixtures.h"
#include "harness/key_presses.h"
#include "harness/pty_session.h"
#include "harness/run_dir.h"
#include "harness/run_fixture.h"
#include "harness/run_texts.h"
#include "rules/rotation/rotation_journal.h"

namespace reriduru::harness {
namespace {

using Files = DirectoryFiles;

constexpr std::string_view kStays = "Game still in progress OR not yet scheduled for deletion..";
constexpr std::string_view kCompletedLabel = "Completed Game Removed: ";
constexpr std::string_view kInactiveLabel = "Inactive Game  Removed: ";
constexpr std::string_view kCreditStart = "    Game Abandoned.. Player ";
constexpr std::string_view kCreditEnd = " Credited with one LOSS.";
constexpr std::string_view kPlayerProgress = "Updating Player File.";
constexpr std::string_view kIndexProgress = "Updating Game Index File.";
constexpr std::string_view kBackupProgress = "Creating BackUp Files..";
constexpr std::string_view kHitAnyKey = "Hit any key to return to system";
const std::regex kErrorLine = errorLinePattern("Path/File access error");

constexpr int kBlack = 0, kBlue = 1, kLightGrey = 7, kLightGreen = 10, kLightCyan = 11,
              kLightRed = 12, kYellow = 14, kBrightWhite = 15;
constexpr int kWindowTop = 4, kWindowBottom = 20;

// The lines of a transcript, each of which ended with CR LF.
std::vector<std::string> linesOf(std::string_view transcript) {
    std::vector<std::string> lines;
    for (size_t end; (end = transcript.find("\r\n")) != std::string_view::npos;) {
        lines.emplace_back(transcript.substr(0, end));
        transcript.remove_prefix(end + 2);
    }
    EXPECT_TRUE(transcript.empty()) << "a transcript ends with CR LF";
    return lines;
}

void expectFiles(const Files& withRecord, const Files& expected) {
    // The record of the last run holds the owner of the files: it is checked on its own.
    const Files actual = expected.contains("RERIDURU.LST") ? withRecord : leagueFiles(withRecord);
    std::string actualNames, expectedNames;
    for (const auto& [name, bytes] : actual) actualNames += name + " ";
    for (const auto& [name, bytes] : expected) expectedNames += name + " ";
    EXPECT_EQ(actualNames, expectedNames);
    for (const auto& [name, bytes] : expected) {
        const auto found = actual.find(name);
        if (found == actual.end()) continue;
        EXPECT_TRUE(found->second == bytes) << name << " holds\n"
                                            << visibleBytes(found->second) << "\ninstead of\n"
                                            << visibleBytes(bytes);
    }
}

bool closingPauseRuns(const ScreenImage& screen) {
    return screen.find(kClosingSecond).has_value() && screen.cursor == ScreenPosition{1, 1};
}

bool errorStopWaits(const ScreenImage& screen) {
    return screen.find(kHitAnyKey).has_value();
}

// A piece of a screen line in its foreground colour; the background is black throughout.
struct Segment {
    std::string text;
    int foreground;
};
using ColouredLine = std::vector<Segment>;

bool isSlotNumber(std::string_view text) {
    if (text.size() != 4 || text[3] != ' ' || text[2] < '0' || text[2] > '9') return false;
    return text[0] == ' ' && (text[1] == ' ' || (text[1] >= '1' && text[1] <= '9'));
}

// The colours in which a line of the progress window is shown, told from its text. A line made
// only of dots continues the progress line before it, in its colour.
ColouredLine colouredLine(const std::string& line, int previousColour) {
    const auto startsWith = [&](std::string_view prefix) { return line.starts_with(prefix); };
    if (line.size() > 4 && isSlotNumber(std::string_view(line).substr(0, 4))) {
        const std::string number = line.substr(0, 4), rest = line.substr(4);
        if (rest == "No Game") return {{number, kBrightWhite}, {rest, kBrightWhite}};
        if (rest == kStays) return {{number, kBrightWhite}, {rest, kLightGreen}};
        const size_t days = rest.rfind(" Days=");
        if ((rest.starts_with(kCompletedLabel) || rest.starts_with(kInactiveLabel)) &&
            days != std::string::npos) {
            return {{number, kBrightWhite},
                    {rest.substr(0, days), kYellow},
                    {rest.substr(days), kBrightWhite}};
        }
    } else if (startsWith(kCreditStart) && line.ends_with(kCreditEnd)) {
        const size_t nameLength = line.size() - kCreditStart.size() - kCreditEnd.size();
        return {{std::string(kCreditStart), kLightRed},
                {line.substr(kCreditStart.size(), nameLength), kBrightWhite},
                {std::string(kCreditEnd), kLightRed}};
    } else if (startsWith(kPlayerProgress)) {
        return {{line, kLightGreen}};
    } else if (startsWith(kIndexProgress)) {
        return {{line, kLightCyan}};
    } else if (startsWith(kBackupProgress)) {
        return {{line, kLightRed}};
    } else if (!line.empty() && line.find_first_not_of('.') == std::string::npos) {
        return {{line, previousColour}};
    } else if (line.empty() || startsWith("The KRV Maintenance Program has Deleted") ||
               line == "No updates required.." || line == kClosingFirst || line == kClosingSecond) {
        return {{line, kBrightWhite}};
    }
    ADD_FAILURE() << "no colour known for the line \"" << line << "\"";
    return {{line, kBrightWhite}};
}

// The rows 4 to 20 of the window after the lines were shown in it, each ended by a line
// break but the last when `lastLineEnded` is false: a line break on row 20 scrolls the window.
// `cursorRow` tells the row of the cursor afterwards.
std::vector<ColouredLine> windowRows(const std::vector<std::string>& lines, bool lastLineEnded,
                                     int& cursorRow) {
    std::vector<ColouredLine> rows(kWindowBottom - kWindowTop + 1);
    size_t cursor = 0;
    int colour = kBrightWhite;
    for (size_t i = 0; i < lines.size(); ++i) {
        rows[cursor] = colouredLine(lines[i], colour);
        colour = rows[cursor].back().foreground;
        if (i + 1 == lines.size() && !lastLineEnded) break;
        if (cursor + 1 < rows.size()) {
            ++cursor;
        } else {
            rows.erase(rows.begin());
            rows.emplace_back();
        }
    }
    cursorRow = kWindowTop + static_cast<int>(cursor);
    return rows;
}

// A row as three strings of 80 characters: its text, and the foreground and the background of
// each cell as a hex digit; '*' in an expected colour string takes any colour.
struct RowImage {
    std::string text = std::string(80, ' ');
    std::string foregrounds = std::string(80, '*');
    std::string backgrounds = std::string(80, '0');

    void put(int column, std::string_view piece, int foreground, int background = kBlack) {
        for (size_t i = 0; i < piece.size() && column + i <= 80; ++i) {
            text[column - 1 + i] = piece[i];
            foregrounds[column - 1 + i] = colourDigit(foreground);
            backgrounds[column - 1 + i] = colourDigit(background);
        }
    }
    static char colourDigit(int colour) {
        return colour >= 0 && colour < 16 ? "0123456789abcdef"[colour] : '?';
    }
};

void expectRow(const ScreenImage& screen, int row, const RowImage& expected) {
    RowImage actual;
    actual.text = screen.text(row, 1, 80);
    for (int c = 1; c <= 80; ++c) {
        const ScreenCell& cell = screen.cell(row, c);
        const size_t i = static_cast<size_t>(c - 1);
        actual.foregrounds[i] =
            expected.foregrounds[i] == '*' ? '*' : RowImage::colourDigit(cell.foreground);
        actual.backgrounds[i] =
            expected.backgrounds[i] == '*' ? '*' : RowImage::colourDigit(cell.background);
    }
    EXPECT_EQ(actual.text, expected.text) << "text of row " << row;
    EXPECT_EQ(actual.foregrounds, expected.foregrounds) << "foregrounds of row " << row;
    EXPECT_EQ(actual.backgrounds, expected.backgrounds) << "backgrounds of row " << row;
}

// The heading in rows 1 and 2 and the progress window in rows 4 to 20, from the transcript's
// lines: its first line is the banner, its second the heading's report, the rest the window's.
// When the last line is not ended, the rows below it are not looked at.
void expectRunScreen(const ScreenImage& screen, const std::vector<std::string>& lines,
                     bool lastLineEnded) {
    SCOPED_TRACE(screen.dump());
    ASSERT_GE(lines.size(), 3u);
    RowImage banner;
    banner.put(1, lines[0], kYellow, kBlue);
    banner.put(static_cast<int>(lines[0].size()) + 1, std::string(80, ' '), kLightGrey);
    expectRow(screen, 1, banner);
    RowImage report;
    report.put(16, lines[1], kYellow);
    expectRow(screen, 2, report);
    expectRow(screen, 3, RowImage{});

    int cursorRow = 0;
    const std::vector<ColouredLine> rows =
        windowRows({lines.begin() + 2, lines.end()}, lastLineEnded, cursorRow);
    for (int r = kWindowTop; r <= (lastLineEnded ? kWindowBottom : cursorRow); ++r) {
        RowImage expected;
        int column = 1;
        for (const Segment& segment : rows[r - kWindowTop]) {
            expected.put(column, segment.text, segment.foreground);
            column += static_cast<int>(segment.text.size());
        }
        expectRow(screen, r, expected);
    }
}

void expectRowsBelowWindowEmpty(const ScreenImage& screen) {
    SCOPED_TRACE(screen.dump());
    for (int r = kWindowBottom + 1; r <= 25; ++r) expectRow(screen, r, RowImage{});
}

struct FixtureRun {
    std::string name;
    std::string fixture;        // a directory of tests/fixtures
    Files earlierFiles;         // left in the directory by earlier runs, beside before/
    std::string expectedFiles;  // the fixture's directory of the files the run leaves
};

const FixtureRun kFixtureRuns[] = {
    {"worked example, first run without backups", "worked_example", {}, "after"},
    {"typical run, whose lines scroll the window", "typical_run", {}, "after"},
    {"new files left by an interrupted run are replaced",
     "worked_example",
     {{"PLAYER.BBU", "PIPDANCER PLAYERS, 2024 \r\nANN LEE, 10, 1"}, {"drim.ibu", "\r\n\r\nANN"}},
     "after"},
    {"the backups of an earlier run are replaced by this run's previous files",
     "worked_example",
     {{"PLAYER.BKU", "OLD PLAYERS\r\nZED, 1, 2, 3, 4, 5\r\n"}, {"drim.bku", "OLD GAMES\r\n"}},
     "after"},
    {"a run that removes nothing changes no file", "nothing_removed", {}, "before"},
};

void prepare(const RunDir& dir, const FixtureRun& row) {
    dir.copyFrom(fixturePath(row.fixture) / "before");
    for (const auto& [name, bytes] : row.earlierFiles) dir.write(name, bytes);
}

SessionOptions optionsFor(const RunDir& dir, StandardOutput output) {
    SessionOptions options;
    options.directory = dir.path();
    options.fakeDate = kFixedDate;
    options.output = output;
    return options;
}

TEST(WholeRunTest, FixtureRunsShowTheirScreenLeaveTheirFilesAndWriteTheirTranscript) {
    for (const FixtureRun& row : kFixtureRuns) {
        SCOPED_TRACE(row.name);
        const std::filesystem::path fixture = fixturePath(row.fixture);
        const std::string transcript = readFile(fixture / "transcript.txt");
        const Files expectedFiles = withLockFile(regularFilesIn(fixture / row.expectedFiles));
        {
            SCOPED_TRACE("on the terminal");
            RunDir dir;
            prepare(dir, row);
            PtySession session(optionsFor(dir, StandardOutput::Terminal));
            ASSERT_TRUE(session.waitForRawMode()) << session.describe();
            ASSERT_TRUE(pressKeysUntil(session, [&](std::chrono::milliseconds wait) {
                return session.waitUntil(closingPauseRuns, wait);
            })) << session.describe();
            const ScreenImage screen = session.screen();
            session.sendKeys("x");
            EXPECT_EQ(session.waitForExit(), ExitStatus::exited(0)) << session.describe();
            expectRunScreen(screen, linesOf(transcript), true);
            expectRowsBelowWindowEmpty(screen);
            expectFiles(dir.contents(), expectedFiles);
        }
        {
            SCOPED_TRACE("standard output redirected");
            RunDir dir;
            prepare(dir, row);
            PtySession session(optionsFor(dir, StandardOutput::Pipe));
            ASSERT_TRUE(session.waitForRawMode()) << session.describe();
            ASSERT_TRUE(pressKeysUntilOutput(session, endsWithTheClosing)) << session.describe();
            session.sendKeys("x");
            EXPECT_EQ(session.waitForExit(), ExitStatus::exited(0)) << session.describe();
            const std::string output = session.outputBytes();
            EXPECT_TRUE(output == transcript) << visibleBytes(output);
            EXPECT_EQ(output.find('\x1b'), std::string::npos);
            expectFiles(dir.contents(), expectedFiles);
        }
    }
}

// Makes a file immutable for the life of the guard (even root may then neither write, delete
// nor rename it); `made` is false where the file system or the user cannot do this.
class ImmutableFile {
  public:
    explicit ImmutableFile(std::filesystem::path path) : path_(std::move(path)) {
        made_ = std::system(("chattr +i '" + path_.string() + "' 2>/dev/null").c_str()) == 0;
    }
    ~ImmutableFile() {
        if (made_ && std::system(("chattr -i '" + path_.string() + "'").c_str()) != 0) {
            ADD_FAILURE() << "cannot make " << path_ << " writable again";
        }
    }
    ImmutableFile(const ImmutableFile&) = delete;
    ImmutableFile& operator=(const ImmutableFile&) = delete;
    bool made() const { return made_; }

  private:
    std::filesystem::path path_;
    bool made_ = false;
};

TEST(WholeRunTest, ReadOnlyGameIndexBackupStopsTheRotationBeforeAnyLiveFileChanges) {
    const std::filesystem::path fixture = fixturePath("worked_example");
    const Files before = regularFilesIn(fixture / "before");
    const Files after = regularFilesIn(fixture / "after");
    const std::string oldPlayers = "OLD PLAYERS\r\nZED, 1, 2, 3, 4, 5\r\n";
    const std::string oldGames = "OLD GAMES\r\n";
    // Steps: close the new index, make sure of the player backup, delete it, make sure of the
    // index backup: refused. The new files are complete, the live files and the immutable
    // backup as they were, the old player backup gone. The journal of the rotation, written
    // before its first step that changes a file, stays.
    Files expectedFiles = withLockFile(before);
    expectedFiles["PLAYER.BBU"] = after.at("player.bgn");
    expectedFiles["DRIM.IBU"] = after.at("drim.idx");
    expectedFiles["DRIM.BKU"] = oldGames;
    const FixtureData data = loadFixtureData("worked_example");
    expectedFiles["RERIDURU.JNL"] = journalText(
        RotationJournal{stampOf(after.at("player.bgn")), stampOf(after.at("drim.idx")),
                        stampOf(before.at("player.bgn")), stampOf(before.at("drim.idx")),
                        data.playersRead, data.gamesRead});
    std::vector<std::string> lines = linesOf(readFile(fixture / "transcript.txt"));
    while (!lines.back().starts_with(kBackupProgress)) lines.pop_back();
    lines.back() = std::string(kBackupProgress) + "...";

    for (const StandardOutput output : {StandardOutput::Terminal, StandardOutput::Pipe}) {
        SCOPED_TRACE(output == StandardOutput::Terminal ? "on the terminal"
                                                        : "standard output redirected");
        RunDir dir;
        dir.copyFrom(fixture / "before");
        dir.write("PLAYER.BKU", oldPlayers);
        dir.write("DRIM.BKU", oldGames);
        std::optional<ImmutableFile> immutable(std::in_place, dir.pathOf("DRIM.BKU"));
        if (!immutable->made()) GTEST_SKIP() << "chattr +i does not work here";

        PtySession session(optionsFor(dir, output));
        ASSERT_TRUE(session.waitForRawMode()) << session.describe();
        if (output == StandardOutput::Terminal) {
            ASSERT_TRUE(pressKeysUntil(session, [&](std::chrono::milliseconds wait) {
                return session.waitUntil(errorStopWaits, wait);
            })) << session.describe();
            const ScreenImage screen = session.screen();
            // The error stop discards the keys typed before it waits for one.
            EXPECT_EQ(pressKeysUntilExit(session), ExitStatus::exited(1)) << session.describe();
            expectRunScreen(screen, lines, false);
            const int backupRow = screen.find(lines.back())->row;
            bool errorShown = false;
            for (int r = backupRow + 1; r <= 25; ++r) {
                errorShown |= std::regex_search(screen.rowText(r), kErrorLine);
            }
            EXPECT_TRUE(errorShown) << screen.dump();
            EXPECT_FALSE(screen.find(kClosingFirst).has_value()) << screen.dump();
        } else {
            EXPECT_EQ(pressKeysUntilExit(session), ExitStatus::exited(1)) << session.describe();
            std::string expectedStart;
            for (const std::string& line : lines) expectedStart += line + "\r\n";
            expectedStart.resize(expectedStart.size() - 2);  // the error stop ends the line
            const std::string transcript = session.outputBytes();
            EXPECT_TRUE(transcript.starts_with(expectedStart)) << visibleBytes(transcript);
            EXPECT_TRUE(isOnlyErrorLine(
                transcript.substr(std::min(expectedStart.size(), transcript.size())),
                "Path/File access error"))
                << visibleBytes(transcript);
        }
        expectFiles(dir.contents(), expectedFiles);

        // Once the backup may be replaced again, the next run completes the rotation from its
        // journal, says so, and finds nothing more to do.
        immutable.reset();
        PtySession next(optionsFor(dir, StandardOutput::Pipe));
        EXPECT_EQ(pressKeysUntilExit(next), ExitStatus::exited(0)) << next.describe();
        const std::string transcript = next.outputBytes();
        EXPECT_NE(
            transcript.find("\r\nBackUp of an interrupted run completed from RERIDURU.JNL..\r\n"),
            std::string::npos)
            << visibleBytes(transcript);
        EXPECT_NE(transcript.find("No updates required.."), std::string::npos)
            << visibleBytes(transcript);
        expectFiles(dir.contents(), after);
    }
}

// ---- Files the loaders judge before a rewrite ----

// Edits of the worked example's input files, and what the run with standard output redirected
// then does: the whole job as in the fixture, or a refusal of the rewrite that changes no file.
struct EditedRun {
    std::string name;
    Files edits;                   // input files replaced, by name
    std::string refusal;           // the error line's message; empty: the whole job is done
    std::size_t fixtureLines = 0;  // for a refusal: how many lines the transcript shares with the
                                   // fixture's before the summary and the error line
    // For a whole job: a text of the fixture's transcript and what the transcript shows instead.
    std::pair<std::string, std::string> shownAs = {};
};

std::string withEnd(std::string text, std::string_view end) {
    while (!text.empty() && text.back() == '\x1A') text.pop_back();
    return text + std::string(end);
}

std::vector<EditedRun> editedRuns() {
    const std::filesystem::path before = fixturePath("worked_example") / "before";
    const std::string players = readFile(before / "player.bgn");
    const std::string games = readFile(before / "drim.idx");
    std::string padded = withEnd(players, "\x1A");
    padded.append((128 - padded.size() % 128) % 128, '\x1A');
    std::string sevenFields = players;
    sevenFields.replace(sevenFields.find("1410, F"), 7, "1410, F, 7");
    std::string openQuote = games;
    openQuote.replace(openQuote.find("CAL OX, DEE FOX"), 15, "CAL OX, \"DEE FOX");
    // A name that would retitle and clear the terminal of whoever reads the transcript.
    std::string sequences = games;
    sequences.replace(sequences.find("BOB RAY"), 7, "BOB\x1b]0;x\x07\x1b[2JRAY");
    using namespace std::string_literals;
    return {
        {"player file padded with end marks to a 128-byte boundary",
         {{"player.bgn", padded}},
         "",
         0},
        {"player file ending CR LF 1Ah 1Ah", {{"player.bgn", withEnd(players, "\x1A\x1A")}}, "", 0},
        {"player file ending CR LF 1Ah CR LF",
         {{"player.bgn", withEnd(players, "\x1A\r\n")}},
         "",
         0},
        {"game index ending 1Ah NUL NUL", {{"drim.idx", games + "\x1A\0\0"s}}, "", 0},
        {"control codes in a removed game's name reach the transcript in caret form",
         {{"drim.idx", sequences}},
         "",
         0,
         {"BOB RAY", "BOB^[]0;x^G^[[2JRAY"}},
        {"a player line of seven fields",
         {{"player.bgn", sevenFields}},
         "player.bgn line 7 would not be rewritten as read",
         10},
        {"a quote left open in game slot 2 takes the later games",
         {{"drim.idx", openQuote}},
         "drim.idx line 2 would not be rewritten as read",
         3},
        {"data after padding",
         {{"player.bgn", withEnd(players, "\x1A\r\nIVY ASH, 0, 0, 0, 1400, H\r\n")}},
         "player.bgn line 9 would not be rewritten as read",
         10},
    };
}

TEST(WholeRunTest, EditedFilesAreRewrittenOrRefusedBeforeAnyFileChanges) {
    const std::filesystem::path fixture = fixturePath("worked_example");
    const Files before = regularFilesIn(fixture / "before");
    const Files after = regularFilesIn(fixture / "after");
    const std::vector<std::string> fixtureLines = linesOf(readFile(fixture / "transcript.txt"));
    for (const EditedRun& row : editedRuns()) {
        SCOPED_TRACE(row.name);
        Files input = before;
        for (const auto& [name, bytes] : row.edits) input[name] = bytes;
        RunDir dir;
        for (const auto& [name, bytes] : input) dir.write(name, bytes);

        PtySession session(optionsFor(dir, StandardOutput::Pipe));
        ASSERT_TRUE(session.waitForRawMode()) << session.describe();
        EXPECT_EQ(pressKeysUntilExit(session), ExitStatus::exited(row.refusal.empty() ? 0 : 1))
            << session.describe();
        const std::string transcript = session.outputBytes();

        if (row.refusal.empty()) {
            // The padding is never read and not carried into the new files; the backups are
            // the files as they were.
            Files expected = after;
            expected["PLAYER.BKU"] = input.at("player.bgn");
            expected["DRIM.BKU"] = input.at("drim.idx");
            std::string expectedTranscript = readFile(fixture / "transcript.txt");
            if (const auto& [text, shown] = row.shownAs; !text.empty())
                expectedTranscript.replace(expectedTranscript.find(text), text.size(), shown);
            EXPECT_TRUE(transcript == expectedTranscript) << visibleBytes(transcript);
            expectFiles(dir.contents(), expected);
            continue;
        }
        std::string expectedStart;
        for (std::size_t i = 0; i < row.fixtureLines; ++i)
            expectedStart += fixtureLines[i] + "\r\n";
        EXPECT_TRUE(transcript.starts_with(expectedStart)) << visibleBytes(transcript);
        EXPECT_TRUE(endsWithErrorLine(transcript, row.refusal, "Inactive DRIM Games..\r\n\r\n"))
            << visibleBytes(transcript);
        EXPECT_EQ(transcript.find(kPlayerProgress), std::string::npos);
        expectFiles(dir.contents(), withLockFile(input));
    }
}

}  // namespace
}  // namespace reriduru::harness
