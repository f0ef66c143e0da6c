#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <source_location>
#include <string_view>

#include "files/game_index.h"
#include "files/player_file.h"
#include "files/record_file.h"

namespace reriduru {

// The files the backup rotation puts in place, each under its live name, the name of the new
// file the run wrote, and the name of the backup that the live file becomes.
// `what` is the file as a line names it ("the player file"), `item` what it holds ("player").
struct RotatedFile {
    std::string_view live;
    std::string_view fresh;
    std::string_view backup;
    std::string_view what;
    std::string_view item;
};

inline constexpr RotatedFile kRotatedPlayerFile{kPlayerFileName, kNewPlayerFileName,
                                                kPlayerBackupName, "the player file", "player"};
inline constexpr RotatedFile kRotatedGameIndex{kGameIndexName, kNewGameIndexName,
                                               kGameIndexBackupName, "the game index", "game"};
// The two files themselves, not copies: a file is told by its address (&file ==
// &kRotatedPlayerFile).
inline constexpr std::array<std::reference_wrapper<const RotatedFile>, 2> kRotatedFiles{
    kRotatedPlayerFile, kRotatedGameIndex};

// What one step of the rotation does to its file.
enum class RotationOperation {
    MakeSureOfBackup,  // the backup is created empty when there is none (opened to append)
    DeleteBackup,      // the backup, made sure of, is deleted
    // The new file takes the live name in one step: the two entries swap their files, so the
    // live name is never missing and the new file's name then holds the previous file. Where the
    // file system cannot swap entries, the live file is renamed to the backup instead.
    SwapInNewFile,
    // The previous file, under the new file's name since the swap, is renamed to the backup.
    // Where the swap was a rename (the live name is missing), the new file is renamed to the
    // live one instead.
    KeepPreviousFile,
};

enum class RotationStep {
    MakeSureOfPlayerBackup,
    DeletePlayerBackup,
    MakeSureOfGameBackup,
    DeleteGameBackup,
    SwapInNewPlayerFile,
    KeepPreviousPlayerFile,
    SwapInNewGameIndex,
    KeepPreviousGameIndex,
};

// One step: its file, the name it works on as the rotation spells it, and for a swap or a rename
// the other name. `where` is the step's own place for the error line of a run stopped by it.
struct RotationStepEntry {
    RotationStep step;
    RotationOperation operation;
    const RotatedFile& file;
    std::string_view name;
    std::string_view target;
    std::source_location where;
};

// The rotation's steps in their order, each shown as one dot of the backup progress. The player
// file is done before the game index is touched. Its journal is written before the first step
// (rotation_journal.h) and removed once the directory is synced after the last. That each step
// stands at its own index and names its own file is checked as the program is built.
inline constexpr std::size_t kRotationStepCount = 8;
extern const std::array<RotationStepEntry, kRotationStepCount> kRotationSteps;

// The pair whose new file the rotation swaps in first, and the other one, as kRotationSteps has
// them: the first is past its own first state before the other leaves its own.
const RotatedFile& swappedFirst();
const RotatedFile& swappedSecond();

// Takes the step through the record-file operations; a failure raises at the step's own place.
void takeRotationStep(Files& files, const RotationStepEntry& entry);

// Takes the step back, from the state it left to the one it found; each call on the way leaves a
// state of the rotation, so that one cut off anywhere is taken back again. A swap is taken back
// by swapping again, and where the file system cannot swap entries, by renames through the
// states that a rotation by renames leaves (the live name missing for a moment, as on the way
// there). `liveMissing`: the swap was a rename, and the live name is missing; it is taken back by
// renaming the backup to the live name. The backups' steps have nothing to take back: the
// backup of the run before is gone either way.
void undoRotationStep(Files& files, const RotationStepEntry& entry, bool liveMissing);

}  // namespace reriduru
