#pragma once

#include "console/terminal.h"
#include "files/file_system.h"

namespace reriduru {

enum class AbortTrapState { Unarmed, Armed, Suspended };

enum class RunMode {
    Maintenance,  // the daily run
    // The whole job on the real files up to the first step that would change one, then a line
    // that tells what the run would do: the transcript on standard output, no pauses, no key,
    // and nothing created, written, renamed or deleted.
    DryRun,
};

// One maintenance run, from the start-up to the closing sequence or the error stop, on the given
// terminal and file system. Returns the process's exit status: 0 for a run that reached the
// closing sequence (the abort key's included), else the error stop's.
int runMaintenance(Terminal& terminal, FileSystem& fileSystem, RunMode mode = RunMode::Maintenance);

}  // namespace reriduru
