#pragma once

#include "console/terminal.h"
#include "files/file_system.h"
#include "files/process_identity.h"
#include "run/system_journal.h"

namespace reriduru {

enum class RunMode {
    Maintenance,  // the daily run
    // The whole job on the real files up to the first step that would change one, then a line
    // that tells what the run would do: the transcript on standard output, no pauses, no key,
    // and nothing created, written, renamed or deleted.
    DryRun,
};

// One maintenance run, from the start-up to the closing sequence or the error stop, on the given
// terminal and file system, as the given process. Returns the process's exit status: 0 for a run
// that reached the closing sequence (the abort key's included), else the error stop's. With a
// journal, a run that is no dry run ends by sending it an entry for each game it removed from the
// files and one for itself (journal_entries.h).
int runMaintenance(const Terminal& terminal, FileSystem& fileSystem, ProcessIdentity& process,
                   RunMode mode = RunMode::Maintenance, SystemJournal* journal = nullptr);

}  // namespace reriduru
