#include "run/run_driver.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/local_date.h"
#include "console/console.h"
#include "console/ending_signals_held.h"
#include "files/config_file.h"
#include "files/file_errors.h"
#include "files/file_names.h"
#include "files/game_index.h"
#include "files/player_file.h"
#include "files/read_only_file_system.h"
#include "files/rewrite_check.h"
#include "rules/day_number.h"
#include "rules/game_sweep.h"
#include "rules/live_directory.h"
#include "rules/rotation/rotation.h"
#include "run/error_stop.h"
#include "run/journal_entries.h"
#include "run/preview_terminal.h"
#include "run/unattended_terminal.h"

namespace reriduru {
namespace {

enum class AbortTrapState { Unarmed, Armed, Suspended };

// Thrown at a step boundary when the abort key fired; caught only by the driver, which goes on
// with the closing sequence.
struct AbortToClosing {};

// The abort key's trap. Asked after every step; while the rotation runs it leaves a press
// recorded and acts on it right after the rotation's last step.
class AbortTrap final : public StepBoundary {
  public:
    AbortTrap(KeysAndClock& keys, ScreenOutput& output, EndingSignals& signals)
        : keys_(keys), output_(output), signals_(signals) {}

    void arm() { state_ = AbortTrapState::Armed; }
    void suspend() { state_ = AbortTrapState::Suspended; }
    // Runs `work` so that it is not cut short: presses of the abort key are held around it, and
    // the signals that end the process within that; a press held is acted on after it.
    template <typename Work>
    void runUncut(Work work) {
        holding_ = true;
        {
            EndingSignalsHeld hold(signals_);
            work();
        }
        holding_ = false;
        stepDone();
    }

    void stepDone() override {
        if (state_ != AbortTrapState::Armed || holding_) return;
        if (!keys_.takeAbortPress()) return;
        state_ = AbortTrapState::Suspended;
        throw AbortToClosing{};
    }
    // What the run has shown is on the screen (and in the transcript) before each file step: a
    // run held up by its disk shows where it is.
    void beforeFileStep() override { output_.flushOutput(); }

