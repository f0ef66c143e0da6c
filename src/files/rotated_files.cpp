/*
 * Holds the backup rotation as a table of eight steps and carries out one step per call. Both
 * backup names are freed first, then for each file the live one moves to the backup name before
 * the new one takes the live name. A compile-time check ties each row to its index and file names,
 * so takeRotationStep acts on a row without checking it again.
 */
#include "files/rotated_files.h"

#include "files/file_names.h"

namespace reriduru {

// The header's extern declaration gives this constexpr table external linkage. Each row calls
// current() itself, so its `where` is that row's own place; a shared helper calling it would give
// all rows one place.
constexpr std::array<RotationStepEntry, kRotationStepCount> kRotationSteps{{
    {RotationStep::MakeSureOfPlayerBackup, RotationOperation::MakeSureOfBackup, kRotatedPlayerFile,
     "player.bku", "", std::source_location::current()},
    {RotationStep::DeletePlayerBackup, RotationOperation::DeleteBackup, kRotatedPlayerFile,
     "Player.bku", "", std::source_location::current()},
    {RotationStep::MakeSureOfGameBackup, RotationOperation::MakeSureOfBackup, kRotatedGameIndex,
     "drim.bku", "", std::source_location::current()},
    {RotationStep::DeleteGameBackup, RotationOperation::DeleteBackup, kRotatedGameIndex, "DRIM.BKU",
     "", std::source_location::current()},
    {RotationStep::MoveLivePlayerFile, RotationOperation::MoveLiveFile, kRotatedPlayerFile,
     "player.bgn", "player.bku", std::source_location::current()},
    {RotationStep::PlaceNewPlayerFile, RotationOperation::PlaceNewFile, kRotatedPlayerFile,
     "player.bbu", "player.bgn", std::source_location::current()},
    {RotationStep::MoveLiveGameIndex, RotationOperation::MoveLiveFile, kRotatedGameIndex,
     "drim.idx", "drim.bku", std::source_location::current()},
    {RotationStep::PlaceNewGameIndex, RotationOperation::PlaceNewFile, kRotatedGameIndex,
     "drim.ibu", "drim.idx", std::source_location::current()},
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
                // Letter case may differ, as "player.bku" and "Player.bku" do. These operations
                // use no target, so one filled in is refused.
                named = sameFileName(entry.name, file.backup) && entry.target.empty();
                break;
            case RotationOperation::MoveLiveFile:
                named =
                    sameFileName(entry.name, file.live) && sameFileName(entry.target, file.backup);
                break;
            case RotationOperation::PlaceNewFile:
                named =
                    sameFileName(entry.name, file.fresh) && sameFileName(entry.target, file.live);
                break;
        }
        // With rows 4 and 5 swapped, index 4 would hold PlaceNewPlayerFile, whose value is 5, and
        // the build would stop.
        if (static_cast<std::size_t>(entry.step) != i || !named) return false;
    }
    return true;
}
static_assert(isSound());

}  // namespace

void takeRotationStep(Files& files, const RotationStepEntry& entry) {
    switch (entry.operation) {
        case RotationOperation::MakeSureOfBackup:
            // Opening to append creates a missing backup without truncating an existing one, so
            // the delete step that follows has a file to remove.
            close(files, openForAppending(files, entry.name, entry.where), entry.where);
            break;
        case RotationOperation::DeleteBackup:
            deleteFile(files, entry.name, entry.where);
            break;
        case RotationOperation::MoveLiveFile:
        case RotationOperation::PlaceNewFile:
            renameFile(files, entry.name, entry.target, entry.where);
            break;
    }
}

}  // namespace reriduru
