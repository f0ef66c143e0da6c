#pragma once

#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>

namespace reriduru {

// The fixed texts of the conditions that end a run.
namespace message {
inline constexpr std::string_view kFileNotFound = "File not found";
inline constexpr std::string_view kPathNotFound = "Path not found";
inline constexpr std::string_view kPermissionDenied = "Permission denied";
inline constexpr std::string_view kPathFileAccessError = "Path/File access error";
inline constexpr std::string_view kFileAlreadyOpen = "File already open";
inline constexpr std::string_view kTooManyFiles = "Too many files";
inline constexpr std::string_view kInputPastEndOfFile = "Input past end of file";
inline constexpr std::string_view kDiskFull = "Disk full";
inline constexpr std::string_view kFileAlreadyExists = "File already exists";
inline constexpr std::string_view kRenameAcrossDisks = "Rename across disks";
inline constexpr std::string_view kIllegalFunctionCall = "Illegal function call";
inline constexpr std::string_view kBadFileName = "Bad file name";
inline constexpr std::string_view kTypeMismatch = "Type mismatch";
inline constexpr std::string_view kOverflow = "Overflow";
inline constexpr std::string_view kOutOfMemory = "Out of memory";
}  // namespace message

// Where a run stopped: shown as two groups of four hexadecimal digits. The segment tells the
// source file of the raising site, the offset its line, so every site has an address of its own.
struct ErrorLocation {
    std::uint16_t segment = 0;
    std::uint16_t offset = 0;

    static ErrorLocation of(const std::source_location& where);
    friend bool operator==(const ErrorLocation&, const ErrorLocation&) = default;
};

// How an ended run tells its caller why it stopped.
enum class StopKind {
    Failed,        // the step failed: exit status 1
    DirectoryBusy  // another run holds the data directory; a later run may succeed: 75
};

// What a failure concerns, for the one line that tells it off the screen (standard error, the
// journal): the file, the cause in words, and whether trying later may help.
struct ErrorCause {
    std::string subject;  // the name of the file concerned; empty: the data directory itself
    std::string reason;   // the system's words for its error number, or the program's own
    StopKind kind = StopKind::Failed;
};

// The failure of a step. Thrown once where the step fails and caught once, at the top of the
// program, which hands it to errorStop.
struct RunError {
    std::string message;
    ErrorLocation location;
    ErrorCause cause;
};

// Raises the failure of the current step. `where` defaults to the caller's own position, so
// operations that take a `where` argument report the place they were called from.
[[noreturn]] void raise(std::string_view message,
                        const std::source_location& where = std::source_location::current());
// The same, telling what the failure concerns.
[[noreturn]] void raise(std::string_view message, ErrorCause cause,
                        const std::source_location& where = std::source_location::current());
// How the message of a failure about a file holds the file's name.
enum class Naming {
    Leading,   // "<subject> <reason>"
    Labelled,  // "<subject>: <reason>"
    Apart,     // "<reason>": the reason tells what it concerns in words of its own
};

// Raises the failure about the file `subject` (the cause names that file and gives `reason`),
// with the message that `naming` makes of the two.
[[noreturn]] void raiseAbout(std::string_view subject, Naming naming, std::string_view reason,
                             const std::source_location& where = std::source_location::current());
// The same, "<subject> <reason>".
[[noreturn]] void raiseAbout(std::string_view subject, std::string_view reason,
                             const std::source_location& where = std::source_location::current());

// "HHHH:HHHH", upper-case hexadecimal.
std::string formatLocation(const ErrorLocation& location);

}  // namespace reriduru
