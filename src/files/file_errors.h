#pragma once

#include <source_location>
#include <string>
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
    SyncDirectory,
    LockDirectory,  // taking the lock that keeps a second run out of the directory
    Inspect,        // the status of a file or a directory entry
    SetAttributes   // giving a new file its owner, group and permission bits
};

// The message of the run for the file system's error number `error` (an errno value, not 0)
// met in `step`.
std::string_view fileErrorMessage(FileStep step, int error);

// Yes when the file system refuses to give a file an owner, group or permission bits because the
// run may not (it is not privileged, or the id has no meaning there): the run then keeps what it
// may set.
bool isRefusedAsUnprivileged(int error);

// Yes when the error number says that there is no such directory entry.
bool isNoSuchEntry(int error);

// Raises the RunError of fileErrorMessage(step, error) at `where`, about the file `subject` (a
// name in the current directory; empty: the directory itself), with the system's words for the
// error number as its reason.
[[noreturn]] void raiseFileError(FileStep step, int error, std::string_view subject,
                                 const std::source_location& where);

// The system's own words for an error number ("No such file or directory").
std::string systemReason(int error);

// Yes when the error number is the refusal of a symbolic link where the run never follows one.
bool isSymbolicLinkRefusal(int error);

// The messages for an entry that the run does not take as it stands.
inline constexpr std::string_view kIsSymbolicLink = "is a symbolic link";
inline constexpr std::string_view kIsNotRegularFile = "is not a regular file";

}  // namespace reriduru
