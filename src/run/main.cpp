#include <cstdio>

#include "console/terminal_posix.h"
#include "files/file_system_posix.h"
#include "run/command_line.h"
#include "run/run_driver.h"
#include "run/standard_streams.h"

int main(int argc, char** argv) {
    reriduru::openMissingStandardStreams();
    // --help and --version are answered before the terminal or any file is touched.
    const auto request = reriduru::readCommandLine({argv + (argc > 0 ? 1 : 0), argv + argc});
    if (request == reriduru::CommandRequest::Help || request == reriduru::CommandRequest::Version)
        return reriduru::answerRequest(request, stdout);
    const bool dryRun = request == reriduru::CommandRequest::DryRun;
    // The terminal's destructor gives the terminal back as the program found it. A dry run
    // leaves it alone from the start: its transcript is read in the scrollback.
    reriduru::PosixTerminal terminal(dryRun ? reriduru::TerminalUse::TranscriptOnly
                                            : reriduru::TerminalUse::Screen);
    reriduru::PosixFileSystem fileSystem;
    return reriduru::runMaintenance(
        terminal, fileSystem, dryRun ? reriduru::RunMode::DryRun : reriduru::RunMode::Maintenance);
}
