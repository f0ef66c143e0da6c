#include "files/file_system_posix.h"
#include "run/run_driver.h"
#include "run/terminal_posix.h"

int main() {
    int status = 0;
    {
        reriduru::PosixTerminal terminal;
        reriduru::PosixFileSystem fileSystem;
        status = reriduru::runMaintenance(terminal, fileSystem);
    }
    reriduru::restoreTerminal();
    return status;
}