  private:
    KeysAndClock& keys_;
    ScreenOutput& output_;
    EndingSignals& signals_;
    AbortTrapState state_ = AbortTrapState::Unarmed;
    bool holding_ = false;
};

// How the run takes the directory's lock: at once, or, for a run without a console, waiting for
// another run to let it go, on the program's own clock.
struct LockTaking {
    KeysAndClock& clock;
    bool waits = false;
};

// How long a run without a console waits for the lock: a sysop's dry run or a manual run at the
// wrong minute ends long before this.
constexpr auto kLockWait = std::chrono::minutes(10);
// How often it tries again meanwhile.
constexpr auto kLockRetry = std::chrono::seconds(1);

void takeLock(Files& files, const LockTaking& taking) {
    if (!taking.waits) {
        lockDirectory(files);
        return;
    }
    const KeysAndClock::Clock::time_point deadline = taking.clock.now() + kLockWait;
    while (!lockDirectoryIfFree(files)) {
        const KeysAndClock::Clock::time_point now = taking.clock.now();
        if (now >= deadline) {
            lockDirectory(files);  // once more; held still, it stops the run as busy
            return;
        }
        taking.clock.waitForKey(std::min(deadline, now + kLockRetry));
    }
}

struct RunState {
    MaintenanceLimits limits;
    PlayerTable players;
    LocalDate date;  // the local date the run judged by
    DayNumber today = 0;
    int lastGame = 0;
    GameTable games;
    SweepCounts counts;
    bool filesReplaced = false;  // the rotation put the new files in place
    bool abandoned = false;      // F2 went on with the closing sequence
};

constexpr std::string_view kBanner = "  ...RUNNING DAILY MAINTENANCE UTILITY FOR PIPDANCER...   ";

// How many players and games in use the run read: the players are as many as before the
// sweep, the games those left and those it removed.
ReadCounts readCounts(const RunState& run) {
    ReadCounts read;
    for (const PlayerSlot& slot : run.players.slots) {
        if (slot.fields[0].empty()) break;
        ++read.players;
    }
    for (const GameSlot& slot : run.games.slots) {
        if (!slot.firstPlayer.empty()) ++read.games;
    }
    read.games += static_cast<int>(run.counts.completedCount + run.counts.inactiveCount);
    return read;
}

// What the record of the run keeps of it besides the files: the date it judged by, the games
// it removed.
RunRecord recordOf(const RunState& run, const LocalDate& date) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d-%02d-%04d", date.month, date.day, date.year);
    RunRecord record;
    record.date = text;
    record.removed = run.counts.removedGames;
    return record;
}

void rotate(Files& files, Console& console, AbortTrap& trap, RecordWriter& newGameIndex,
            RunState& run) {
    const ReadCounts read = readCounts(run);
    RunRecord record = recordOf(run, run.date);
    trap.runUncut([&] {
        commitRotation(files, console, newGameIndex, read, std::move(record));
        run.filesReplaced = true;
    });
}

// A rotation that an earlier run left unfinished is completed before anything else is read. Like
// the rotation itself it is not cut short: presses and ending signals are held while it runs.
std::optional<RecoveryOutcome> recoverFirst(Files& files, AbortTrap& trap) {
    if (!journalFound(files)) return std::nullopt;
    std::optional<RecoveryOutcome> outcome;
    trap.runUncut([&] { outcome = recoverRotation(files); });
    return outcome;
}

// What the recovery did, as the first line of the window (rows 1 to 3 are the heading's).
void showRecovery(Console& console, const std::optional<RecoveryOutcome>& outcome) {
    if (!outcome) return;
    console.setForeground(kLightRed);
    console.printText(recoveryNote(*outcome));
    console.lineBreak();
    console.setForeground(kYellow);
}

// The first line of a dry run in a directory it may not write: it has not taken the lock.
void showUnwritable(Console& console, int refusal) {
    console.printText("Dry run: this directory may not be written (" + systemReason(refusal) +
                      "); RERIDURU.LCK not taken, a run would stop.");
    console.lineBreak();
}

// Thrown where a dry run has shown its last line; caught only by the driver, which ends the run.
struct DryRunDone {};

// The last line of a dry run that found a journal: what the next run will do with it first, as
// the journal's checks against the files tell (a refusal stops the dry run as it would stop that
// run). It previews nothing further, since that run works on the files the journal leaves.
void endWithPendingRecovery(Files& files, Console& console) {
    switch (planRotationRecovery(files)) {
        case RecoveryOutcome::Completed:
            console.printText(
                "Dry run: the next run completes RERIDURU.JNL's BackUp first. Nothing written.");
            break;
        case RecoveryOutcome::UnfinishedJournalRemoved:
            console.printText(
                "Dry run: the next run removes an unfinished RERIDURU.JNL first. Nothing written.");
            break;
        case RecoveryOutcome::Abandoned:
            // The game wrote to a live file since the interrupted run read it.
            console.printText(
                "Dry run: the next run drops the BackUp of RERIDURU.JNL first. Nothing written.");
            break;
        case RecoveryOutcome::RestoreCompleted:
            console.printText(
                "Dry run: the next run completes RERIDURU.JNL's restore first. Nothing written.");
            break;
    }
    console.lineBreak();
    throw DryRunDone{};
}

// The last lines of a dry run that met no failure: what a run would remove and credit; for a run
// that would remove games, the files it would write and the backups it would replace or make;
// and what the dry run itself made, the lock file at most.
std::string dryRunSummary(int removedGames, int creditedLosses) {
    std::string text = "Dry run: ";
    if (removedGames == 0) {
        text += "no game would be removed";
    } else {
        text += std::to_string(removedGames);
        text += removedGames == 1 ? " game" : " games";
        text += " would be removed";
    }
    text += ", ";
    text += creditedLosses == 0 ? std::string("no") : std::to_string(creditedLosses);
    text += creditedLosses == 1 ? " loss credited." : " losses credited.";
    return text;
}

std::string rewriteSummary(Files& files) {
    const std::vector<std::string> entries = listEntries(files);
    std::string live;
    std::string backups;
    bool backupsThere = false;
    for (const RotatedFile& file : kRotatedFiles) {
        const std::string_view joint = live.empty() ? "" : " and ";
        live += std::string(joint) + upperCaseName(file.live);
        backups += std::string(joint) + upperCaseName(file.backup);
        backupsThere = backupsThere || findEntry(entries, file.backup).has_value();
    }
    return "A run would write " + live + " anew and " +
           (backupsThere ? "replace the backups " : "make the backups ") + backups + ".";
}

void endWithDryRunSummary(Files& files, Console& console, const SweepCounts& counts,
                          bool lockFileMade) {
    const int removed = static_cast<int>(counts.completedCount + counts.inactiveCount);
    console.printText(dryRunSummary(removed, counts.creditedLosses));
    console.lineBreak();
    if (removed > 0) {
        console.printText(rewriteSummary(files));
        console.lineBreak();
    }
    console.printText(lockFileMade ? "Nothing was written but RERIDURU.LCK, made for the lock."
                                   : "Nothing was written.");
    console.lineBreak();
    throw DryRunDone{};
}

// Row 1's banner and the start of row 2, which the scan of the game index completes.
void showHeading(Console& console) {
    console.moveCursor(1, 1);
    console.setColours(kYellow, kBlue);
    console.printText(kBanner);
    console.lineBreak();
    console.setColours(kYellow, kBlack);
    console.moveCursor(2, 16);
    console.printText("Analyzing Game Files. ");
}

// What must hold before the first new file is written: the directory's names, the live files
// as read, and a rewrite that gives back what was read.
void checkBeforeWriting(Files& files, const RunState& run) {
    checkDirectoryBeforeChanges(files);
    // A file that another program changed under the run is told as such before its rewrite is
    // looked at: the bytes read may no longer be there to be rewritten.
    checkLiveFilesUnchanged(files);
    checkRewrite(run.players, run.games);
}

// After the sweep: nothing to write, or the checks a run makes before it writes, the new files
// and the rotation. A dry run ends here, saying what a run would do.
void writeAndRotate(Console& console, Files& files, AbortTrap& trap, RunState& run, bool dryRun,
                    bool lockFileMade) {
    const bool removedNothing = run.counts.completedCount == 0 && run.counts.inactiveCount == 0;
    trap.stepDone();
    if (removedNothing) {
        console.printText("No updates required..");
        console.lineBreak();
        if (dryRun) endWithDryRunSummary(files, console, run.counts, lockFileMade);
        return;
    }
    checkBeforeWriting(files, run);
    // Every check a run makes before it writes is behind the dry run: here a file would change.
    if (dryRun) endWithDryRunSummary(files, console, run.counts, lockFileMade);
    reserveRotation(files);
    writePlayerFile(files, console, run.players);
    RecordWriter& newGameIndex = writeGameIndexFile(files, console, run.games);
    rotate(files, console, trap, newGameIndex, run);
    console.setColours(kBrightWhite, kBlack);
}

void runPhases(const Terminal& shown, Console& console, Files& files, AbortTrap& trap,
               RunState& run, RunMode mode, const LockTaking& locking) {
    const bool dryRun = mode == RunMode::DryRun;
    console.startKeyWatch();
    console.clearScreen();
    console.armAbortKey();
    trap.arm();

    // As the owner of the league's files before the first file is opened, the lock file included.
    becomeOwnerOfTheLeague(files);
    // A dry run where nothing may be written previews without the lock, which it could not make.
    const int writeRefusal = dryRun ? directoryRefusal(files) : 0;
    if (!dryRun) checkDirectoryWritable(files);
    // The one file a dry run may make: it tells at its end whether it did.
    const bool lockFileMade = dryRun && writeRefusal == 0 && !fileExists(files, kLockFileName);
    if (writeRefusal == 0) takeLock(files, locking);

    if (dryRun && journalFound(files)) endWithPendingRecovery(files, console);
    const std::optional<RecoveryOutcome> recovery = recoverFirst(files, trap);

    run.limits = loadLimits(files);
    run.players = loadPlayerTable(files);
    run.date = shown.calendar.localDate();
    run.today = todayDayNumber(run.date);
    trap.stepDone();

    showHeading(console);
    run.lastGame = scanGameIndex(files, console, run.games);
    console.setTextWindow(4, 20);
    showRecovery(console, recovery);
    if (writeRefusal != 0) showUnwritable(console, writeRefusal);

    RecordReader& gameIndex = openGameIndex(files);
    run.counts = sweepGames(files, console, gameIndex, run.games, run.players,
                            SweepGround{run.limits, run.today, run.lastGame, dryRun});

    writeAndRotate(console, files, trap, run, dryRun, lockFileMade);
}

void closingSteps(Console& console, Files& files) {
    console.lineBreak();
    console.printText("KRV Maintenance Run is Complete. Thanks for your patience...");
    console.lineBreak();
    console.printText("And thanks for choosing Zentrelle..");
    console.lineBreak();
    console.resetTextWindow();
    console.pause(6);
    closeOpenFile(files);
}

void closingSequence(Console& console, Files& files) {
    try {
        closingSteps(console, files);
    } catch (const AbortToClosing&) {
        // F2 during a closing sequence that was reached without it: once more, from the start.
        closingSteps(console, files);
    }
}

// The phases, then the closing sequence, which the operator's abort key goes on with. A dry run
// ends where it has told what a run would do.
void runToClosing(const Terminal& shown, Console& console, Files& files, AbortTrap& trap,
                  RunState& run, RunMode mode, const LockTaking& locking) {
    try {
        runPhases(shown, console, files, trap, run, mode, locking);
    } catch (const AbortToClosing&) {
        // The operator abandoned the run: on with the closing sequence.
        run.abandoned = true;
    } catch (const DryRunDone&) {
        closeOpenFile(files);
        shown.output.flushOutput();
        return;
    }
    closingSequence(console, files);
}

// What the journal is told of a run that ended: the games it removed from the files, and how it
// ended (`error`: the failure that ended it).
void sendToJournal(SystemJournal& journal, Files& files, const RunState& run, const RunError* error,
                   int exitStatus) {
    RunReport report;
    if (error != nullptr) {
        report.result = RunResult::Failed;
    } else if (run.abandoned) {
        report.result = RunResult::Abandoned;
    } else {
        report.result = run.filesReplaced ? RunResult::Completed : RunResult::NothingToDo;
    }
    const std::string directory = files.fs.directoryPath();
    report.directory = directory;
    if (run.filesReplaced) report.removedGames = run.counts.removedGames;
    report.error = error;
    report.exitStatus = exitStatus;
    sendRunEntries(journal, report);
}

}  // namespace

