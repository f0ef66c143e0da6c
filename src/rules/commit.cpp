#include "rules/commit.h"

#include "files/rotated_files.h"
#include "files/rotation_record.h"
#include "rules/live_directory.h"

namespace reriduru {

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

    // The rotation is recorded, with what the new files hold, before its first step that
    // changes a file: whatever interrupts it from here on, the next run completes it.
    const FileStamp playerStamp = stampOfFile(files, kNewPlayerFileName);
    const FileStamp gameStamp = stampOfFile(files, kNewGameIndexName);
    writeRotationRecord(files, RotationRecord{playerStamp, gameStamp});

    close(files, openForAppending(files, "player.bku"));
    console.printText(".");
    deleteFile(files, "Player.bku");
    console.printText(".");
    close(files, openForAppending(files, "drim.bku"));
    console.printText(".");
    deleteFile(files, "DRIM.BKU");
    console.printText(".");

    renameFile(files, "player.bgn", "player.bku");
    console.printText(".");
    renameFile(files, "player.bbu", "player.bgn");
    console.printText(".");
    renameFile(files, "drim.idx", "drim.bku");
    console.printText(".");
    renameFile(files, "drim.ibu", "drim.idx");
    syncDirectory(files);
    console.printText(".");

    // Once the renames are on stable storage, the rotation needs no completing.
    removeRotationRecord(files);
}

}  // namespace reriduru
