#pragma once

#include <source_location>
#include <string_view>

namespace reriduru {

// The kinds of file step whose refusals by the file system become the run's messages.
enum class FileStep {
    OpenForReading,
    CreateForWriting,
    OpenForAppending,
    Read,  // reading bytes, the end test and the size of an open file
    Write,
    Close,
    Sync,  // bringing a written file to stable storage
    Delete,
    Rename,
    SyncDirectory
};

// The message of the run for the file system's error number `error` (an errno value, not 0)
// met in `step`.
std::string_view fileErrorMessage(FileStep step, int error);

// Raises the RunError of fileErrorMessage(step, error) at `where`.
[[noreturn]] void raiseFileError(FileStep step, int error, const std::source_location& where);

}  // namespace reriduru
