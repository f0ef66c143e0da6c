#include "rules/rotation_recovery.h"

#include <optional>
#include <string>
#include <vector>

#include "base/run_error.h"
#include "files/file_names.h"
#include "files/rotated_files.h"

namespace reriduru {
namespace {

enum class PairState {
    LiveNotMoved,  // live and new file: the backup of the run before may still be there
    LiveMoved,     // backup and new file, no live file
    Done,          // live file, no new file
};

struct PairNames {
    bool live = false;
    bool fresh = false;
    bool backup = false;
};

PairNames namesOf(const std::vector<std::string>& entries, const RotatedFile& pair) {
    const auto has = [&entries](std::string_view name) {
        return findEntry(entries, name).has_value();
    };
    return PairNames{has(pair.live), has(pair.fresh), has(pair.backup)};
}

// The pair's state; none when neither the live nor the new file exists.
std::optional<PairState> stateOf(const PairNames& names) {
    if (names.fresh) return names.live ? PairState::LiveNotMoved : PairState::LiveMoved;
    if (names.live) return PairState::Done;
    return std::nullopt;
}

PairState checkedState(const PairNames& names, const RotatedFile& pair) {
    const std::optional<PairState> state = stateOf(names);
    if (!state) raise(recovery::missingMessage(pair.live, pair.fresh));
    if (*state == PairState::LiveMoved && !names.backup) {
        raise(recovery::missingBackupMessage(pair.backup));
    }
    return *state;
}

// The file that will be live once the pair is done must hold what the journal recorded.
void verify(Files& files, const RotatedFile& pair, PairState state, const FileStamp& recorded) {
    const std::string_view name = state == PairState::Done ? pair.live : pair.fresh;
    if (stampOfFile(files, name) != recorded) raise(recovery::mismatchMessage(name));
}

// The rotation's steps 5 to 8 for a pair whose live file has not moved: the backup of the run
// before goes (it is never this rotation's: the previous file is still live).
void dropOldBackup(Files& files, const RotatedFile& pair, PairState state, const PairNames& names) {
    if (state == PairState::LiveNotMoved && names.backup) deleteFile(files, pair.backup);
}

// Steps 9 and 10, or 11 and 12, as far as they are still to be done.
void swap(Files& files, const RotatedFile& pair, PairState state) {
    if (state == PairState::LiveNotMoved) renameFile(files, pair.live, pair.backup);
    if (state != PairState::Done) renameFile(files, pair.fresh, pair.live);
}

}  // namespace

namespace recovery {

std::string mismatchMessage(std::string_view name) {
    return std::string(kRotationRecordName) + " does not match " + upperCaseName(name);
}

std::string missingMessage(std::string_view live, std::string_view fresh) {
    return std::string(kRotationRecordName) + ": neither " + upperCaseName(live) + " nor " +
           upperCaseName(fresh) + " exists";
}

std::string missingBackupMessage(std::string_view backup) {
    return std::string(kRotationRecordName) + ": " + upperCaseName(backup) + " is missing";
}

}  // namespace recovery

bool rotationRecordFound(Files& files) {
    return fileExists(files, kRotationRecordName);
}

RecoveryOutcome completeInterruptedRotation(Files& files) {
    const std::optional<RotationRecord> record =
        parseRotationRecord(readAllBytes(files, kRotationRecordName));
    // One listing tells how far the rotation got, for both pairs at once.
    const std::vector<std::string> entries = listEntries(files);
    const PairNames playerNames = namesOf(entries, kRotatedPlayerFile);
    const PairNames gameNames = namesOf(entries, kRotatedGameIndex);

    if (!record) {
        // Cut off while being written, before the rotation's first step: then all four files
        // stand as the rotation found them.
        const bool notBegun =
            playerNames.live && playerNames.fresh && gameNames.live && gameNames.fresh;
        if (!notBegun) raise(recovery::kDamaged);
        removeRotationRecord(files);
        return RecoveryOutcome::RecordRemoved;
    }

    const PairState player = checkedState(playerNames, kRotatedPlayerFile);
    const PairState games = checkedState(gameNames, kRotatedGameIndex);
    if (games != PairState::LiveNotMoved && player != PairState::Done) {
        raise(recovery::kOutOfOrder);
    }
    verify(files, kRotatedPlayerFile, player, record->newPlayerFile);
    verify(files, kRotatedGameIndex, games, record->newGameIndex);

    dropOldBackup(files, kRotatedPlayerFile, player, playerNames);
    dropOldBackup(files, kRotatedGameIndex, games, gameNames);
    swap(files, kRotatedPlayerFile, player);
    swap(files, kRotatedGameIndex, games);
    syncDirectory(files);
    removeRotationRecord(files);
    return RecoveryOutcome::Completed;
}

}  // namespace reriduru
