#include <csignal>
#include <cstdio>

#include "console/terminal_posix.h"
#include "files/file_system_posix.h"
#include "run/command_line.h"
#include "run/run_driver.h"
#include "run/standard_streams.h"

int main(int argc, char** argv) {
    reriduru::openMissingStandardStreams();
    // A write past the file-size limit fails with its error, which ends the run through the
    // error stop with the files as they stand, instead of the signal ending it without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    // --help and --version are answered before the terminal or any file is touched.
    const auto request = reriduru::readCommandLine({argv + (argc > 0 ? 1 : 0), argv + argc});
    if (request != reriduru::CommandRequest::Run) return reriduru::answerRequest(request, stdout);
    // The terminal's destructor gives the terminal back as the program found it.
    reriduru::PosixTerminal terminal;
    reriduru::PosixFileSystem fileSystem;
    return reriduru::runMaintenance(terminal, fileSystem);
}
