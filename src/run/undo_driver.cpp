/*
 * Runs one undo request from start to exit status: it wraps the caller's terminal and file system,
 * takes the showing or the restoring path, and turns a failure on either into an error stop. Both
 * paths share one Console and one Files, whose common boundary flushes the screen before a file
 * step. The restoring path recovers a leftover journal before it touches the last run's files.
 */
#include "run/undo_driver.h"

#include <cerrno>
#include <new>
#include <optional>
#include <string>

#include "base/run_error.h"
#include "console/console.h"
#include "console/ending_signals_held.h"
#include "files/file_errors.h"
#include "files/read_only_file_system.h"
#include "rules/live_directory.h"
#include "rules/rotation/rotation.h"
#include "run/error_stop.h"
#include "run/preview_terminal.h"

namespace reriduru {
namespace {

// What was shown goes out before each file step.
class UndoBoundary final : public StepBoundary {
  public:
    explicit UndoBoundary(ScreenOutput& output) : output_(output) {}
    void stepDone() override {}
    void beforeFileStep() override { output_.flushOutput(); }

  private:
    ScreenOutput& output_;
};

void showLine(Console& console, std::string_view text) {
    console.printText(text);
    console.lineBreak();
}

void showLast(Files& files, Console& console) {
    for (const std::string& line : lastRunLines(files, wholeRunRecord(files))) {
        showLine(console, line);
    }
}

void restore(Files& files, Console& console, EndingSignals& signals, UndoRequest request) {
    becomeOwnerOfTheLeague(files);
    if (request == UndoRequest::RestorePreview) {
        if (journalFound(files)) {
            planRotationRecovery(files);
            showLine(console, "Dry run: RERIDURU.JNL is completed or dropped first; then:");
        }
        restoreLastRun(files, console, RestoreMode::Preview);
        // Returning here keeps the preview clear of the lock and of the held signals, which only a
        // real restore needs.
        return;
    }
    // The lock comes before the look for a journal: one seen without it could belong to a run
    // still at work.
    lockDirectory(files);
    // Not cut short by the signals that end the process: it ends restored or as it was.
    const EndingSignalsHeld hold(signals);
    if (journalFound(files)) {
        const RecoveryOutcome outcome = recoverRotation(files);
        showLine(console, recoveryNote(outcome));
        // An interrupted restore, completed, is the restore asked for.
        if (outcome == RecoveryOutcome::RestoreCompleted) return;
    }
    restoreLastRun(files, console, RestoreMode::Restore);
}

}  // namespace

int runUndo(const Terminal& terminal, FileSystem& fileSystem, ProcessIdentity& process,
            UndoRequest request) {
    const PreviewTerminal preview(terminal);
    const Terminal& shown = preview.terminal();
    ReadOnlyFileSystem readOnly(fileSystem);
    UndoBoundary boundary(shown.output);
    Console console(shown, boundary);
    const bool changes = request == UndoRequest::Restore;
    // Only Restore reaches the caller's file system directly; Last and RestorePreview go through
    // the read-only wrapper.
    Files files(changes ? fileSystem : static_cast<FileSystem&>(readOnly), process, boundary);
    try {
        // Two nested tries, because a RunError raised in the bad_alloc handler is not caught by a
        // sibling handler of the same try, only by an enclosing one.
        try {
            if (request == UndoRequest::Last) {
                showLast(files, console);
            } else {
                restore(files, console, shown.signals, request);
            }
        } catch (const std::bad_alloc&) {
            raise(message::kOutOfMemory, ErrorCause{{}, systemReason(ENOMEM)});
        }
    } catch (const RunError& error) {
        return errorStop(console, shown, files, error);
    }
    closeOpenFile(files);
    shown.output.flushOutput();
    return 0;
}

}  // namespace reriduru
