#include "files/file_system_posix.h"
#include "run/run_driver.h"
#include "run/standard_streams.h"
#include "run/terminal_posix.h"

int main() {
    reriduru::openMissingStandardStreams();
    // The terminal's destructor gives the terminal back as the program found it.
    reriduru::PosixTerminal terminal;
    reriduru::PosixFileSystem fileSystem;
    return reriduru::runMaintenance(terminal, fileSystem);
}