int runMaintenance(const Terminal& terminal, FileSystem& fileSystem, ProcessIdentity& process,
                   RunMode mode, SystemJournal* journal) {
    // A dry run shows its transcript without pauses and keys, and works on a file system that
    // refuses every change; it becomes the owner of the league's files as a run does, so that it
    // reads what a run would read.
    PreviewTerminal preview(terminal);
    ReadOnlyFileSystem readOnly(fileSystem);
    const bool dryRun = mode == RunMode::DryRun;
    // A run that no one can watch neither pauses nor gives up on a held lock at once; a dry run
    // and a run on a console tell a held lock at once.
    const bool unattended = !dryRun && hasNoConsole(terminal.output);
    UnattendedTerminal withoutPauses(terminal);
    const Terminal& shown = dryRun       ? preview.terminal()
                            : unattended ? withoutPauses.terminal()
                                         : terminal;
    const LockTaking locking{terminal.keys, unattended};
    AbortTrap trap(shown.keys, shown.output, shown.signals);
    Console console(shown, trap);
    Files files(dryRun ? static_cast<FileSystem&>(readOnly) : fileSystem, process, trap);
    RunState run;
    try {
        try {
            runToClosing(shown, console, files, trap, run, mode, locking);
        } catch (const std::bad_alloc&) {
            // Memory the run could not get, wherever it was asked for, is the failure of the
            // step that asked; the memory of what was under way is free again for the stop.
            raise(message::kOutOfMemory, ErrorCause{{}, systemReason(ENOMEM)});
        }
    } catch (const RunError& error) {
        trap.suspend();
        const int status = errorStop(console, shown, files, error);
        if (journal != nullptr && !dryRun) sendToJournal(*journal, files, run, &error, status);
        return status;
    }
    if (journal != nullptr && !dryRun) sendToJournal(*journal, files, run, nullptr, 0);
    return 0;
}

}  // namespace reriduru
