#include "rules/rotation/commit.h"

#include <optional>
#include <vector>

#include "base/run_error.h"
#include "files/file_names.h"
#include "rules/rotation/live_files_unchanged.h"
#include "rules/rotation/rotated_files.h"
#include "rules/rotation/rotation_journal.h"

namespace reriduru {
namespace {

// The stamp of the bytes the run read of a live file.
FileStamp readStamp(const Files& files, std::string_view name) {
    const FileRead* read = fileRead(files, name);
    if (read == nullptr || !read->stamp) raiseAbout(name, kChangedDuringRun);
    return *read->stamp;
}

// After the rotation: the previous file of each pair, now the backup, is still the one the run
// read. A write through a descriptor of the game opened before the swap went into it.
void checkPreviousFilesKept(Files& files) {
    const std::vector<std::string> entries = listEntries(files);
    for (const RotatedFile& file : kRotatedFiles) {
        const FileRead* read = fileRead(files, file.live);
        const std::optional<std::string> backup = findEntry(entries, file.backup);
        const std::optional<FileStatus> now =
            backup ? entryStatus(files, *backup) : std::optional<FileStatus>();
        if (read == nullptr || !now || now->inode != read->status.inode ||
            now->device != read->status.device || now->size != read->status.size ||
            now->modifiedNanoseconds != read->status.modifiedNanoseconds) {
            raiseAbout(file.live, Naming::Apart,
                       gameWroteDuringRotationMessage(file.live, file.backup));
        }
    }
}

// Each live file is looked at once more right before the swap that moves it away, so that a
// write of the game through its name is lost only if it falls within the swap itself. Every live
// file still to be swapped is looked at before each swap: a change of the game index found
// before the first still leaves nothing swapped.
void checkLiveFilesStillToSwap(Files& files, const RotationStepEntry& swap) {
    std::vector<std::string_view> names;
    for (std::size_t i = static_cast<std::size_t>(&swap - kRotationSteps.data());
         i < kRotationSteps.size(); ++i) {
        if (kRotationSteps[i].operation == RotationOperation::SwapInNewFile) {
            names.push_back(kRotationSteps[i].file.live);
        }
    }
    checkLiveFilesUnchanged(files, names);
}

}  // namespace

std::string gameWroteDuringRotationMessage(std::string_view live, std::string_view where) {
    return "the game wrote " + std::string(live) + " during the rotation; its write is in " +
           upperCaseName(where);
}

// The record's account of a file the rotation replaced.
RecordedFile recordedFile(const Files& files, std::string_view live, std::string_view fresh) {
    RecordedFile recorded;
    recorded.read = readStamp(files, live);
    recorded.written = writtenStamp(files, fresh);
    if (const FileRead* read = fileRead(files, live)) {
        recorded.owner = read->status.owner;
        recorded.group = read->status.group;
        recorded.permissions = read->status.permissions;
    }
    return recorded;
}

void commitNewFiles(Files& files, Console& console, RecordWriter& newGameIndex, ReadCounts read,
                    RunRecord record) {
    console.setForeground(kLightRed);
    console.lineBreak();
    console.printText("Creating BackUp Files..");

    // The new player file was synced by its writer; the new game index is synced here, and the
    // directory entries of both before anything is renamed.
    syncToStorage(files, newGameIndex);
    close(files, newGameIndex);
    syncDirectory(files);
    checkLiveFilesUnchanged(files);
    console.printText(".");

    // The rotation is written to its journal, with what the new files hold and what the run read of
    // the live ones, before its first step that changes a file: whatever interrupts it from here
    // on, the next run completes it, or drops it if the game has written to a live file since.
    record.players = recordedFile(files, kPlayerFileName, kNewPlayerFileName);
    record.games = recordedFile(files, kGameIndexName, kNewGameIndexName);
    writeJournal(
        files,
        RotationJournal{writtenStamp(files, kNewPlayerFileName),
                        writtenStamp(files, kNewGameIndexName), readStamp(files, kPlayerFileName),
                        readStamp(files, kGameIndexName), read.players, read.games});

    for (const RotationStepEntry& entry : kRotationSteps) {
        if (entry.operation == RotationOperation::SwapInNewFile) {
            checkLiveFilesStillToSwap(files, entry);
        }
        takeRotationStep(files, entry);
        if (&entry == &kRotationSteps.back()) syncDirectory(files);
        console.printText(".");
    }

    // A write that went into a previous file keeps the journal: the next run stops on it too.
    checkPreviousFilesKept(files);
    writeRunRecord(files, record);
    // Once the renames are on stable storage, the rotation needs no completing.
    removeJournal(files);
}

}  // namespace reriduru
