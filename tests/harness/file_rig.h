#pragma once

#include "console/console.h"
#include "fakes/fake_terminal.h"
#include "fakes/memory_file_system.h"
#include "files/record_file.h"

namespace reriduru::harness {

// A directory in memory and a console whose output is the plain transcript, for tests of the
// data files.
struct FileRig {
    static FakeTerminal& transcriptOnly(FakeTerminal& terminal) {
        terminal.outputTerminal = false;
        return terminal;
    }

    MemoryFileSystem fs;
    NoStepBoundary boundary;
    Files files{fs, fs, boundary};
    FakeTerminal terminal;
    Console console{transcriptOnly(terminal), boundary};
};

}  // namespace reriduru::harness
