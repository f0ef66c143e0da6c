#include "rules/rotation_recovery.h"

#include <optional>
#include <string>
#include <vector>

#include "base/run_error.h"
#include "files/file_names.h"
#include "files/rotated_files.h"
#include "rules/live_directory.h"

namespace reriduru {
namespace {

// The messages that stop a run whose journal does not match its files.
constexpr std::string_view kOutOfOrder =
    "RERIDURU.JNL: the game index was moved before the player file";
constexpr std::string_view kDamaged = "RERIDURU.JNL is damaged";

// "RERIDURU.JNL does not match <NAME>": the file has another size or checksum.
std::string mismatchMessage(std::string_view name) {
    return std::string(kJournalName) + " does not match " + upperCaseName(name);
}

// "RERIDURU.JNL: neither <live> nor <new> exists".
std::string missingMessage(std::string_view live, std::string_view fresh) {
    return std::string(kJournalName) + ": neither " + upperCaseName(live) + " nor " +
           upperCaseName(fresh) + " exists";
}

// "RERIDURU.JNL: <name> is missing": a file the rotation still needs is gone.
std::string missingFileMessage(std::string_view name) {
    return std::string(kJournalName) + ": " + upperCaseName(name) + " is missing";
}

// "<CHANGED> changed since the interrupted run; <NEW> is new, <OLD> is old": the game wrote to
// a live file that the rotation would still rename away, after the other pair was swapped.
std::string changedAfterSwapMessage(std::string_view changed, std::string_view fresh,
                                    std::string_view old) {
    return upperCaseName(changed) + " changed since the interrupted run; " + upperCaseName(fresh) +
           " is new, " + upperCaseName(old) + " is old";
}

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
    if (!state) raiseAbout(kJournalName, missingMessage(pair.live, pair.fresh));
    if (*state == PairState::LiveMoved && !names.backup) {
        raiseAbout(kJournalName, missingFileMessage(pair.backup));
    }
    return *state;
}

// The size of the regular file that the listed name finds, without reading it; none for a name
// that finds nothing, a link or anything but a regular file.
std::optional<std::uint64_t> sizeOf(Files& files, const std::vector<std::string>& entries,
                                    std::string_view name) {
    const std::optional<std::string> entry = findEntry(entries, name);
    if (!entry) return std::nullopt;
    const std::optional<FileStatus> status = entryStatus(files, *entry);
    if (!status || status->kind != FileKind::Regular) return std::nullopt;
    return status->size;
}

// One comparison of a file with a stamp: the sizes first, for every file, before any checksum.
struct StampCheck {
    std::string_view name;
    FileStamp stamp;
    bool sizeAgrees = false;
};

StampCheck sizeCheck(Files& files, const std::vector<std::string>& entries, std::string_view name,
                     const FileStamp& stamp) {
    return StampCheck{name, stamp, sizeOf(files, entries, name) == stamp.size};
}

bool matches(Files& files, const StampCheck& check) {
    return check.sizeAgrees && stampOfFile(files, check.name) == check.stamp;
}

// The journal's bytes, never more than a journal's length: a longer journal is damaged, and is
// not read at all when its size already says so.
std::string readJournal(Files& files, const std::vector<std::string>& entries) {
    const std::optional<std::string> entry = findEntry(entries, kJournalName);
    if (!entry) raise(message::kFileNotFound);
    const std::optional<FileStatus> status = entryStatus(files, *entry);
    if (!status) raise(message::kFileNotFound);
    if (status->kind == FileKind::SymbolicLink) raiseAbout(*entry, symbolicLinkMessage(*entry));
    if (status->kind != FileKind::Regular) raiseAbout(*entry, notRegularFileMessage(*entry));
    if (status->size > kJournalSize) raiseAbout(kJournalName, kDamaged);
    std::string text;
    readAllBytes(files, kJournalName, [&text](std::string_view block) {
        // Grown since its size was looked at.
        if (text.size() + block.size() > kJournalSize) raiseAbout(kJournalName, kDamaged);
        text.append(block);
    });
    return text;
}

struct Plan {
    RecoveryOutcome outcome = RecoveryOutcome::UnfinishedJournalRemoved;
    PairNames playerNames;
    PairNames gameNames;
    PairState player = PairState::LiveNotMoved;
    PairState games = PairState::LiveNotMoved;
};

struct PairPlan {
    const RotatedFile& pair;
    PairState state;
    FileStamp recordedNew;
    FileStamp recordedLive;
};

Plan makePlan(Files& files) {
    // One listing tells how far the rotation got, for both pairs at once.
    const std::vector<std::string> entries = listEntries(files);
    const std::string text = readJournal(files, entries);
    const std::optional<RotationJournal> journal = parseJournal(text);
    Plan plan;
    plan.playerNames = namesOf(entries, kRotatedPlayerFile);
    plan.gameNames = namesOf(entries, kRotatedGameIndex);

    if (!journal) {
        // A reservation says nothing began, whatever new files a failed run left. A journal cut
        // off while being written was cut off before the rotation's first step: then all four
        // files stand as the rotation found them.
        const PairNames& p = plan.playerNames;
        const PairNames& g = plan.gameNames;
        const bool notBegun = p.live && p.fresh && g.live && g.fresh;
        if (!notBegun && !isReservation(text)) {
            raiseAbout(kJournalName, kDamaged);
        }
        plan.outcome = RecoveryOutcome::UnfinishedJournalRemoved;
        return plan;
    }

    plan.player = checkedState(plan.playerNames, kRotatedPlayerFile);
    plan.games = checkedState(plan.gameNames, kRotatedGameIndex);
    if (plan.games != PairState::LiveNotMoved && plan.player != PairState::Done) {
        raiseAbout(kJournalName, kOutOfOrder);
    }
    const PairPlan pairs[] = {
        {kRotatedPlayerFile, plan.player, journal->newPlayerFile, journal->livePlayerFile},
        {kRotatedGameIndex, plan.games, journal->newGameIndex, journal->liveGameIndex}};

    // Every size first: a file of another size is told without a byte of it read.
    std::vector<StampCheck> liveChecks;    // live files still to be renamed away
    std::vector<StampCheck> newChecks;     // new files still to be put in place
    std::vector<StampCheck> placedChecks;  // live files in place, against what was read of them
    for (const PairPlan& p : pairs) {
        if (p.state == PairState::LiveNotMoved) {
            liveChecks.push_back(sizeCheck(files, entries, p.pair.live, p.recordedLive));
        }
        if (p.state != PairState::Done) {
            newChecks.push_back(sizeCheck(files, entries, p.pair.fresh, p.recordedNew));
        } else if (p.recordedLive != p.recordedNew) {
            placedChecks.push_back(sizeCheck(files, entries, p.pair.live, p.recordedLive));
        }
    }

    for (const StampCheck& check : liveChecks) {
        if (matches(files, check)) continue;
        // The game wrote to a file that the rotation would still rename away.
        if (plan.player == PairState::LiveNotMoved) {
            plan.outcome = RecoveryOutcome::Abandoned;
            return plan;
        }
        const std::string_view freshPlayer =
            plan.player == PairState::Done ? kRotatedPlayerFile.live : kRotatedPlayerFile.fresh;
        raiseAbout(check.name, changedAfterSwapMessage(check.name, freshPlayer, check.name));
    }
    for (const StampCheck& check : newChecks) {
        if (!matches(files, check)) raiseAbout(kJournalName, mismatchMessage(check.name));
    }
    for (const StampCheck& check : placedChecks) {
        // The previous file, not the new one: the new file was lost before it was put in place.
        if (matches(files, check)) {
            const RotatedFile& pair =
                check.name == kRotatedPlayerFile.live ? kRotatedPlayerFile : kRotatedGameIndex;
            raiseAbout(kJournalName, missingFileMessage(pair.fresh));
        }
    }
    plan.outcome = RecoveryOutcome::Completed;
    return plan;
}

// Whether the step is still to be taken for its file in that state. The backup of the run
// before goes only while the live file has not moved (it is never this rotation's: the previous
// file is still live); it need not be made sure of first, being deleted only when it is there.
bool stillToTake(const RotationStepEntry& entry, PairState state, const PairNames& names) {
    switch (entry.operation) {
        case RotationOperation::MakeSureOfBackup:
            return false;
        case RotationOperation::DeleteBackup:
            return state == PairState::LiveNotMoved && names.backup;
        case RotationOperation::MoveLiveFile:
            return state == PairState::LiveNotMoved;
        case RotationOperation::PlaceNewFile:
            return state != PairState::Done;
    }
    return false;
}

}  // namespace

