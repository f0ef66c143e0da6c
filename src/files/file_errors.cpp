#include "files/file_errors.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <span>

#include "base/run_error.h"

namespace reriduru {
namespace {

struct ErrorRow {
    int error;
    std::string_view message;
};

struct StepTable {
    FileStep step;
    std::span<const ErrorRow> rows;
    std::string_view otherwise;  // every error number without a row of its own
};

// How the file system's refusals become the run's messages, one table per kind of step. The
// rules fix the messages of each step; where they leave the sorting of refusals open, these are
// the choices:
//
// - "Another program holds the file" ("Permission denied") is ETXTBSY (a running program's
//   image), EBUSY (a device or file in use) and EAGAIN/EWOULDBLOCK (a lease or a mandatory
//   lock); an access refusal of any other kind ("Path/File access error") is EACCES and EPERM
//   (refused by permissions or an immutable file), EROFS (a read-only file system) and EISDIR
//   (a directory of that name). A file of a kind the run never reads or writes (a FIFO, a
//   device, a socket: ENXIO from the file system seam) is refused for access too, like a
//   directory, and so is a symbolic link where the run writes (ELOOP while creating or
//   appending).
// - Names have no directory part, so ENOENT while creating means the current directory itself
//   is gone: "Path not found", like ENOTDIR.
// - "No room for another file in the directory" is ENOSPC and EDQUOT while creating, "no more
//   files can be open" EMFILE and ENFILE: "Too many files" for both opening steps that write.
//   For openForReading, whose rules know no such message, they are "any other failure to open":
//   "File not found".
// - A write that the medium cannot take (ENOSPC, EDQUOT, EFBIG) is "Disk full", also when a
//   close or a sync reports it late, as network file systems do. EIO and every other refusal of
//   a write is "Path/File access error".
// - Deleting knows no "Permission denied": a file held by another program is "any other
//   refusal", "File not found". A directory of that name (EISDIR) is refused for access.
// - Renaming: EACCES, EPERM and EROFS count as the new name refused for access, "File already
//   exists", as does EISDIR (a directory of the new name). EINVAL, EBUSY, EMLINK, ENOSPC and
//   the rest are "Illegal function call".
// - Listing the directory is part of the step that needs it, and its refusals are that step's.
// - Syncing the directory has no message of its own in the rules: a full medium is "Disk full",
//   anything else "Path/File access error".
// - The directory's lock held by another run is another program holding the files: "Permission
//   denied". Any other failure to take it (the directory cannot be opened, the file system knows
//   no locks) is "Path/File access error": without the lock the run does not go on.
// - Looking at a file's status and giving a new file its owner and bits have no messages of
//   their own: "Path/File access error" for every refusal that reaches them.
// - Memory that the system cannot give (ENOMEM: a file too large to be mapped, no memory for
//   the call) is "Out of memory" at every step, as memory that the run itself cannot get.

// Another program holds the file: the rows of every step that opens, reads or writes one.
constexpr std::array kHeldByAnotherProgram{
    ErrorRow{ETXTBSY, message::kPermissionDenied},
    ErrorRow{EBUSY, message::kPermissionDenied},
    ErrorRow{EAGAIN, message::kPermissionDenied},
    ErrorRow{EWOULDBLOCK, message::kPermissionDenied},
};

// The rows of a step's own, followed by a group that several steps share.
template <std::size_t Own, std::size_t Shared>
constexpr std::array<ErrorRow, Own + Shared> spliced(const std::array<ErrorRow, Own>& own,
                                                     const std::array<ErrorRow, Shared>& shared) {
    std::array<ErrorRow, Own + Shared> rows{};
    std::copy(own.begin(), own.end(), rows.begin());
    std::copy(shared.begin(), shared.end(), rows.begin() + Own);
    return rows;
}

constexpr auto kOpenForReading = spliced(
    std::array{
        ErrorRow{ENOENT, message::kFileNotFound},
        ErrorRow{ENOTDIR, message::kPathNotFound},
        ErrorRow{EACCES, message::kPathFileAccessError},
        ErrorRow{EPERM, message::kPathFileAccessError},
        ErrorRow{EROFS, message::kPathFileAccessError},
        ErrorRow{EISDIR, message::kPathFileAccessError},
        ErrorRow{ENXIO, message::kPathFileAccessError},
    },
    kHeldByAnotherProgram);

// createForWriting and openForAppending.
constexpr auto kOpenForWriting = spliced(
    std::array{
        ErrorRow{ENOENT, message::kPathNotFound},
        ErrorRow{ENOTDIR, message::kPathNotFound},
        ErrorRow{EACCES, message::kPathFileAccessError},
        ErrorRow{EPERM, message::kPathFileAccessError},
        ErrorRow{EROFS, message::kPathFileAccessError},
        ErrorRow{EISDIR, message::kPathFileAccessError},
        ErrorRow{ENXIO, message::kPathFileAccessError},
        ErrorRow{ELOOP, message::kPathFileAccessError},
        ErrorRow{ENOSPC, message::kTooManyFiles},
        ErrorRow{EDQUOT, message::kTooManyFiles},
        ErrorRow{EMFILE, message::kTooManyFiles},
        ErrorRow{ENFILE, message::kTooManyFiles},
    },
    kHeldByAnotherProgram);

constexpr auto kRead = kHeldByAnotherProgram;

// Writing, closing and syncing a file.
constexpr auto kWrite = spliced(
    std::array{
        ErrorRow{ENOSPC, message::kDiskFull},
        ErrorRow{EDQUOT, message::kDiskFull},
        ErrorRow{EFBIG, message::kDiskFull},
    },
    kHeldByAnotherProgram);

constexpr std::array kDelete{
    ErrorRow{ENOENT, message::kFileNotFound},
    ErrorRow{EACCES, message::kPathFileAccessError},
    ErrorRow{EPERM, message::kPathFileAccessError},
    ErrorRow{EROFS, message::kPathFileAccessError},
    ErrorRow{EISDIR, message::kPathFileAccessError},
};

constexpr std::array kRename{
    ErrorRow{ENOENT, message::kFileNotFound},      ErrorRow{ENOTDIR, message::kPathNotFound},
    ErrorRow{EEXIST, message::kFileAlreadyExists}, ErrorRow{ENOTEMPTY, message::kFileAlreadyExists},
    ErrorRow{EISDIR, message::kFileAlreadyExists}, ErrorRow{EACCES, message::kFileAlreadyExists},
    ErrorRow{EPERM, message::kFileAlreadyExists},  ErrorRow{EROFS, message::kFileAlreadyExists},
    ErrorRow{EXDEV, message::kRenameAcrossDisks},
};

constexpr std::array kSyncDirectory{
    ErrorRow{ENOSPC, message::kDiskFull},
    ErrorRow{EDQUOT, message::kDiskFull},
};

constexpr std::array kLockDirectory{
    ErrorRow{EWOULDBLOCK, message::kPermissionDenied},
    ErrorRow{EAGAIN, message::kPermissionDenied},
};

constexpr std::array<ErrorRow, 0> kNoRows{};

constexpr std::array kTables{
    StepTable{FileStep::OpenForReading, kOpenForReading, message::kFileNotFound},
    StepTable{FileStep::CreateForWriting, kOpenForWriting, message::kPathFileAccessError},
    StepTable{FileStep::OpenForAppending, kOpenForWriting, message::kPathFileAccessError},
    StepTable{FileStep::Read, kRead, message::kPathFileAccessError},
    StepTable{FileStep::Write, kWrite, message::kPathFileAccessError},
    StepTable{FileStep::Close, kWrite, message::kPathFileAccessError},
    StepTable{FileStep::Sync, kWrite, message::kPathFileAccessError},
    StepTable{FileStep::Delete, kDelete, message::kFileNotFound},
    StepTable{FileStep::Rename, kRename, message::kIllegalFunctionCall},
    StepTable{FileStep::SyncDirectory, kSyncDirectory, message::kPathFileAccessError},
    StepTable{FileStep::LockDirectory, kLockDirectory, message::kPathFileAccessError},
    StepTable{FileStep::Inspect, kNoRows, message::kPathFileAccessError},
    StepTable{FileStep::SetAttributes, kNoRows, message::kPathFileAccessError},
};

}  // namespace

std::string_view fileErrorMessage(FileStep step, int error) {
    if (error == ENOMEM) return message::kOutOfMemory;
    for (const StepTable& table : kTables) {
        if (table.step != step) continue;
        for (const ErrorRow& row : table.rows) {
            if (row.error == error) return row.message;
        }
        return table.otherwise;
    }
    return message::kIllegalFunctionCall;  // not reached: every step has its table
}

bool isRefusedAsUnprivileged(int error) {
    return error == EPERM || error == EINVAL;
}

bool isNoSuchEntry(int error) {
    return error == ENOENT;
}

std::string systemReason(int error) {
    return std::strerror(error);
}

void raiseFileError(FileStep step, int error, std::string_view subject,
                    const std::source_location& where) {
    // Another run holding the lock is the one refusal that a later run may not meet; it concerns
    // the directory, not the file that holds the lock.
    if (step == FileStep::LockDirectory && (error == EWOULDBLOCK || error == EAGAIN)) {
        raise(fileErrorMessage(step, error),
              ErrorCause{{}, "another run holds this directory", StopKind::DirectoryBusy}, where);
    }
    raise(fileErrorMessage(step, error), ErrorCause{std::string(subject), systemReason(error)},
          where);
}

bool isSymbolicLinkRefusal(int error) {
    return error == ELOOP;
}

}  // namespace reriduru
