#pragma once

#include "console/terminal.h"
#include "files/file_system.h"

namespace reriduru {

enum class AbortTrapState { Unarmed, Armed, Suspended };

// One maintenance run, from the start-up to the closing sequence or the error stop, on the given
// terminal and file system. Returns the process's exit status: 0 for a run that reached the
// closing sequence (the abort key's included), else the error stop's.
int runMaintenance(Terminal& terminal, FileSystem& fileSystem);

}  // namespace reriduru
