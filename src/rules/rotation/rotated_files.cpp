/*
 * Holds the rotation's steps as one table and carries out or takes back a single step of it. The
 * table is checked while the program is built, so the functions below can rely on its order and
 * names. Taking a step and undoing it both branch on the entry's operation and work through the
 * record-file calls. They keep no state of their own: what an earlier step left is read from the
 * directory or passed in as a flag, so the caller must keep to the table's order.
 */
#include "rules/rotation/rotated_files.h"

#include "files/file_names.h"

namespace reriduru {

// It is constexpr here, though the header only declares it const, so that isSound can read it
// during the build. Each row calls current() itself, which gives every step a source line of its
// own.
constexpr std::array<RotationStepEntry, kRotationStepCount> kRotationSteps{{
    {RotationStep::MakeSureOfPlayerBackup, RotationOperation::MakeSureOfBackup, kRotatedPlayerFile,
     "player.bku", "", std::source_location::current()},
    {RotationStep::DeletePlayerBackup, RotationOperation::DeleteBackup, kRotatedPlayerFile,
     "Player.bku", "", std::source_location::current()},
    {RotationStep::MakeSureOfGameBackup, RotationOperation::MakeSureOfBackup, kRotatedGameIndex,
     "drim.bku", "", std::source_location::current()},
    {RotationStep::DeleteGameBackup, RotationOperation::DeleteBackup, kRotatedGameIndex, "DRIM.BKU",
     "", std::source_location::current()},
    {RotationStep::SwapInNewPlayerFile, RotationOperation::SwapInNewFile, kRotatedPlayerFile,
     "player.bbu", "player.bgn", std::source_location::current()},
    {RotationStep::KeepPreviousPlayerFile, RotationOperation::KeepPreviousFile, kRotatedPlayerFile,
     "player.bbu", "player.bku", std::source_location::current()},
    {RotationStep::SwapInNewGameIndex, RotationOperation::SwapInNewFile, kRotatedGameIndex,
     "drim.ibu", "drim.idx", std::source_location::current()},
    {RotationStep::KeepPreviousGameIndex, RotationOperation::KeepPreviousFile, kRotatedGameIndex,
     "drim.ibu", "drim.bku", std::source_location::current()},
}};

namespace {

// Each step stands at its own index, and names its own file's names.
constexpr bool isSound() {
    for (std::size_t i = 0; i < kRotationSteps.size(); ++i) {
        const RotationStepEntry& entry = kRotationSteps[i];
        const RotatedFile& file = entry.file;
        bool named = false;
        switch (entry.operation) {
            case RotationOperation::MakeSureOfBackup:
            case RotationOperation::DeleteBackup:
                named = sameFileName(entry.name, file.backup) && entry.target.empty();
                break;
            case RotationOperation::SwapInNewFile:
                named =
                    sameFileName(entry.name, file.fresh) && sameFileName(entry.target, file.live);
                break;
            case RotationOperation::KeepPreviousFile:
                named =
                    sameFileName(entry.name, file.fresh) && sameFileName(entry.target, file.backup);
                break;
        }
        // The enumerator's value must equal the row's index: SwapInNewPlayerFile is 4 and stands
        // fifth. Swapping two rows, or adding an enumerator without its row, stops the build.
        if (static_cast<std::size_t>(entry.step) != i || !named) return false;
    }
    return true;
}
static_assert(isSound());

}  // namespace

const RotatedFile& swappedFirst() {
    // The first swap in the table is row 4, the player file's, so the game index comes second.
    for (const RotationStepEntry& entry : kRotationSteps) {
        if (entry.operation == RotationOperation::SwapInNewFile) return entry.file;
    }
    return kRotatedPlayerFile;
}

const RotatedFile& swappedSecond() {
    // Comparing addresses works because entries hold references to the two constants, not copies.
    return &swappedFirst() == &kRotatedPlayerFile ? kRotatedGameIndex : kRotatedPlayerFile;
}

void takeRotationStep(Files& files, const RotationStepEntry& entry) {
    switch (entry.operation) {
        case RotationOperation::MakeSureOfBackup:
            // Opening to append leaves an existing backup's content alone and creates a missing
            // one, so the delete step that follows has a file to delete.
            close(files, openForAppending(files, entry.name, entry.where), entry.where);
            break;
        case RotationOperation::DeleteBackup:
            deleteFile(files, entry.name, entry.where);
            break;
        case RotationOperation::SwapInNewFile:
            if (!exchangeFiles(files, entry.name, entry.target, entry.where)) {
                // The backup name is free by now, as its delete step came earlier in the table.
                // The new file stays under its fresh name until KeepPreviousFile.
                renameFile(files, entry.file.live, entry.file.backup, entry.where);
            }
            break;
        case RotationOperation::KeepPreviousFile:
            // The live name is missing only where the swap had to be a rename.
            renameFile(
                files, entry.name,
                fileExists(files, entry.file.live, entry.where) ? entry.target : entry.file.live,
                entry.where);
            break;
    }
}

void undoRotationStep(Files& files, const RotationStepEntry& entry, bool liveMissing) {
    const RotatedFile& file = entry.file;
    switch (entry.operation) {
        case RotationOperation::MakeSureOfBackup:
        case RotationOperation::DeleteBackup:
            return;
        case RotationOperation::SwapInNewFile:
            // The previous file is in the backup and the new one still under its fresh name, so
            // one rename restores both.
            if (liveMissing) {
                renameFile(files, file.backup, file.live);
                return;
            }
            if (exchangeFiles(files, file.fresh, file.live)) return;
            // The previous file to the backup, the new file back to its own name, then the
            // previous file live again.
            renameFile(files, file.fresh, file.backup);
            // The order matters: the rename before this one freed the fresh name, and this one
            // frees the live name for the next.
            renameFile(files, file.live, file.fresh);
            renameFile(files, file.backup, file.live);
            return;
        case RotationOperation::KeepPreviousFile:
            // This also fits a pair done by renames, which ends the same way: new file live,
            // previous file in the backup.
            renameFile(files, file.backup, file.fresh);
            return;
    }
}

}  // namespace reriduru
