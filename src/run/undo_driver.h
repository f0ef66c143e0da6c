#pragma once

#include "console/terminal.h"
#include "files/file_system.h"
#include "files/process_identity.h"

namespace reriduru {

enum class UndoRequest {
    Last,            // the record of the last run that rotated, and the files against it
    Restore,         // the league put back as it was before that run
    RestorePreview,  // what a restore would do, changing nothing
};

// --last and --restore, on the given terminal and file system and as the given process, as plain
// transcript lines without pauses or keys. Returns the exit status: 0, or the error stop's (1, or
// 75 when another run holds the directory). --last and the preview take no lock and change no file;
// a restore takes the directory's lock and, as a run does, first completes or drops a journal it
// finds.
int runUndo(const Terminal& terminal, FileSystem& fileSystem, ProcessIdentity& process,
            UndoRequest request);

}  // namespace reriduru
