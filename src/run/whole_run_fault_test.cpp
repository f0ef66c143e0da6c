// Every file step of a whole removing run failed in turn: the run ends through the error stop
// and leaves the files as far as it got, never losing the previous or the new data.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/run_error.h"
#include "harness/game_writes.h"
#include "harness/journal_texts.h"
#include "harness/next_run.h"
#include "harness/run_fixture.h"
#include "harness/run_texts.h"
#include "rules/rotation/rotation_journal.h"
#include "rules/rotation/rotation_recovery.h"

namespace reriduru {
namespace {

using namespace harness;

// The file steps of a run without faults, each with the stage it belongs to. The directory
// sync that ends the last rename counts as done with the renames: from then on the rotation
// stands whatever fails.
struct Step {
    FaultyFileSystem::Call call;
    RunStage stage;
};

std::vector<Step> stepsOfCleanRun(const DirectoryFiles& before) {
    DriverRun run(before);
    run.terminal.outputTerminal = false;
    std::vector<RunStage> stages;
    run.faulty.beforeStep = [&](std::size_t) {
        stages.push_back(runStageShown(run.terminal.output));
    };
    EXPECT_EQ(run.run(), 0);
    std::vector<Step> steps;
    for (std::size_t i = 0; i < stages.size(); ++i) {
        const FaultyFileSystem::Call& call = run.faulty.calls()[i];
        const bool lastSync = stages[i] == rotationStage(RotationStep::KeepPreviousGameIndex) &&
                              call.operation == FsOperation::SyncDirectory;
        steps.push_back({call, lastSync ? RunStage::RenamesDone : stages[i]});
    }
    return steps;
}

// ---- The files a failing step leaves ----

enum class Content {
    Config,
    PreviousPlayers,
    PreviousGames,
    NewPlayers,
    NewGames,
    Journal,      // the rotation's journal of the new files
    Reservation,  // the journal's space, taken before the new files are written
    Nothing
};

enum class Rule {
    Exact,            // the file holds the content
    Prefix,           // the file holds the beginning of the content, or all of it
    MaybePrefix,      // as Prefix, or there is no such file
    MaybeNothing,     // the file is empty, or there is no such file
    MaybeExact,       // the file holds the content, or there is no such file
    OverReservation,  // the beginning of the content written over the reservation
};

struct FileRule {
    std::string name;
    Rule rule;
    Content content;
};

// The bytes the content stands for, in the run of the fixture `data`.
std::string contentOf(const FixtureData& data, Content content) {
    switch (content) {
        case Content::Config:
            return data.before.at("RERIDURU.CFG");
        case Content::PreviousPlayers:
            return data.previous.playerFile;
        case Content::PreviousGames:
            return data.previous.gameIndex;
        case Content::NewPlayers:
            return data.next.playerFile;
        case Content::NewGames:
            return data.next.gameIndex;
        case Content::Journal:
            return journalText(
                RotationJournal{stampOf(data.next.playerFile), stampOf(data.next.gameIndex),
                                stampOf(data.previous.playerFile), stampOf(data.previous.gameIndex),
                                data.playersRead, data.gamesRead});
        case Content::Reservation:
            return std::string(reservationText());
        case Content::Nothing:
            break;
    }
    return {};
}

// What differs between the directory and the rules, or nothing. Files the rules do not name
// may not exist.
std::optional<std::string> breachOfRules(const DirectoryFiles& files,
                                         const std::vector<FileRule>& rules,
                                         const FixtureData& data) {
    std::string breach;
    std::set<std::string> named;
    for (const FileRule& rule : rules) {
        named.insert(rule.name);
        const auto file = files.find(rule.name);
        const std::string content = contentOf(data, rule.content);
        const bool optional = rule.rule == Rule::MaybePrefix || rule.rule == Rule::MaybeNothing ||
                              rule.rule == Rule::MaybeExact;
        if (file == files.end()) {
            if (!optional) breach += rule.name + " missing; ";
            continue;
        }
        const bool exact = rule.rule == Rule::Exact || rule.rule == Rule::MaybeExact;
        bool holds = exact ? file->second == content : content.starts_with(file->second);
        if (rule.rule == Rule::OverReservation) holds = journalAsWritten(file->second, content);
        if (!holds) breach += rule.name + " holds other bytes; ";
    }
    for (const auto& [name, content] : files) {
        if (named.count(name) == 0) breach += name + " should not exist; ";
    }
    if (breach.empty()) return std::nullopt;
    return breach + "the directory holds " + describeFiles(files, data);
}

// What a name holds after a failure: the rule its bytes keep to and what they are held to; none:
// the name is absent.
using Holding = std::optional<std::pair<Rule, Content>>;

constexpr Holding holding(Rule rule, Content content) {
    return std::pair{rule, content};
}

constexpr Holding kPreviousPlayers = holding(Rule::Exact, Content::PreviousPlayers);
constexpr Holding kPreviousGames = holding(Rule::Exact, Content::PreviousGames);
constexpr Holding kNewPlayers = holding(Rule::Exact, Content::NewPlayers);
constexpr Holding kNewGames = holding(Rule::Exact, Content::NewGames);
constexpr Holding kJournal = holding(Rule::Exact, Content::Journal);
constexpr Holding kReserved = holding(Rule::Exact, Content::Reservation);

// The directory after a failure in one stage, a column for each name the run may leave; a column
// not given holds what the run found: the live files as it read them, nothing else.
// RERIDURU.CFG stays as it was in every stage.
struct LeftFiles {
    Holding players = kPreviousPlayers;   // player.bgn
    Holding games = kPreviousGames;       // drim.idx
    Holding newPlayers = std::nullopt;    // PLAYER.BBU
    Holding newGames = std::nullopt;      // DRIM.IBU
    Holding playerBackup = std::nullopt;  // PLAYER.BKU
    Holding gameBackup = std::nullopt;    // DRIM.BKU
    Holding journal = std::nullopt;       // RERIDURU.JNL
};

std::vector<FileRule> rulesOf(const LeftFiles& left) {
    std::vector<FileRule> rules{{"RERIDURU.CFG", Rule::Exact, Content::Config}};
    const std::pair<const char*, const Holding&> columns[] = {
        {"player.bgn", left.players},      {"drim.idx", left.games},
        {"PLAYER.BBU", left.newPlayers},   {"DRIM.IBU", left.newGames},
        {"PLAYER.BKU", left.playerBackup}, {"DRIM.BKU", left.gameBackup},
        {"RERIDURU.JNL", left.journal},
    };
    for (const auto& [name, column] : columns) {
        if (column) rules.push_back({name, column->first, column->second});
    }
    return rules;
}

// The files after a failure in each stage of the run (the fixture has no backups of an earlier
// run, so the backups the commit creates are new and empty). From the first dot of the backup
// progress on, the rotation's journal is being written, then stands until the last rename is
// on stable storage.
std::vector<FileRule> filesAfterFailureIn(RunStage stage) {
    const std::map<RunStage, LeftFiles> table = {
        // Its last step takes the journal's space.
        {RunStage::BeforeWriting, {.journal = holding(Rule::MaybePrefix, Content::Reservation)}},
        {RunStage::WritingPlayerFile,
         {.newPlayers = holding(Rule::MaybePrefix, Content::NewPlayers), .journal = kReserved}},
        {RunStage::WritingGameIndex,
         {.newPlayers = kNewPlayers,
          .newGames = holding(Rule::MaybePrefix, Content::NewGames),
          .journal = kReserved}},
        // Closing the new game index.
        {RunStage::ClosingGameIndex,
         {.newPlayers = kNewPlayers,
          .newGames = holding(Rule::Prefix, Content::NewGames),
          .journal = kReserved}},
        // Writing the journal, making sure a player backup exists, and deleting it.
        {rotationStage(RotationStep::MakeSureOfPlayerBackup),
         {.newPlayers = kNewPlayers,
          .newGames = kNewGames,
          .playerBackup = holding(Rule::MaybeNothing, Content::Nothing),
          .journal = holding(Rule::OverReservation, Content::Journal)}},
        {rotationStage(RotationStep::DeletePlayerBackup),
         {.newPlayers = kNewPlayers,
          .newGames = kNewGames,
          .playerBackup = holding(Rule::Prefix, Content::Nothing),
          .journal = kJournal}},
        // The same for the game index backup.
        {rotationStage(RotationStep::MakeSureOfGameBackup),
         {.newPlayers = kNewPlayers,
          .newGames = kNewGames,
          .gameBackup = holding(Rule::MaybeNothing, Content::Nothing),
          .journal = kJournal}},
        {rotationStage(RotationStep::DeleteGameBackup),
         {.newPlayers = kNewPlayers,
          .newGames = kNewGames,
          .gameBackup = holding(Rule::Prefix, Content::Nothing),
          .journal = kJournal}},
        // The swaps, each followed by the rename that keeps the previous file as the backup. A
        // swap leaves each name as it was, holding the other file.
        {rotationStage(RotationStep::SwapInNewPlayerFile),
         {.newPlayers = kNewPlayers, .newGames = kNewGames, .journal = kJournal}},
        {rotationStage(RotationStep::KeepPreviousPlayerFile),
         {.players = kNewPlayers,
          .newPlayers = kPreviousPlayers,
          .newGames = kNewGames,
          .journal = kJournal}},
        {rotationStage(RotationStep::SwapInNewGameIndex),
         {.players = kNewPlayers,
          .newGames = kNewGames,
          .playerBackup = kPreviousPlayers,
          .journal = kJournal}},
        {rotationStage(RotationStep::KeepPreviousGameIndex),
         {.players = kNewPlayers,
          .games = kNewGames,
          .newGames = kPreviousGames,
          .playerBackup = kPreviousPlayers,
          .journal = kJournal}},
        {RunStage::RenamesDone,
         {.players = kNewPlayers,
          .games = kNewGames,
          .playerBackup = kPreviousPlayers,
          .gameBackup = kPreviousGames,
          .journal = holding(Rule::MaybeExact, Content::Journal)}},
    };
    return rulesOf(table.at(stage));
}

// ---- The faults ----

// A call that cannot get the memory it needs: std::bad_alloc out of the call.
constexpr int kNoMemory = -1;

struct Fault {
    int error;                                // 0: a short write; or kNoMemory
    std::optional<std::string_view> message;  // none: the message depends on the step
};

// A fitting refusal for each kind of call, with the message it gives.
std::vector<Fault> refusalsFor(FsOperation operation) {
    switch (operation) {
        case FsOperation::ListDirectory:
            return {{EIO, std::nullopt}};
        case FsOperation::Open:
            return {{EACCES, "Path/File access error"}};
        case FsOperation::ReadAt:
        case FsOperation::MapForReading:
            return {{EIO, "Path/File access error"}, {ENOMEM, "Out of memory"}};
        case FsOperation::Sync:
        case FsOperation::Close:
            return {{EIO, "Path/File access error"}};
        case FsOperation::StartWriteback:
            return {{EIO, "Path/File access error"}, {ENOSPC, "Disk full"}};
        case FsOperation::WriteAt:
            return {{ENOSPC, "Disk full"}, {0, "Disk full"}};
        case FsOperation::Remove:
            return {{EACCES, "Path/File access error"}};
        case FsOperation::Rename:
        case FsOperation::Exchange:
            return {{ENOENT, "File not found"}};
        case FsOperation::SyncDirectory:
            return {{ENOSPC, "Disk full"}};
        case FsOperation::BecomeUser:
            return {{EPERM, "Cannot run as the owner of the league's files"}};
        case FsOperation::LockDirectory:
            return {{EWOULDBLOCK, "Permission denied"}};
        case FsOperation::FileStatus:
        case FsOperation::EntryStatus:
        case FsOperation::SetOwner:
        case FsOperation::SetPermissions:
            return {{EIO, "Path/File access error"}};
    }
    return {};
}

// The refusals of the call, and the call out of memory: running out of memory anywhere ends
// the run through the error stop like any failed step. (A close asks for no memory.)
std::vector<Fault> faultsFor(FsOperation operation) {
    std::vector<Fault> faults = refusalsFor(operation);
    if (operation != FsOperation::Close) faults.push_back({kNoMemory, "Out of memory"});
    return faults;
}

const std::set<std::string_view> kMessages = {
    "File not found",
    "Path not found",
    "Permission denied",
    "Path/File access error",
    "File already open",
    "Too many files",
    "Input past end of file",
    "Disk full",
    "File already exists",
    "Rename across disks",
    "Illegal function call",
    "Bad file name",
    "Type mismatch",
    "Overflow",
    "Cannot run as the owner of the league's files",
    "Out of memory",
};

std::string traceOf(std::size_t k, const Step& step, const Fault& fault) {
    return "step " + std::to_string(k) + ": " + std::string(operationName(step.call.operation)) +
           " " + step.call.name + (step.call.newName.empty() ? "" : " to " + step.call.newName) +
           ", stage " + stageNumber(step.stage) + ", " +
           (fault.error == 0           ? std::string("short write")
            : fault.error == kNoMemory ? std::string("out of memory")
                                       : "errno " + std::to_string(fault.error));
}

// The run with step k failing as the fault says.
void failStep(DriverRun& run, std::size_t k, const Step& failing, const Fault& fault) {
    run.terminal.outputTerminal = false;
    if (fault.error == 0) {
        // Fewer bytes than the write was given, however short (a line may be its line end).
        run.faulty.shortenStep(
            k, static_cast<std::size_t>(std::min<std::uint64_t>(10, failing.call.length - 1)));
    } else if (fault.error == kNoMemory) {
        run.faulty.beforeStep = [k](std::size_t step) {
            if (step == k) throw std::bad_alloc();
        };
    } else {
        run.faulty.failStep(k, fault.error);
    }
}

TEST(WholeRunFaults, EveryFileStepFailedInTurn) {
    const FixtureData data = loadFixtureData("worked_example");
    const std::vector<Step> steps = stepsOfCleanRun(data.before);
    std::set<RunStage> stagesMet;
    for (const Step& step : steps) stagesMet.insert(step.stage);
    ASSERT_EQ(stagesMet.size(), static_cast<std::size_t>(kRunStages))
        << "a run that meets every stage";

    GameWriteTally writes;
    int faultsTried = 0;
    for (std::size_t k = 1; k <= steps.size(); ++k) {
        const Step& step = steps[k - 1];
        for (const Fault& fault : faultsFor(step.call.operation)) {
            SCOPED_TRACE(traceOf(k, step, fault));
            ++faultsTried;
            DriverRun run(data.before);
            failStep(run, k, step, fault);
            const bool heldByAnotherRun =
                step.call.operation == FsOperation::LockDirectory && fault.error == EWOULDBLOCK;

            EXPECT_EQ(run.run(), heldByAnotherRun ? 75 : 1);

            ASSERT_GE(run.faulty.stepCount(), k);
            EXPECT_EQ(run.faulty.calls()[k - 1].operation, step.call.operation);
            EXPECT_TRUE(run.faulty.calls()[k - 1].failed || fault.error == kNoMemory);
            const std::string& output = run.terminal.output;
            const std::optional<ErrorLine> error = finalErrorLine(output);
            ASSERT_TRUE(error.has_value()) << output;
            EXPECT_EQ(kMessages.count(error->message), 1u) << error->message;
            if (fault.message) {
                EXPECT_EQ(error->message, *fault.message);
            }
            // Memory the run could not get is told in the system's words for it.
            if (fault.error == kNoMemory) {
                EXPECT_EQ(run.terminal.errorOutput,
                          "reriduru: " + run.memory.directoryPath() +
                              ": Cannot allocate memory (Out of memory)\n");
            }
            EXPECT_EQ(output.find(" in module "), output.rfind(" in module ")) << "one error line";
            EXPECT_EQ(output.find("KRV Maintenance Run is Complete"), std::string::npos);
            EXPECT_EQ(run.memory.openHandles(), 0u);

            DirectoryFiles files = leagueFiles(run.memory.files());
            // The lock file, there once the lock is reached, holds nothing and is no file of the
            // league's.
            if (const auto lock = files.find(std::string(kLockFile)); lock != files.end()) {
                EXPECT_EQ(lock->second, "");
                files.erase(lock);
            }
            EXPECT_EQ(breachOfRules(files, filesAfterFailureIn(step.stage), data), std::nullopt);
            // From the first step after the new game index is closed, the previous and the new
            // contents of both files are each whole under some name; before, the previous ones.
            EXPECT_EQ(
                missingContents(files, data,
                                step.stage >= rotationStage(RotationStep::MakeSureOfPlayerBackup)),
                std::nullopt);

            // The next run, without a fault, ends with the new files live and the previous ones
            // as the backups: it completes a rotation that had begun, or does the whole job
            // again when none had. No loss is credited twice.
            DriverRun next(files);
            next.terminal.outputTerminal = false;
            EXPECT_EQ(next.run(), 0);
            EXPECT_EQ(finalErrorLine(next.terminal.output), std::nullopt) << next.terminal.output;
            EXPECT_EQ(leagueFiles(next.memory.files()), data.after)
                << "after the next run: " << describeFiles(next.memory.files(), data);
            const bool journalLeft = files.count(std::string(kJournalName)) == 1;
            const bool completed =
                next.terminal.output.find(kJournalCompletedLine) != std::string::npos;
            EXPECT_EQ(completed, journalLeft && files.at(std::string(kJournalName)) ==
                                                    contentOf(data, Content::Journal))
                << next.terminal.output;
            for (const GameWrite write : kGameWrites) {
                expectGameWriteKept(files, write, data, writes);
            }
            if (step.stage <= RunStage::ClosingGameIndex && journalLeft) {
                EXPECT_TRUE(isReservation(files.at(std::string(kJournalName))))
                    << "a run stopped before the rotation leaves no journal but its reservation";
            }
        }
    }
    std::cout << "faults tried: " << faultsTried << " over " << steps.size() << " file steps; "
              << describeTally(writes) << "\n";
    EXPECT_EQ(writes.stalePutInPlace, 0);
    EXPECT_EQ(writes.creditedTwice, 0);
    EXPECT_EQ(writes.stoppedOtherwise, 0);
    EXPECT_GT(writes.byOutcome[AfterWrite::Abandoned], 0);
    EXPECT_GT(writes.byOutcome[AfterWrite::Refused], 0);
}

// The error line's address tells apart where the run stopped.
TEST(WholeRunFaults, DistinctRaisingSitesGiveDistinctAddresses) {
    const FixtureData data = loadFixtureData("worked_example");
    const std::vector<Step> steps = stepsOfCleanRun(data.before);
    const struct {
        const char* site;
        FsOperation operation;
        std::string name;
        int occurrence;  // 1 for the first such call
    } rows[] = {
        {"opening the configuration", FsOperation::Open, "RERIDURU.CFG", 1},
        {"opening the player file", FsOperation::Open, "player.bgn", 1},
        {"opening the game index for the scan", FsOperation::Open, "drim.idx", 1},
        {"opening the game index for the sweep", FsOperation::Open, "drim.idx", 2},
        {"reading the configuration", FsOperation::MapForReading, "RERIDURU.CFG", 1},
        {"reading the player file", FsOperation::MapForReading, "player.bgn", 1},
        {"reading the game index in the scan", FsOperation::MapForReading, "drim.idx", 1},
        {"reading the game index in the sweep", FsOperation::MapForReading, "drim.idx", 2},
        {"creating the new player file", FsOperation::Open, "PLAYER.BBU", 1},
        {"creating the new game index", FsOperation::Open, "DRIM.IBU", 1},
        {"deleting the player backup", FsOperation::Remove, "PLAYER.BKU", 1},
        {"deleting the game index backup", FsOperation::Remove, "DRIM.BKU", 1},
        {"swapping in the new player file", FsOperation::Exchange, "PLAYER.BBU", 1},
        {"keeping the previous player file", FsOperation::Rename, "PLAYER.BBU", 1},
        {"swapping in the new game index", FsOperation::Exchange, "DRIM.IBU", 1},
        {"keeping the previous game index", FsOperation::Rename, "DRIM.IBU", 1},
    };
    std::map<std::string, std::string> siteOfAddress;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.site);
        std::size_t k = 0;
        for (int seen = 0; k < steps.size() && seen < row.occurrence; ++k) {
            const FaultyFileSystem::Call& call = steps[k].call;
            if (call.operation == row.operation && call.name == row.name) ++seen;
        }
        ASSERT_GT(k, 0u);
        ASSERT_EQ(steps[k - 1].call.name, row.name) << "no such step";
        DriverRun run(data.before);
        failStep(run, k, steps[k - 1], faultsFor(row.operation).front());

        EXPECT_EQ(run.run(), 1);

        const std::optional<ErrorLine> error = finalErrorLine(run.terminal.output);
        ASSERT_TRUE(error.has_value()) << run.terminal.output;
        const auto [known, isNew] = siteOfAddress.emplace(error->address, row.site);
        EXPECT_TRUE(isNew) << error->address << " is also the address of " << known->second;
    }
}

}  // namespace
}  // namespace reriduru
