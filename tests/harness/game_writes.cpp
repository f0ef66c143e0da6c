/*
 * Checks that a write the game makes between an interrupted run and the next one survives.
 * afterGameWrite changes one fixed line in a copy of the directory; expectGameWriteKept runs the
 * driver on that copy, sorts the outcome by the run's output and compares the live files with the
 * new ones carrying the same change. After a stop with an error line, it judges a second run, made
 * from the manual's way out. The caller's tally gathers counts across calls, and describeTally
 * puts them into one text.
 */
#include "harness/game_writes.h"

#include <gtest/gtest.h>

#include <vector>

#include "harness/file_bytes.h"
#include "harness/manual_way_out.h"
#include "harness/next_run.h"
#include "harness/run_texts.h"
#include "rules/rotation_recovery.h"

namespace reriduru::harness {
namespace {

struct Change {
    std::string_view from;
    std::string_view to;
};

Change changeOf(GameWrite write) {
    return write == GameWrite::PlayerFile
               ? Change{"ANN LEE, 10, 15, 5, 1500, A", "ANN LEE, 11, 16, 5, 1510, A"}
               : Change{"GUS OAK, HAL RYE, W, 01-31-2024", "GUS OAK, HAL RYE, W, 02-01-2024"};
}

std::string_view gameWriteName(GameWrite write) {
    return write == GameWrite::PlayerFile ? "the game writes player.bgn"
                                          : "the game writes drim.idx";
}

// Replaces the first occurrence only, so in drim.idx the date 01-31-2024 of that one game becomes
// 02-01-2024. Content without the line comes back unchanged, which afterGameWrite takes as the
// sign that there was nothing to write.
std::string writtenByTheGame(std::string_view content, GameWrite write) {
    const Change change = changeOf(write);
    std::string written(content);
    const std::size_t at = written.find(change.from);
    if (at != std::string::npos) written.replace(at, change.from.size(), change.to);
    return written;
}

std::string_view liveName(GameWrite write) {
    return write == GameWrite::PlayerFile ? "player.bgn" : "drim.idx";
}

// The live files at the end must be the new ones with the game's write in them.
void expectLiveFilesKeepTheWrite(const DirectoryFiles& after, GameWrite write,
                                 const FixtureData& data, GameWriteTally& tally) {
    // Only the file the game wrote to carries the change; the other must equal the new file byte
    // for byte.
    const std::string players = write == GameWrite::PlayerFile
                                    ? writtenByTheGame(data.next.playerFile, write)
                                    : data.next.playerFile;
    const std::string index = write == GameWrite::GameIndex
                                  ? writtenByTheGame(data.next.gameIndex, write)
                                  : data.next.gameIndex;
    const std::optional<std::string> livePlayers = findAnyCase(after, "player.bgn");
    const std::optional<std::string> liveIndex = findAnyCase(after, "drim.idx");
    const std::string_view to = changeOf(write).to;
    const std::optional<std::string>& written =
        write == GameWrite::PlayerFile ? livePlayers : liveIndex;
    // Counted apart from the expectations below, so that the tally tells a lost write from a
    // double credit where they report only a difference. A missing live file counts as a lost
    // write.
    if (!written || written->find(to) == std::string::npos) ++tally.stalePutInPlace;
    // EVE KAY's loss, 4 before the run, is credited once: 5; a second credit makes it 6.
    if (livePlayers && livePlayers->find("EVE KAY, 6, 10, 6") != std::string::npos) {
        ++tally.creditedTwice;
    }
    // A missing file is an empty optional, which equals no string, so it fails here as well.
    EXPECT_EQ(livePlayers, players) << describeFiles(after, data);
    EXPECT_EQ(liveIndex, index) << describeFiles(after, data);
}

struct NextRun {
    std::string output;
    DirectoryFiles after;
};

NextRun runOn(const DirectoryFiles& files) {
    DriverRun next(files);
    // Set before run(), so that the output is the plain transcript.
    next.terminal.outputTerminal = false;
    const int status = next.run();
    // A run that stops with an error line exits with 1, any other with 0.
    EXPECT_EQ(status, errorMessage(next.terminal.output) ? 1 : 0);
    return {next.terminal.output, next.memory.files()};
}

}  // namespace

std::optional<DirectoryFiles> afterGameWrite(const DirectoryFiles& files, GameWrite write) {
    const std::optional<std::string> entry = entryAnyCase(files, liveName(write));
    if (!entry) return std::nullopt;
    DirectoryFiles written = files;
    // The write goes back under the entry's own spelling, so a directory that holds PLAYER.BGN
    // does not gain a second player file.
    written[*entry] = writtenByTheGame(files.at(*entry), write);
    if (written[*entry] == files.at(*entry)) return std::nullopt;  // no such line to change
    return written;
}

void expectGameWriteKept(const DirectoryFiles& written, GameWrite write, const FixtureData& data,
                         GameWriteTally& tally) {
    SCOPED_TRACE(std::string(gameWriteName(write)) + " before the next run; it began with " +
                 describeFiles(written, data));
    ++tally.tried;
    const NextRun next = runOn(written);
    const std::optional<std::string> error = errorMessage(next.output);
    if (error) {
        const bool refused =
            error->find(" changed since the interrupted run; ") != std::string::npos;
        // Refused counts every stop with an error line; stoppedOtherwise counts those among them
        // that lack the phrase of the refusal.
        ++tally.byOutcome[AfterWrite::Refused];
        if (!refused) ++tally.stoppedOtherwise;
        EXPECT_TRUE(refused) << *error;
        EXPECT_EQ(write, GameWrite::GameIndex) << *error;
        // The lock file is allowed for because the run takes its lock before it refuses; one that
        // was already there changes nothing in the comparison.
        EXPECT_EQ(next.after, withLockFile(written)) << "a refused run changes nothing";
        const std::optional<DirectoryFiles> afterWayOut = afterTheManualsWayOut(written);
        // A failed ASSERT returns from this function, so the dereference below is reached only
        // with a directory in hand.
        ASSERT_TRUE(afterWayOut.has_value()) << describeFiles(written, data);
        const NextRun wayOut = runOn(*afterWayOut);
        EXPECT_EQ(errorMessage(wayOut.output), std::nullopt) << wayOut.output;
        expectLiveFilesKeepTheWrite(wayOut.after, write, data, tally);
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
        case NextRunDid::WholeJob:
        case NextRunDid::NothingToDo:
            ++tally.byOutcome[AfterWrite::NoJournal];
            break;
    }
    // The outcome sorted above goes only into the tally; the live files are held to the same
    // standard whichever it was.
    expectLiveFilesKeepTheWrite(next.after, write, data, tally);
}

std::string describeTally(const GameWriteTally& tally) {
    const auto count = [&](AfterWrite outcome) {
        // An outcome that never occurred has no entry in the map and is printed as 0.
        const auto found = tally.byOutcome.find(outcome);
        return std::to_string(found == tally.byOutcome.end() ? 0 : found->second);
    };
    return "game writes tried: " + std::to_string(tally.tried) + "; the next run completed the " +
           "rotation on " + count(AfterWrite::Completed) + ", abandoned it on " +
           count(AfterWrite::Abandoned) + ", refused on " + count(AfterWrite::Refused) +
           ", removed a reserved or unfinished journal on " +
           count(AfterWrite::UnfinishedJournalRemoved) + ", found no journal on " +
           count(AfterWrite::NoJournal) + "; stale files put in place " +
           std::to_string(tally.stalePutInPlace) + ", credited twice " +
           std::to_string(tally.creditedTwice) + ", stopped otherwise " +
           std::to_string(tally.stoppedOtherwise);
}

}  // namespace reriduru::harness
