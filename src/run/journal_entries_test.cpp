// The journal's entries: each field of a removed game's entry and of a run's, and what whole runs
// of the driver send, checked against their transcripts.

#include "run/journal_entries.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "fakes/recording_journal.h"
#include "harness/run_fixture.h"
#include "harness/run_texts.h"

namespace reriduru {
namespace {

using namespace harness;
using Fields = std::vector<JournalField>;

// The header's ids as std::string, because a string_view does not turn into one implicitly inside
// the braces of the rows below.
const std::string kCompletedId(kCompletedGameMessageId);
const std::string kInactiveId(kInactiveGameMessageId);
const std::string kRunId(kRunMessageId);

// Compares the whole list of fields, so a field that is added, dropped or moved fails here even
// when every value is right. The age shows the two number forms side by side: 46 is "Days= 46" in
// MESSAGE, with its sign position, and "46" in RERIDURU_AGE_DAYS.
TEST(JournalEntries, RemovedGameTellsEachFieldAndItsLineOfTheTranscript) {
    using enum RemovalKind;
    // Each game is given as kind, slot, first player, second player, status, date, age and
    // credited player. In a name with hex escapes the next character must not be a hex digit, or
    // the escape would take it in: "\x9aRGEN" works because R is none. That byte comes out as Ü
    // and \x07 as a bullet, and the empty second player leaves two blanks in a row in MESSAGE.
    const struct {
        const char* name;
        RemovedGame game;
        Fields fields;
    } rows[] = {
        {"completed",
         {Completed, 1, "ANN LEE", "BOB RAY", "X", "02-20-2024", 11, ""},
         {{"MESSAGE", "1 Completed Game Removed: ANN LEE BOB RAY X 02-20-2024 Days= 11"},
          {"MESSAGE_ID", kCompletedId},
          {"PRIORITY", "6"},
          {"SYSLOG_IDENTIFIER", "reriduru"},
          {"RERIDURU_KIND", "completed"},
          {"RERIDURU_SLOT", "1"},
          {"RERIDURU_FIRST_PLAYER", "ANN LEE"},
          {"RERIDURU_SECOND_PLAYER", "BOB RAY"},
          {"RERIDURU_STATUS", "X"},
          {"RERIDURU_GAME_DATE", "02-20-2024"},
          {"RERIDURU_AGE_DAYS", "11"},
          {"RERIDURU_DIRECTORY", "/srv/reriduru/north"}}},
        {"inactive, its loser credited",
         {Inactive, 42, "ANN LEE", "EVE KAY", "B", "01-15-2024", 46, "EVE KAY"},
         {{"MESSAGE", "42 Inactive Game  Removed: ANN LEE EVE KAY B 01-15-2024 Days= 46"},
          {"MESSAGE_ID", kInactiveId},
          {"PRIORITY", "6"},
          {"SYSLOG_IDENTIFIER", "reriduru"},
          {"RERIDURU_KIND", "inactive"},
          {"RERIDURU_SLOT", "42"},
          {"RERIDURU_FIRST_PLAYER", "ANN LEE"},
          {"RERIDURU_SECOND_PLAYER", "EVE KAY"},
          {"RERIDURU_STATUS", "B"},
          {"RERIDURU_GAME_DATE", "01-15-2024"},
          {"RERIDURU_AGE_DAYS", "46"},
          {"RERIDURU_CREDITED_PLAYER", "EVE KAY"},
          {"RERIDURU_DIRECTORY", "/srv/reriduru/north"}}},
        // The game's bytes as the PC character set shows them, a control code as its glyph; an
        // empty field stays empty; an age in the number form of the transcript, sign included.
        {"inactive, bytes beyond ASCII, nobody credited, a date after today",
         {Inactive, 99, "J\x9aRGEN\x07", "", "W", "03-04-2024", -3, ""},
         {{"MESSAGE", "99 Inactive Game  Removed: JÜRGEN•  W 03-04-2024 Days=-3"},
          {"MESSAGE_ID", kInactiveId},
          {"PRIORITY", "6"},
          {"SYSLOG_IDENTIFIER", "reriduru"},
          {"RERIDURU_KIND", "inactive"},
          {"RERIDURU_SLOT", "99"},
          {"RERIDURU_FIRST_PLAYER", "JÜRGEN•"},
          {"RERIDURU_SECOND_PLAYER", ""},
          {"RERIDURU_STATUS", "W"},
          {"RERIDURU_GAME_DATE", "03-04-2024"},
          {"RERIDURU_AGE_DAYS", "-3"},
          {"RERIDURU_DIRECTORY", "/srv/reriduru/north"}}},
        {"an age in exponent form",
         {Completed, 7, "A", "B", "X", "", 12345678, ""},
         {{"MESSAGE", "7 Completed Game Removed: A B X  Days= 1.234568E+07"},
          {"MESSAGE_ID", kCompletedId},
          {"PRIORITY", "6"},
          {"SYSLOG_IDENTIFIER", "reriduru"},
          {"RERIDURU_KIND", "completed"},
          {"RERIDURU_SLOT", "7"},
          {"RERIDURU_FIRST_PLAYER", "A"},
          {"RERIDURU_SECOND_PLAYER", "B"},
          {"RERIDURU_STATUS", "X"},
          {"RERIDURU_GAME_DATE", ""},
          {"RERIDURU_AGE_DAYS", "1.234568E+07"},
          {"RERIDURU_DIRECTORY", "/srv/reriduru/north"}}},
    };
    for (const auto& row : rows) {
        // Names the row in a failure message, since all rows share the one expectation below.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(removalEntry(row.game, "/srv/reriduru/north").fields, row.fields);
    }
}

// Covers each result, and for Abandoned and Failed both forms of their entry: with and without
// removed games, with and without a reason.
TEST(JournalEntries, RunTellsItsResultWithTheCountsOfWhatItRemoved) {
    using enum RemovalKind;
    // One completed and two inactive games, of which only slot 3 names a credited player; hence "3
    // games removed (1 Completed, 2 Inactive), 1 loss credited". The reports below only view this
    // vector and point to the errors, so all of these have to be named objects that outlive the
    // rows.
    const std::vector<RemovedGame> removed = {
        {Completed, 1, "ANN", "BOB", "X", "02-20-2024", 11, ""},
        {Inactive, 3, "ANN", "EVE", "B", "01-15-2024", 46, "EVE"},
        {Inactive, 4, "ANN", "CAL", "B", "01-15-2024", 46, ""},
    };
    // A single game with nobody credited, for the singular "1 game removed" beside the plural "no
    // losses credited".
    const std::vector<RemovedGame> one = {removed[0]};
    // Names a file and gives a reason, so the entry carries the path inside the directory and
    // RERIDURU_REASON. The two halves of the location print as four hex digits each, "9957:0046".
    const RunError lineEnds{"Input past end of file",
                            {0x9957, 0x0046},
                            {"RERIDURU.CFG", "the file ends before the record"}};
    // Names no file and gives no reason: RERIDURU_FILE is then the directory itself and
    // RERIDURU_REASON is missing. 0x00AB shows that the address keeps its leading zeros,
    // "1234:00AB".
    const RunError busy{"Permission denied", {0x1234, 0x00AB}, {"", "", StopKind::DirectoryBusy}};
    const struct {
        const char* name;
        RunReport report;
        Fields fields;  // after the ones every entry opens with
    } rows[] = {
        {"completed",
         {RunResult::Completed, "/srv/league", removed, nullptr, 0},
         {{"MESSAGE",
           "KRV Maintenance Run is Complete: 3 games removed (1 Completed, 2 Inactive), 1 loss "
           "credited."},
          {"PRIORITY", "6"},
          {"RERIDURU_RESULT", "completed"},
          {"RERIDURU_COMPLETED", "1"},
          {"RERIDURU_INACTIVE", "2"},
          {"RERIDURU_CREDITED", "1"},
          {"RERIDURU_EXIT_STATUS", "0"}}},
        {"completed, one game",
         {RunResult::Completed, "/srv/league", one, nullptr, 0},
         {{"MESSAGE",
           "KRV Maintenance Run is Complete: 1 game removed (1 Completed, 0 Inactive), no losses "
           "credited."},
          {"PRIORITY", "6"},
          {"RERIDURU_RESULT", "completed"},
          {"RERIDURU_COMPLETED", "1"},
          {"RERIDURU_INACTIVE", "0"},
          {"RERIDURU_CREDITED", "0"},
          {"RERIDURU_EXIT_STATUS", "0"}}},
        {"nothing to do",
         {RunResult::NothingToDo, "/srv/league", {}, nullptr, 0},
         {{"MESSAGE", "KRV Maintenance Run is Complete: No updates required.."},
          {"PRIORITY", "6"},
          {"RERIDURU_RESULT", "nothing-to-do"},
          {"RERIDURU_COMPLETED", "0"},
          {"RERIDURU_INACTIVE", "0"},
          {"RERIDURU_CREDITED", "0"},
          {"RERIDURU_EXIT_STATUS", "0"}}},
        {"abandoned before the files were written",
         {RunResult::Abandoned, "/srv/league", {}, nullptr, 0},
         {{"MESSAGE", "KRV Maintenance Run abandoned by F2: no game removed, nothing written."},
          {"PRIORITY", "5"},
          {"RERIDURU_RESULT", "abandoned"},
          {"RERIDURU_COMPLETED", "0"},
          {"RERIDURU_INACTIVE", "0"},
          {"RERIDURU_CREDITED", "0"},
          {"RERIDURU_EXIT_STATUS", "0"}}},
        {"abandoned once the files were replaced",
         {RunResult::Abandoned, "/srv/league", removed, nullptr, 0},
         {{"MESSAGE",
           "KRV Maintenance Run abandoned by F2 after its BackUp: 3 games removed (1 Completed, "
           "2 Inactive), 1 loss credited."},
          {"PRIORITY", "5"},
          {"RERIDURU_RESULT", "abandoned"},
          {"RERIDURU_COMPLETED", "1"},
          {"RERIDURU_INACTIVE", "2"},
          {"RERIDURU_CREDITED", "1"},
          {"RERIDURU_EXIT_STATUS", "0"}}},
        {"error in a file, with its reason",
         {RunResult::Failed, "/srv/league", {}, &lineEnds, 1},
         {{"MESSAGE", "Input past end of file in module RERIDURU at address 9957:0046"},
          {"PRIORITY", "3"},
          {"RERIDURU_RESULT", "error"},
          {"RERIDURU_COMPLETED", "0"},
          {"RERIDURU_INACTIVE", "0"},
          {"RERIDURU_CREDITED", "0"},
          {"RERIDURU_EXIT_STATUS", "1"},
          {"RERIDURU_ERROR", "Input past end of file"},
          {"RERIDURU_ADDRESS", "9957:0046"},
          {"RERIDURU_FILE", "/srv/league/RERIDURU.CFG"},
          {"RERIDURU_REASON", "the file ends before the record"}}},
        {"error of the directory, without a reason",
         {RunResult::Failed, "/srv/league", {}, &busy, 75},
         {{"MESSAGE", "Permission denied in module RERIDURU at address 1234:00AB"},
          {"PRIORITY", "3"},
          {"RERIDURU_RESULT", "error"},
          {"RERIDURU_COMPLETED", "0"},
          {"RERIDURU_INACTIVE", "0"},
          {"RERIDURU_CREDITED", "0"},
          {"RERIDURU_EXIT_STATUS", "75"},
          {"RERIDURU_ERROR", "Permission denied"},
          {"RERIDURU_ADDRESS", "1234:00AB"},
          {"RERIDURU_FILE", "/srv/league"}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The fields that open every run entry, with MESSAGE and PRIORITY left blank at places 0
        // and 2 to be filled from the row. A row must therefore list MESSAGE first and PRIORITY
        // second.
        Fields expected = {{"MESSAGE", ""},
                           {"MESSAGE_ID", kRunId},
                           {"PRIORITY", ""},
                           {"SYSLOG_IDENTIFIER", "reriduru"},
                           {"RERIDURU_KIND", "run"}};
        expected[0].value = row.fields[0].value;
        expected[2].value = row.fields[1].value;
        // The rest of the row follows the five opening fields, and the directory closes the list.
        // A run without an error has 5 + 5 + 1 = 11 fields; the error with a reason adds four more
        // and has 15.
        expected.insert(expected.end(), row.fields.begin() + 2, row.fields.end());
        expected.push_back({"RERIDURU_DIRECTORY", "/srv/league"});
        EXPECT_EQ(runEntry(row.report).fields, expected);
    }
}

// ---- What whole runs send ----

// The transcript's lines without their CR LF and the blanks around them.
std::vector<std::string> trimmedLines(std::string_view output) {
    std::vector<std::string> lines;
    // Each pass cuts the line it found off the front of the view, so the search has to be made
    // anew. Text after the last CR LF is not returned.
    for (auto end = output.find("\r\n"); end != std::string_view::npos; end = output.find("\r\n")) {
        std::string_view line = output.substr(0, end);
        while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
        while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
        // A line of nothing but blanks is kept as an empty string. The copy makes the result
        // independent of the buffer that the view looks into.
        lines.emplace_back(line);
        output.remove_prefix(end + 2);
    }
    return lines;
}

std::string field(const JournalEntry& entry, std::string_view name) {
    // A missing field reads as "(none)", which sets it apart from a field that is present but
    // empty and makes a failed comparison plain.
    return fieldValue(entry, name).value_or("(none)");
}

// Presses F2 once, at the first write after the one that holds `marker`.
void pressAfter(DriverRun& run, std::string marker) {
    // The marker is copied into the callback, which outlives this call; the run is held by
    // reference and must outlive the callback. The callback is mutable because it keeps `seen` and
    // `done` from one write to the next. Each write is searched alone, so a marker split over two
    // writes is not found.
    run.terminal.onWrite = [&run, marker, seen = false,
                            done = false](std::string_view bytes) mutable {
        if (done) return;
        // Tested before the marker, so the write that holds the marker only arms the key and the
        // next one presses it.
        if (seen) {
            done = true;
            run.terminal.pressKey(KeyPress::kF2);
        } else if (bytes.find(marker) != std::string_view::npos) {
            seen = true;
        }
    };
}

// Drives whole runs and holds the journal against the transcript of the same run. The two F2 rows
// mark the boundary: a key in the sweep leaves no removal entry, although the transcript already
// shows a removal line, while a key during the rotation leaves both entries, since the files are
// still replaced.
TEST(JournalEntries, WholeRunSendsItsRemovalsOnceTheFilesAreReplacedThenItsEnd) {
    const FixtureData data = loadFixtureData("worked_example");
    DirectoryFiles farLimits = data.before;
    // Limits under which the row expects no game to be removed.
    farLimits["RERIDURU.CFG"] = "99\r\n99\r\n";
    DirectoryFiles lineFeeds = data.before;
    // Lines ended by LF alone; the row expects the run to stop with an error and status 1.
    lineFeeds["RERIDURU.CFG"] = "7\n30\n";
    const struct {
        const char* name;
        DirectoryFiles files;
        std::string pressF2After;  // empty: no key
        bool fullDisk;
        int status;
        // Sets the number of entries too: these and the run's own.
        std::vector<std::string> gameSlots;  // of the removal entries, in order
        std::string result;
        std::string completed, inactive, credited;
    } rows[] = {
        {"the worked example", data.before, "", false, 0, {"1", "3"}, "completed", "1", "1", "1"},
        {"nothing to remove", farLimits, "", false, 0, {}, "nothing-to-do", "0", "0", "0"},
        {"F2 in the sweep",
         data.before,
         "Inactive Game  Removed: ",
         false,
         0,
         {},
         "abandoned",
         "0",
         "0",
         "0"},
        {"F2 during the rotation, which goes on to its end",
         data.before,
         "Creating BackUp Files..",
         false,
         0,
         {"1", "3"},
         "abandoned",
         "1",
         "1",
         "1"},
        {"a configuration that fails to read", lineFeeds, "", false, 1, {}, "error", "0", "0", "0"},
        {"a full disk before the rotation", data.before, "", true, 1, {}, "error", "0", "0", "0"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        DriverRun run(row.files);
        run.terminal.outputTerminal = false;
        // The key and the full disk must be in place before run(), which goes through the whole
        // run in one call.
        if (!row.pressF2After.empty()) pressAfter(run, row.pressF2After);
        if (row.fullDisk) run.faulty.shortenWrites("", 0);

        EXPECT_EQ(run.run(), row.status);

        const std::vector<JournalEntry>& entries = run.journal.entries;
        // The loop and back() below rely on this count, so a wrong one ends the test here instead
        // of reading past the entries. The worked example gives 2 + 1 = 3, a failed run only its
        // own.
        ASSERT_EQ(entries.size(), row.gameSlots.size() + 1);
        const std::vector<std::string> lines = trimmedLines(run.terminal.output);
        for (std::size_t i = 0; i < row.gameSlots.size(); ++i) {
            EXPECT_EQ(field(entries[i], "RERIDURU_SLOT"), row.gameSlots[i]);
            // Contains asks for a whole line equal to MESSAGE, not for a part of one. That is why
            // the lines were trimmed: the transcript has blanks around the text that MESSAGE
            // leaves out.
            EXPECT_THAT(lines, ::testing::Contains(field(entries[i], "MESSAGE")))
                << "a removed game's MESSAGE is its line of the transcript";
            EXPECT_EQ(field(entries[i], "RERIDURU_DIRECTORY"), "/srv/league");
        }
        // The run's entry comes after all removals, and the count checked above makes sure that
        // there is one.
        const JournalEntry& last = entries.back();
        EXPECT_EQ(field(last, "RERIDURU_KIND"), "run");
        EXPECT_EQ(field(last, "RERIDURU_RESULT"), row.result);
        EXPECT_EQ(field(last, "RERIDURU_COMPLETED"), row.completed);
        EXPECT_EQ(field(last, "RERIDURU_INACTIVE"), row.inactive);
        EXPECT_EQ(field(last, "RERIDURU_CREDITED"), row.credited);
        EXPECT_EQ(field(last, "RERIDURU_EXIT_STATUS"), std::to_string(row.status));
        // Among these rows only the failed runs have a status other than 0; an abandoned run ends
        // with 0 and shows no error line to compare.
        if (row.status != 0) {
            const std::optional<ErrorLine> error = finalErrorLine(run.terminal.output);
            // Ends the test when the transcript has no error line, before the optional is
            // dereferenced.
            ASSERT_TRUE(error);
            EXPECT_EQ(field(last, "MESSAGE"),
                      error->message + " in module RERIDURU at address " + error->address)
                << "a failed run's MESSAGE is the error line of its transcript";
            EXPECT_EQ(field(last, "RERIDURU_ERROR"), error->message);
            EXPECT_EQ(field(last, "RERIDURU_ADDRESS"), error->address);
            // The path and the reason as the line on standard error gives them.
            EXPECT_EQ(run.terminal.errorOutput, "reriduru: " + field(last, "RERIDURU_FILE") + ": " +
                                                    field(last, "RERIDURU_REASON") + " (" +
                                                    error->message + ")\n");
        }
    }
}

// Takes one set of files that the normal run works through and one that stops it with an error, so
// that neither removals nor a failure reach the journal from a dry run.
TEST(JournalEntries, DryRunSendsNothing) {
    const FixtureData data = loadFixtureData("worked_example");
    DirectoryFiles lineFeeds = data.before;
    lineFeeds["RERIDURU.CFG"] = "7\n30\n";
    for (const DirectoryFiles& files : {data.before, lineFeeds}) {
        DriverRun run(files);
        run.run(RunMode::DryRun);
        // The transcript is printed on failure, to show how far the run came.
        EXPECT_TRUE(run.journal.entries.empty()) << run.terminal.output;
    }
}

}  // namespace
}  // namespace reriduru
