/*
 * Carries out the run's work on directory entries: finding, deleting, renaming, swapping, listing
 * and locking. Deleting, renaming and swapping first check the names and refuse the open file,
 * then take a fresh listing and hand the file system the entry as it is spelled there.
 * beforeFileStep comes ahead of each request to the file system and stepDone once the operation is
 * through, while errors leave as raised errors. The maps in Files are keyed by upper-case name, so
 * that all spellings of a name share one record.
 */
#include "files/record_file.h"

#include <cerrno>
#include <functional>

#include "base/run_error.h"
#include "files/file_errors.h"
#include "files/file_names.h"
#include "files/record_file_state.h"

// The files of the run as a whole: at most one open, the directory's entries, renames and
// removals, and what was found of the files read.
namespace reriduru {

using namespace recordFile;

namespace {

// Empty when no file is open, which is why refuseOpenFile asks anyFileOpen before it compares
// names.
std::string_view openFileName(const Files& files) {
    if (files.reader) return files.reader->name;
    if (files.writer) return files.writer->name;
    return {};
}

bool anyFileOpen(const Files& files) {
    return files.reader || files.writer;
}

void refuseOpenFile(const Files& files, std::string_view name, const Where& where) {
    if (anyFileOpen(files) && sameFileName(openFileName(files), name)) {
        raise(message::kFileAlreadyOpen, ErrorCause{std::string(name), "the file is open"}, where);
    }
}

}  // namespace

namespace recordFile {

void refuseWhileOpen(const Files& files, const Where& where) {
    if (anyFileOpen(files)) raise(message::kFileAlreadyOpen, where);
}

// Only addresses are compared: a reader that is not the open one is refused without a look at its
// contents, and so is any reader while none is open.
void requireOpen(const Files& files, const RecordReader& reader, const Where& where) {
    if (files.reader.get() != &reader) raise(message::kIllegalFunctionCall, where);
}

void requireOpen(const Files& files, const RecordWriter& writer, const Where& where) {
    if (files.writer.get() != &writer) raise(message::kIllegalFunctionCall, where);
}

// Leaves stepDone to the caller, for whom the listing may be only the first part of an operation.
// The step given serves only to tell in the error what the listing was for.
std::vector<std::string> listOrRaise(Files& files, FileStep step, const Where& where) {
    files.boundary.beforeFileStep();
    auto listing = files.fs.listDirectory();
    if (!listing.ok()) raiseFileError(step, listing.error, {}, where);
    return std::move(listing.value);
}

}  // namespace recordFile

Files::Files(FileSystem& fileSystem, ProcessIdentity& processIdentity, StepBoundary& stepBoundary)
    : fs(fileSystem), process(processIdentity), boundary(stepBoundary) {}

// Defined here, where the reader and writer types are complete: the header only declares them, and
// the unique_ptr members need the full types to destroy what they own.
Files::~Files() = default;

void closeOpenFile(Files& files, const Where& where) {
    if (files.reader) closeReader(files, where);
    if (files.writer) closeWriter(files, where);
    files.boundary.stepDone();
}

// ---- The directory ----

void deleteFile(Files& files, std::string_view name, const Where& where) {
    checkFileName(name, NameUse::Deleting, where);
    refuseOpenFile(files, name, where);
    // The name may differ in case from the entry, so the removal below uses the entry's own
    // spelling: "player.bgn" may find "PLAYER.BGN".
    auto entry = findEntry(listOrRaise(files, FileStep::Delete, where), name);
    if (!entry)
        raise(message::kFileNotFound, ErrorCause{std::string(name), systemReason(ENOENT)}, where);
    // Forgotten before the removal is tried, so that no stamp outlives a removal, whatever its
    // outcome.
    files.filesWritten.erase(upperCaseName(name));
    files.boundary.beforeFileStep();
    const int error = files.fs.remove(*entry);
    if (error != 0) raiseFileError(FileStep::Delete, error, *entry, where);
    files.boundary.stepDone();
}

void renameFile(Files& files, std::string_view oldName, std::string_view newName,
                const Where& where) {
    checkFileName(oldName, NameUse::Opening, where);
    checkFileName(newName, NameUse::Opening, where);
    refuseOpenFile(files, oldName, where);
    refuseOpenFile(files, newName, where);
    // Both stamps go once the names have passed the checks, and stay gone even if the rename then
    // fails.
    files.filesWritten.erase(upperCaseName(oldName));
    files.filesWritten.erase(upperCaseName(newName));
    const auto entries = listOrRaise(files, FileStep::Rename, where);
    const auto from = findEntry(entries, oldName);
    if (!from) {
        raise(message::kFileNotFound, ErrorCause{std::string(oldName), systemReason(ENOENT)},
              where);
    }
    // Never onto an existing file, whatever the case of its name; this also refuses a rename
    // that would only change the case of a name.
    if (const auto existing = findEntry(entries, newName)) {
        raise(message::kFileAlreadyExists, ErrorCause{*existing, systemReason(EEXIST)}, where);
    }
    files.boundary.beforeFileStep();
    // The listing may be out of date by now, so the file system is asked not to replace either: a
    // file that has taken the new name since then makes this fail instead of being lost.
    const int error = files.fs.renameNoReplace(*from, upperCaseName(newName));
    if (error != 0) raiseFileError(FileStep::Rename, error, *from, where);
    files.boundary.stepDone();
}

bool exchangeFiles(Files& files, std::string_view first, std::string_view second,
                   const Where& where) {
    checkFileName(first, NameUse::Opening, where);
    checkFileName(second, NameUse::Opening, where);
    refuseOpenFile(files, first, where);
    refuseOpenFile(files, second, where);
    const auto entries = listOrRaise(files, FileStep::Rename, where);
    const auto one = findEntry(entries, first);
    const auto other = findEntry(entries, second);
    // Checked in the order given, so when both files are missing the error names the first.
    for (const auto& [entry, name] : {std::pair{one, first}, std::pair{other, second}}) {
        if (!entry) {
            raise(message::kFileNotFound, ErrorCause{std::string(name), systemReason(ENOENT)},
                  where);
        }
    }
    files.boundary.beforeFileStep();
    const int error = files.fs.exchange(*one, *other);
    // The one error that is an answer and not a failure: the step is done, and both stamps stay
    // because each name still holds what it held.
    if (error == EINVAL) {
        files.boundary.stepDone();
        return false;
    }
    if (error != 0) raiseFileError(FileStep::Rename, error, *one, where);
    // What each name holds is no longer what the run wrote under it.
    files.filesWritten.erase(upperCaseName(first));
    files.filesWritten.erase(upperCaseName(second));
    files.boundary.stepDone();
    return true;
}

void writeFileDurably(Files& files, std::string_view name, std::string_view text,
                      const Where& where) {
    RecordWriter& writer = createForWriting(files, name, where);
    writeText(files, writer, text, where);
    // The bytes reach storage before the directory's entry does. The entry needs its own sync,
    // since syncing a file does not by itself make its name durable.
    syncToStorage(files, writer, where);
    close(files, writer, where);
    syncDirectory(files, where);
}

void syncDirectory(Files& files, const Where& where) {
    files.boundary.beforeFileStep();
    const int error = files.fs.syncDirectory();
    if (error != 0) raiseFileError(FileStep::SyncDirectory, error, {}, where);
    files.boundary.stepDone();
}

bool fileExists(Files& files, std::string_view name, const Where& where) {
    checkFileName(name, NameUse::Opening, where);
    const bool exists =
        findEntry(listOrRaise(files, FileStep::OpenForReading, where), name).has_value();
    files.boundary.stepDone();
    return exists;
}

// ---- Sharing the directory with other programs ----

bool lockDirectoryIfFree(Files& files, const Where& where) {
    files.boundary.beforeFileStep();
    const int error = files.fs.lockDirectory(std::string(kLockFileName));
    // Another run holds the lock. No stepDone is called, as nothing was taken, and a caller may
    // simply try again.
    if (error == EWOULDBLOCK || error == EAGAIN) return false;
    if (isSymbolicLinkRefusal(error)) {
        raiseAbout(kLockFileName, kIsSymbolicLink, where);
    }
    if (error != 0) raiseFileError(FileStep::LockDirectory, error, kLockFileName, where);
    files.boundary.stepDone();
    return true;
}

void lockDirectory(Files& files, const Where& where) {
    if (!lockDirectoryIfFree(files, where))
        raiseFileError(FileStep::LockDirectory, EWOULDBLOCK, kLockFileName, where);
}

// Points into the map, so it stays good while that record is there; the caller must not keep it
// beyond the life of files.
const FileRead* fileRead(const Files& files, std::string_view name) {
    const auto found = files.filesRead.find(upperCaseName(name));
    return found == files.filesRead.end() ? nullptr : &found->second;
}

std::vector<std::string> listEntries(Files& files, const Where& where) {
    std::vector<std::string> entries = listOrRaise(files, FileStep::Inspect, where);
    files.boundary.stepDone();
    return entries;
}

std::optional<FileStatus> entryStatus(Files& files, const std::string& entry, const Where& where) {
    files.boundary.beforeFileStep();
    auto status = files.fs.entryStatus(entry);
    files.boundary.stepDone();
    if (status.ok()) return status.value;
    // A missing entry is an ordinary answer here; any other error is raised, and raiseFileError
    // does not return.
    if (isNoSuchEntry(status.error)) return std::nullopt;
    raiseFileError(FileStep::Inspect, status.error, entry, where);
}

// Only notes the wish, without asking the file system anything; a second call for the same name,
// in whatever case, replaces the first.
void createLike(Files& files, std::string_view name, const FileStatus& like) {
    files.createdLike.insert_or_assign(upperCaseName(name), like);
}

}  // namespace reriduru
