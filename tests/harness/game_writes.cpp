/*
 * Makes a write of the game to the files an interrupted run left, lets the next run work on them,
 * and checks that the write survived or was refused for a reason it explains. expectGameWriteKept
 * drives this: afterGameWrite builds the written directory, runOn runs the driver on it, and the
 * output decides the branch. A refusal is compared with refusalsExplainedBy and the untouched
 * files; any other end goes to expectLiveFilesKeepTheWrite. Both paths add to the caller's tally,
 * which describeTally turns into text.
 */
#include "harness/game_writes.h"

#include <gtest/gtest.h>

#include <vector>

#include "files/file_names.h"
#include "harness/file_bytes.h"
#include "harness/next_run.h"
#include "harness/run_texts.h"
#include "rules/rotation/rotation_journal.h"

namespace reriduru::harness {
namespace {

// A replacement of one text by another. Both must have the same length, since the write is made in
// place, and must differ, since changeIn takes unchanged content for a line that was not found.
struct Change {
    std::string_view from;
    std::string_view to;
};

// 10 becomes 11, 15 becomes 16 and 1500 becomes 1510, so the line stays 27 characters long.
constexpr Change kPlayerChange{"ANN LEE, 10, 15, 5, 1500, A", "ANN LEE, 11, 16, 5, 1510, A"};
constexpr Change kGameChange{"GUS OAK, HAL RYE, W, 01-31-2024", "GUS OAK, HAL RYE, W, 02-01-2024"};
constexpr std::string_view kNewPlayerLine = "NEW PLAYER, 0, 0, 0, 1500, N\r\n";

std::string_view gameWriteName(GameWrite write) {
    switch (write) {
        case GameWrite::PlayerFile:
            return "the game writes player.bgn";
        case GameWrite::GameIndex:
            return "the game writes drim.idx";
        case GameWrite::BothFiles:
            return "the game writes player.bgn and drim.idx";
        case GameWrite::NewPlayerAppended:
            return "the game appends a player to player.bgn";
        case GameWrite::ThroughEarlierDescriptor:
            return "the game writes through a descriptor of the previous player.bgn";
    }
    return "";
}

// Replaces the first occurrence only and returns the content as it was when the text is absent;
// changeIn reads that as failure.
std::string changed(std::string_view content, const Change& change) {
    std::string written(content);
    const std::size_t at = written.find(change.from);
    if (at != std::string::npos) written.replace(at, change.from.size(), change.to);
    return written;
}

// In place in the entry of that name (any case); false when there is none, or no line to change.
bool changeIn(DirectoryFiles& files, std::string_view name, const Change& change) {
    const std::optional<std::string> entry = entryAnyCase(files, name);
    if (!entry) return false;
    const std::string written = changed(files.at(*entry), change);
    if (written == files.at(*entry)) return false;
    files[*entry] = written;
    return true;
}

// Appending starts on an end mark among the last bytes, as the game's own append does.
std::string appended(std::string content, std::string_view line) {
    if (content.ends_with('\x1A')) content.pop_back();
    return content + std::string(line);
}

// The entry that holds the previous player file, under whichever name the rotation left it.
std::optional<std::string> previousPlayerEntry(const DirectoryFiles& files,
                                               const FixtureData& data) {
    // The bytes decide, not the name: after the swap player.bgn may hold the new file, which
    // differs from the previous one, and the search goes on to the other two names.
    for (const char* name : {"player.bgn", "player.bbu", "player.bku"}) {
        const std::optional<std::string> entry = entryAnyCase(files, name);
        if (entry && files.at(*entry) == data.previous.playerFile) return entry;
    }
    return std::nullopt;
}

// The lines a refusal may give after the write, for the files it was made to.
std::vector<std::string> refusalsExplainedBy(GameWrite write, const DirectoryFiles& before,
                                             const FixtureData& data) {
    switch (write) {
        case GameWrite::BothFiles:
            return {
                "the game wrote the new player.bgn and the old drim.idx since the interrupted "
                "run: completing it keeps the player.bgn writes, undoing it keeps the drim.idx "
                "writes"};
        case GameWrite::NewPlayerAppended:
            // With player.bgn present the append merely extends it, and no refusal is accepted.
            // Only an append that had to create the file explains this message.
            if (entryAnyCase(before, "player.bgn")) return {};
            return {
                "player.bgn was written by the game after the interrupted run; PLAYER.BKU "
                "holds the " +
                std::to_string(data.playersRead) + " players the run read"};
        case GameWrite::ThroughEarlierDescriptor: {
            const std::optional<std::string> entry = previousPlayerEntry(before, data);
            // A previous file still called player.bgn was written under its live name, so there is
            // no misplaced write to report. Found as player.bku, the expected message ends in
            // PLAYER.BKU.
            if (!entry || sameFileName(*entry, "player.bgn")) return {};
            return {"the game wrote player.bgn during the rotation; its write is in " +
                    upperCaseName(*entry)};
        }
        // A write to one live file alone explains no refusal: the next run has to carry it
        // through.
        case GameWrite::PlayerFile:
        case GameWrite::GameIndex:
            break;
    }
    return {};
}

// The live files at the end must be the new ones with the game's write in them.
void expectLiveFilesKeepTheWrite(const DirectoryFiles& after, GameWrite write,
                                 const FixtureData& data, GameWriteTally& tally) {
    // The expected files start from the run's finished result and get the same write applied. This
    // works because the line to change reads the same in the previous and the new file.
    std::string players = data.next.playerFile;
    std::string index = data.next.gameIndex;
    // The piece of text that shows the write is there, searched for in the live file for the
    // tally.
    std::string_view mark;
    switch (write) {
        case GameWrite::PlayerFile:
        case GameWrite::ThroughEarlierDescriptor:
            players = changed(players, kPlayerChange);
            mark = kPlayerChange.to;
            break;
        case GameWrite::GameIndex:
            index = changed(index, kGameChange);
            mark = kGameChange.to;
            break;
        case GameWrite::BothFiles:
            players = changed(players, kPlayerChange);
            index = changed(index, kGameChange);
            mark = kPlayerChange.to;
            break;
        case GameWrite::NewPlayerAppended:
            players = appended(players, kNewPlayerLine);
            mark = "NEW PLAYER";
            break;
    }
    const std::optional<std::string> livePlayers = findAnyCase(after, "player.bgn");
    const std::optional<std::string> liveIndex = findAnyCase(after, "drim.idx");
    // The tally looks at one file, which for BothFiles is the player file; the two comparisons at
    // the end cover both files in full.
    const std::optional<std::string>& written =
        write == GameWrite::GameIndex ? liveIndex : livePlayers;
    if (!written || written->find(mark) == std::string::npos) ++tally.stalePutInPlace;
    // EVE KAY's loss, 4 before the run, is credited once: 5; a second credit makes it 6.
    if (livePlayers && livePlayers->find("EVE KAY, 6, 10, 6") != std::string::npos) {
        ++tally.creditedTwice;
    }
    EXPECT_EQ(livePlayers, players) << describeFiles(after, data);
    EXPECT_EQ(liveIndex, index) << describeFiles(after, data);
}

struct NextRun {
    std::string output;
    DirectoryFiles after;
};

NextRun runOn(const DirectoryFiles& files, bool swapsEntries) {
    DriverRun next(files, swapsEntries);
    // Set before the run so that the output is the plain transcript, from which errorMessage and
    // nextRunDid read what happened.
    next.terminal.outputTerminal = false;
    const int status = next.run();
    // A run that stops with an error line exits with 1, any other with 0.
    EXPECT_EQ(status, errorMessage(next.terminal.output) ? 1 : 0);
    return {next.terminal.output, leagueFiles(next.memory.files())};
}

}  // namespace

std::optional<DirectoryFiles> afterGameWrite(const DirectoryFiles& files, GameWrite write,
                                             const FixtureData& data) {
    // The changes go into a copy. When the second write of BothFiles fails, the copy with the
    // first one in it is dropped and the caller gets nothing.
    DirectoryFiles written = files;
    switch (write) {
        case GameWrite::PlayerFile:
            if (!changeIn(written, "player.bgn", kPlayerChange)) return std::nullopt;
            break;
        case GameWrite::GameIndex:
            if (!changeIn(written, "drim.idx", kGameChange)) return std::nullopt;
            break;
        case GameWrite::BothFiles:
            if (!changeIn(written, "player.bgn", kPlayerChange) ||
                !changeIn(written, "drim.idx", kGameChange)) {
                return std::nullopt;
            }
            break;
        case GameWrite::NewPlayerAppended: {
            const std::optional<std::string> entry = entryAnyCase(written, "player.bgn");
            // An existing file keeps its own spelling. Where there is none, player.bgn starts
            // empty and holds just the new player's line, without a header.
            const std::string name = entry ? *entry : "player.bgn";
            written[name] = appended(entry ? written.at(*entry) : "", kNewPlayerLine);
            break;
        }
        case GameWrite::ThroughEarlierDescriptor: {
            // Once a run has rotated to its end and removed its journal, a write into the
            // previous file is past what any run can see: only while the journal stands does
            // the previous file still count as the one the run read.
            const std::optional<std::string> entry = previousPlayerEntry(written, data);
            const std::optional<std::string> journal = findAnyCase(written, "reriduru.jnl");
            // Two cases count: the previous file is still live, or it has been moved and a journal
            // that parses stands beside it. A previous file found as player.bbu with no journal
            // gives nothing.
            const bool stillRead = entry && (sameFileName(*entry, "player.bgn") ||
                                             (journal && parseJournal(*journal)));
            if (!stillRead || !changeIn(written, *entry, kPlayerChange)) return std::nullopt;
            break;
        }
    }
    return written;
}

void expectGameWriteKept(const DirectoryFiles& interrupted, GameWrite write,
                         const FixtureData& data, GameWriteTally& tally, bool swapsEntries) {
    const std::optional<DirectoryFiles> made = afterGameWrite(interrupted, write, data);
    // A write that cannot be made is not counted as tried, so callers may pass every kind of write
    // for every interruption.
    if (!made) return;
    const DirectoryFiles& written = *made;
    SCOPED_TRACE(std::string(gameWriteName(write)) + " before the next run; it began with " +
                 describeFiles(written, data));
    ++tally.tried;
    const NextRun next = runOn(written, swapsEntries);
    const std::optional<std::string> error = errorMessage(next.output);
    if (error) {
        // The directory before the write tells which refusals the write explains.
        const std::vector<std::string> explained = refusalsExplainedBy(write, interrupted, data);
        bool known = false;
        for (const std::string& line : explained) known = known || *error == line;
        ++tally.byOutcome[AfterWrite::Refused];
        ++tally.refusals[*error];
        // Such a stop is counted among the refused ones as well, so this number is a part of that
        // outcome and not an outcome of its own.
        if (!known) ++tally.stoppedOtherwise;
        EXPECT_TRUE(known) << *error;
        // The refused run still leaves its lock file, hence withLockFile on the expected side. The
        // record of the last run is left out on both sides, as runOn has already removed it from
        // `next.after`.
        EXPECT_EQ(next.after, leagueFiles(withLockFile(written)))
            << "a refused run changes nothing";
        return;
    }
    switch (nextRunDid(next.output)) {
        case NextRunDid::CompletedFromJournal:
            ++tally.byOutcome[AfterWrite::Completed];
            break;
        case NextRunDid::JournalDropped:
            ++tally.byOutcome[AfterWrite::Abandoned];
            break;
        case NextRunDid::UnfinishedJournalRemoved:
            ++tally.byOutcome[AfterWrite::UnfinishedJournalRemoved];
            break;
        // Both mean that the run met no journal to act on, so they share one outcome.
        case NextRunDid::WholeJob:
        case NextRunDid::NothingToDo:
            ++tally.byOutcome[AfterWrite::NoJournal];
            break;
    }
    // The same end is required whichever way the run got there: completed, abandoned or started
    // afresh, the live files must be the new ones with the write in them.
    expectLiveFilesKeepTheWrite(next.after, write, data, tally);
}

std::string describeTally(const GameWriteTally& tally) {
    const auto count = [&](AfterWrite outcome) {
        // The tally is const and an outcome that never occurred has no entry, so it is looked up
        // with find and shown as 0.
        const auto found = tally.byOutcome.find(outcome);
        return std::to_string(found == tally.byOutcome.end() ? 0 : found->second);
    };
    std::string text = "game writes tried: " + std::to_string(tally.tried) +
                       "; the next run completed the rotation on " + count(AfterWrite::Completed) +
                       ", abandoned it on " + count(AfterWrite::Abandoned) + ", refused on " +
                       count(AfterWrite::Refused) +
                       ", removed a reserved or unfinished journal on " +
                       count(AfterWrite::UnfinishedJournalRemoved) + ", found no journal on " +
                       count(AfterWrite::NoJournal) + "; stale files put in place " +
                       std::to_string(tally.stalePutInPlace) + ", credited twice " +
                       std::to_string(tally.creditedTwice) + ", stopped otherwise " +
                       std::to_string(tally.stoppedOtherwise);
    // One line for each distinct message, in the alphabetical order of the map, so equal tallies
    // give equal texts.
    for (const auto& [line, times] : tally.refusals) {
        text += "\n  refused " + std::to_string(times) + " times: " + line;
    }
    return text;
}

}  // namespace reriduru::harness
