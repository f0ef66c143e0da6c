/*
 * Checks both halves of turning an error number into a failure of the run: the lookup of a message
 * by step and number, and the RunError that carries it. The lookup tries the rows of the step's
 * own table and then that step's fallback, and the cases here cover both paths. The tests of
 * raising look past the message at the place, subject, reason and kind, which tell what failed and
 * whether a later try makes sense.
 */
#include "files/file_errors.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "base/run_error.h"

namespace reriduru {
namespace {

TEST(FileErrors, MessagesOfEachStep) {
    struct Row {
        FileStep step;
        int error;
        std::string_view message;
    };
    using namespace message;
    // The same number can mean different things in different steps, so cases are pairs. EMFILE is
    // "File not found" while opening for reading but "Too many files" while creating; ENOSPC is
    // "Too many files" while creating but "Disk full" while writing. EEXIST while creating, EIO
    // while reading and EBUSY while deleting have no row in their step's table and so show its
    // fallback.
    const Row rows[] = {
        {FileStep::OpenForReading, ENOENT, kFileNotFound},
        {FileStep::OpenForReading, ENOTDIR, kPathNotFound},
        {FileStep::OpenForReading, ETXTBSY, kPermissionDenied},
        {FileStep::OpenForReading, EACCES, kPathFileAccessError},
        {FileStep::OpenForReading, EISDIR, kPathFileAccessError},
        {FileStep::OpenForReading, EMFILE, kFileNotFound},  // any other failure
        {FileStep::OpenForReading, ELOOP, kFileNotFound},
        {FileStep::OpenForReading, ENXIO, kPathFileAccessError},  // a FIFO, device or socket
        {FileStep::CreateForWriting, ENOENT, kPathNotFound},
        {FileStep::CreateForWriting, EROFS, kPathFileAccessError},
        {FileStep::CreateForWriting, EISDIR, kPathFileAccessError},
        {FileStep::CreateForWriting, EBUSY, kPermissionDenied},
        {FileStep::CreateForWriting, EMFILE, kTooManyFiles},
        {FileStep::CreateForWriting, ENOSPC, kTooManyFiles},
        {FileStep::OpenForAppending, EPERM, kPathFileAccessError},
        {FileStep::OpenForAppending, ETXTBSY, kPermissionDenied},
        {FileStep::OpenForAppending, EDQUOT, kTooManyFiles},
        {FileStep::OpenForAppending, ELOOP, kPathFileAccessError},  // a link is not followed
        {FileStep::OpenForAppending, ENXIO, kPathFileAccessError},
        {FileStep::CreateForWriting, EEXIST, kPathFileAccessError},  // made again meanwhile
        {FileStep::CreateForWriting, ENXIO, kPathFileAccessError},
        {FileStep::Read, EIO, kPathFileAccessError},
        {FileStep::Read, EAGAIN, kPermissionDenied},
        {FileStep::Write, ENOSPC, kDiskFull},
        {FileStep::Write, EDQUOT, kDiskFull},
        {FileStep::Write, EIO, kPathFileAccessError},
        {FileStep::Write, EBUSY, kPermissionDenied},
        {FileStep::Close, ENOSPC, kDiskFull},
        {FileStep::Close, EIO, kPathFileAccessError},
        {FileStep::Sync, EDQUOT, kDiskFull},
        {FileStep::Delete, ENOENT, kFileNotFound},
        {FileStep::Delete, EACCES, kPathFileAccessError},
        {FileStep::Delete, EROFS, kPathFileAccessError},
        {FileStep::Delete, EBUSY, kFileNotFound},  // any other refusal
        {FileStep::Rename, ENOENT, kFileNotFound},
        {FileStep::Rename, ENOTDIR, kPathNotFound},
        {FileStep::Rename, EEXIST, kFileAlreadyExists},
        {FileStep::Rename, ENOTEMPTY, kFileAlreadyExists},
        {FileStep::Rename, EACCES, kFileAlreadyExists},  // the new name refused for access
        {FileStep::Rename, EXDEV, kRenameAcrossDisks},
        {FileStep::Rename, EBUSY, kIllegalFunctionCall},
        {FileStep::Rename, EINVAL, kIllegalFunctionCall},
        {FileStep::SyncDirectory, ENOSPC, kDiskFull},
        {FileStep::SyncDirectory, EIO, kPathFileAccessError},
        {FileStep::LockDirectory, EWOULDBLOCK, kPermissionDenied},  // held by another run
        {FileStep::LockDirectory, ENOLCK, kPathFileAccessError},
        {FileStep::LockDirectory, EACCES, kPathFileAccessError},
        {FileStep::Inspect, EIO, kPathFileAccessError},
        {FileStep::SetAttributes, EIO, kPathFileAccessError},
    };
    for (const Row& row : rows) {
        // A scoped enumeration has no stream output of its own, so the step is shown as its
        // position in FileStep counted from 0: step 4 is Write.
        SCOPED_TRACE(testing::Message()
                     << "step " << static_cast<int>(row.step) << ", errno " << row.error);
        EXPECT_EQ(fileErrorMessage(row.step, row.error), row.message);
    }
}

TEST(FileErrors, RaisesAtTheGivenPlaceAboutTheFileInTheSystemsWords) {
    // Kept in a variable so that the same place is passed in and compared; a second call of
    // current() would give another line.
    const auto where = std::source_location::current();
    try {
        raiseFileError(FileStep::Write, ENOSPC, "PLAYER.BBU", where);
        FAIL() << "no error";
    } catch (const RunError& error) {
        EXPECT_EQ(error.message, "Disk full");
        EXPECT_EQ(error.location, ErrorLocation::of(where));
        EXPECT_EQ(error.cause.subject, "PLAYER.BBU");
        // These words come from strerror, so they depend on the C library and the locale in force.
        EXPECT_EQ(error.cause.reason, "No space left on device");
        EXPECT_EQ(error.cause.kind, StopKind::Failed);
    }
}

TEST(FileErrors, OnlyALockHeldByAnotherRunAsksForALaterTry) {
    struct Row {
        FileStep step;
        int error;
        StopKind kind;
        std::string_view reason;
    };
    // The first and last rows carry the same number, and the step alone makes the first one
    // DirectoryBusy with a fixed reason. The second row shows that a lock failure with another
    // number stays Failed. The last row expects the system's words for EAGAIN, which on Linux is
    // the same value as EWOULDBLOCK.
    const Row rows[] = {
        {FileStep::LockDirectory, EWOULDBLOCK, StopKind::DirectoryBusy,
         "another run holds this directory"},
        {FileStep::LockDirectory, EBADF, StopKind::Failed, "Bad file descriptor"},
        {FileStep::OpenForReading, EWOULDBLOCK, StopKind::Failed,
         "Resource temporarily unavailable"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "errno " << row.error);
        try {
            raiseFileError(row.step, row.error, {}, std::source_location::current());
        } catch (const RunError& error) {
            EXPECT_EQ(error.cause.kind, row.kind);
            EXPECT_EQ(error.cause.reason, row.reason);
            EXPECT_EQ(error.cause.subject, "");
        }
    }
}

}  // namespace
}  // namespace reriduru