std::string_view recoveryNote(RecoveryOutcome outcome) {
    switch (outcome) {
        case RecoveryOutcome::Completed:
            return kCompletedNote;
        case RecoveryOutcome::UnfinishedJournalRemoved:
            return kUnfinishedJournalRemovedNote;
        case RecoveryOutcome::Abandoned:
            return kAbandonedNote;
    }
    return kCompletedNote;
}

bool journalFound(Files& files) {
    return fileExists(files, kJournalName);
}

RecoveryOutcome planRecovery(Files& files) {
    return makePlan(files).outcome;
}

RecoveryOutcome completeInterruptedRotation(Files& files) {
    const Plan plan = makePlan(files);
    switch (plan.outcome) {
        case RecoveryOutcome::UnfinishedJournalRemoved:
            removeJournal(files);
            break;
        case RecoveryOutcome::Abandoned:
            // The journal goes first: a run cut off after it finds the new files as leftovers
            // that its own writing replaces, never a rotation to complete with one of them gone.
            removeJournal(files);
            deleteFile(files, kRotatedPlayerFile.fresh);
            deleteFile(files, kRotatedGameIndex.fresh);
            syncDirectory(files);
            break;
        case RecoveryOutcome::Completed:
            // The rotation's own steps, in its order, as far as they are still to be taken.
            for (const RotationStepEntry& entry : kRotationSteps) {
                const bool player = &entry.file == &kRotatedPlayerFile;
                if (stillToTake(entry, player ? plan.player : plan.games,
                                player ? plan.playerNames : plan.gameNames)) {
                    takeRotationStep(files, entry);
                }
            }
            syncDirectory(files);
            removeJournal(files);
            break;
    }
    return plan.outcome;
}

}  // namespace reriduru
