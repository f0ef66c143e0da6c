#include <csignal>
#include <cstdio>
#include <span>

#include "console/terminal_posix.h"
#include "files/file_system_posix.h"
#include "files/process_identity_posix.h"
#include "run/command_line.h"
#include "run/run_driver.h"
#include "run/standard_streams.h"
#include "run/system_journal_posix.h"
#include "run/undo_driver.h"

int main(int argc, char** argv) {
    reriduru::openMissingStandardStreams();
    // A write past the file-size limit fails with its error, which ends the run through the
    // error stop with the files as they stand, instead of the signal ending it without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    // --help, --version and an unknown option are answered before the terminal or any file is
    // touched.
    const std::span<const char* const> arguments{argv + (argc > 0 ? 1 : 0), argv + argc};
    const auto request = reriduru::readCommandLine(arguments);
    if (request == reriduru::CommandRequest::Misuse)
        return reriduru::answerMisuse(reriduru::firstUnknownOption(arguments), stderr);
    if (request == reriduru::CommandRequest::Help || request == reriduru::CommandRequest::Version)
        return reriduru::answerRequest(request, stdout);
    if (request == reriduru::CommandRequest::Last || request == reriduru::CommandRequest::Restore ||
        request == reriduru::CommandRequest::RestoreDryRun) {
        // Plain lines, as a dry run's.
        reriduru::PosixTerminal terminal(reriduru::TerminalUse::TranscriptOnly);
        reriduru::PosixFileSystem fileSystem;
        reriduru::PosixProcessIdentity process;
        const auto undo = request == reriduru::CommandRequest::Last ? reriduru::UndoRequest::Last
                          : request == reriduru::CommandRequest::Restore
                              ? reriduru::UndoRequest::Restore
                              : reriduru::UndoRequest::RestorePreview;
        return reriduru::runUndo(terminal, fileSystem, process, undo);
    }
    const bool dryRun = request == reriduru::CommandRequest::DryRun;
    // The terminal's destructor gives the terminal back as the program found it. A dry run
    // leaves it alone from the start: its transcript is read in the scrollback.
    reriduru::PosixTerminal terminal(dryRun ? reriduru::TerminalUse::TranscriptOnly
                                            : reriduru::TerminalUse::Screen);
    reriduru::PosixFileSystem fileSystem;
    reriduru::PosixProcessIdentity process;
    // Beside the transcript, structured entries of the run when its output is the journal.
    const auto journal = reriduru::openSystemJournal();
    return reriduru::runMaintenance(
        terminal, fileSystem, process,
        dryRun ? reriduru::RunMode::DryRun : reriduru::RunMode::Maintenance, journal.get());
}
