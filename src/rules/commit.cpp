#include "rules/commit.h"

#include "base/run_error.h"
#include "files/rotated_files.h"
#include "files/rotation_journal.h"
#include "rules/live_directory.h"

namespace reriduru {
namespace {

// The stamp of the bytes the run read of a live file.
FileStamp readStamp(const Files& files, std::string_view name) {
    const FileRead* read = fileRead(files, name);
    if (read == nullptr || !read->stamp) raiseAbout(name, changedDuringRunMessage(name));
    return *read->stamp;
}

}  // namespace

void commitNewFiles(Files& files, Console& console, RecordWriter& newGameIndex) {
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
    writeJournal(files, RotationJournal{writtenStamp(files, kNewPlayerFileName),
                                        writtenStamp(files, kNewGameIndexName),
                                        readStamp(files, kPlayerFileName),
                                        readStamp(files, kGameIndexName)});

    for (const RotationStepEntry& entry : kRotationSteps) {
        // Each live file is looked at once more right before the rename that moves it away, so
        // that a write of the game is lost only if it falls within the rename itself. Both go
        // before the first: a change of the game index found then still leaves nothing swapped.
        if (entry.step == RotationStep::MoveLivePlayerFile) checkLiveFilesUnchanged(files);
        if (entry.step == RotationStep::MoveLiveGameIndex) {
            checkLiveFileUnchanged(files, entry.file.live);
        }
        takeRotationStep(files, entry);
        if (&entry == &kRotationSteps.back()) syncDirectory(files);
        console.printText(".");
    }

    // Once the renames are on stable storage, the rotation needs no completing.
    removeJournal(files);
}

}  // namespace reriduru
