#include "rules/rotation/rotation_recovery.h"

#include <optional>
#include <string>
#include <vector>

#include "base/run_error.h"
#include "files/file_errors.h"
#include "files/file_names.h"
#include "rules/rotation/commit.h"
#include "rules/rotation/restore.h"
#include "rules/rotation/rotated_files.h"

namespace reriduru {
namespace {

// The reasons that stop a run whose journal does not match its files.
// "RERIDURU.JNL: the game index was moved before the player file" (Naming::Labelled): the pair
// the rotation swaps second has left its first state while the first had not done.
std::string outOfOrderReason() {
    return std::string(swappedSecond().what) + " was moved before " +
           std::string(swappedFirst().what);
}
// "RERIDURU.JNL is damaged".
constexpr std::string_view kDamaged = "is damaged";

// "RERIDURU.JNL does not match <NAME>": the file has another size or checksum.
std::string mismatchReason(std::string_view name) {
    return "does not match " + upperCaseName(name);
}

// "RERIDURU.JNL: neither <live> nor <new> exists" (Naming::Labelled).
std::string missingReason(std::string_view live, std::string_view fresh) {
    return "neither " + upperCaseName(live) + " nor " + upperCaseName(fresh) + " exists";
}

// "RERIDURU.JNL: <name> is missing" (Naming::Labelled): a file the rotation still needs is gone.
std::string missingFileReason(std::string_view name) {
    return upperCaseName(name) + " is missing";
}

// "<live> was written by the game after the interrupted run; <BACKUP> holds the 12 players the
// run read": the live name was missing for a moment (a rotation by renames), and the game made a
// file of its own there.
std::string gameCreatedLiveReason(const RotatedFile& pair, std::optional<int> count) {
    std::string held;
    if (count) {
        held = "the " + std::to_string(*count) + " " + std::string(pair.item) +
               (*count == 1 ? "" : "s") + " the run read";
    } else {
        held = std::string(pair.what) + " the run read";
    }
    return "was written by the game after the interrupted run; " + upperCaseName(pair.backup) +
           " holds " + held;
}

// The game wrote the file the run swapped in first and the one it had not swapped yet: neither
// completing nor undoing the rotation keeps both.
std::string bothWrittenMessage() {
    const std::string first(swappedFirst().live);
    const std::string second(swappedSecond().live);
    return "the game wrote the new " + first + " and the old " + second +
           " since the interrupted run: completing it keeps the " + first +
           " writes, undoing it keeps the " + second + " writes";
}

// What a name of a pair holds, told by its stamp against the journal.
enum class Held {
    Missing,
    Read,     // what the interrupted run read of the live file
    Written,  // what the interrupted run wrote as the new file
    Other,    // anything else: the game's, or a backup of the run before
};

// How far the rotation got with a pair.
enum class PairState {
    NotSwapped,  // the live file is where it was, the new file beside it
    Swapped,     // the new file is live, the previous one under the new file's name
    HalfMoved,  // the previous file is the backup, the new one not yet live (a rotation by renames)
    Done,       // the new file is live, the previous one the backup
};

struct PairFound {
    const RotatedFile& pair;
    FileStamp read;
    FileStamp written;
    std::optional<int> count;  // of the players or games read
    Held live = Held::Missing;
    Held fresh = Held::Missing;
    Held backup = Held::Missing;
    bool backupThere = false;
    // The run wrote the pair's file back byte for byte as it read it: its names cannot be told
    // apart by their content, only by which of them exist.
    bool unchangedByRun() const { return read == written; }
};

struct PairPlan {
    PairState state = PairState::NotSwapped;
    bool liveWrittenByGame = false;
};

// Sizes first: a file of neither size is told without a byte of it read.
Held heldBy(Files& files, const std::vector<std::string>& entries, std::string_view name,
            const FileStamp& read, const FileStamp& written) {
    const std::optional<std::string> entry = findEntry(entries, name);
    if (!entry) return Held::Missing;
    const std::optional<FileStatus> status = entryStatus(files, *entry);
    if (!status) return Held::Missing;
    if (status->kind != FileKind::Regular) return Held::Other;
    if (status->size != read.size && status->size != written.size) return Held::Other;
    const FileStamp stamp = stampOfFile(files, *entry);
    if (stamp == read) return Held::Read;
    if (stamp == written) return Held::Written;
    return Held::Other;
}

PairFound findPair(Files& files, const std::vector<std::string>& entries, const RotatedFile& pair,
                   const RotationJournal& journal) {
    const auto [read, written, count] = journalPair(journal, pair);
    PairFound found{pair, read, written, count};
    found.live = heldBy(files, entries, pair.live, read, written);
    found.fresh = heldBy(files, entries, pair.fresh, read, written);
    found.backup = heldBy(files, entries, pair.backup, read, written);
    found.backupThere = found.backup != Held::Missing;
    return found;
}

// The pair's state, from what its names hold; raises where the names hold something that no
// instant of the rotation leaves, or where going on would put a write of the game behind.
// `otherMoved`: the pair swapped second has left its first state (then this one is past its own).
PairPlan planPair(const PairFound& f, bool otherMoved) {
    const RotatedFile& pair = f.pair;
    const bool same = f.unchangedByRun();
    // The run's own copies: what it wrote, and (for a file it wrote back unchanged) what it read.
    const auto isWritten = [&](Held held) {
        return held == Held::Written || (same && held == Held::Read);
    };
    if (f.fresh == Held::Missing) {
        if (f.live == Held::Missing)
            raiseAbout(kJournalName, Naming::Labelled, missingReason(pair.live, pair.fresh));
        // The previous file live while the new one is gone: the new file was lost.
        if (f.live == Held::Read && !same)
            raiseAbout(kJournalName, Naming::Labelled, missingFileReason(pair.fresh));
        if (f.backup == Held::Other) {
            raiseAbout(pair.live, Naming::Apart,
                       gameWroteDuringRotationMessage(pair.live, pair.backup));
        }
        return {PairState::Done, f.live == Held::Other};
    }
    if (f.live == Held::Missing) {
        if (!f.backupThere)
            raiseAbout(kJournalName, Naming::Labelled, missingFileReason(pair.backup));
        if (!isWritten(f.fresh)) raiseAbout(kJournalName, mismatchReason(pair.fresh));
        if (f.backup != Held::Read) {
            raiseAbout(pair.live, Naming::Apart,
                       gameWroteDuringRotationMessage(pair.live, pair.backup));
        }
        return {PairState::HalfMoved, false};
    }
    // A file of the game's own under the live name, beside the run's new file and its copy of
    // what it read as the backup: the live name was missing for a moment and the game made it.
    if (f.live == Held::Other && f.backup == Held::Read && isWritten(f.fresh)) {
        raiseAbout(pair.live, gameCreatedLiveReason(pair, f.count));
    }
    if (same) {
        if (f.fresh != Held::Read) raiseAbout(kJournalName, mismatchReason(pair.fresh));
        return {otherMoved ? PairState::Swapped : PairState::NotSwapped, f.live == Held::Other};
    }
    if (f.fresh == Held::Written && f.live != Held::Written) {
        return {PairState::NotSwapped, f.live == Held::Other};
    }
    if (f.fresh == Held::Read && f.live != Held::Read) {
        return {PairState::Swapped, f.live == Held::Other};
    }
    // The new file live (as written, or written to by the game since), and under the new file's
    // name neither it nor what the run read: the game wrote, through a descriptor opened before
    // the swap, into the file the run read. Only a swap puts anything but the run's own new file
    // under that name.
    if (f.fresh == Held::Other && (f.live == Held::Written || f.live == Held::Other)) {
        raiseAbout(pair.live, Naming::Apart, gameWroteDuringRotationMessage(pair.live, pair.fresh));
    }
    raiseAbout(kJournalName, mismatchReason(f.fresh == Held::Written ? pair.live : pair.fresh));
}

// The journal's bytes, never more than a journal's length: a longer journal is damaged, and is
// not read at all when its size already says so.
std::string readJournal(Files& files, const std::vector<std::string>& entries) {
    const std::optional<std::string> entry = findEntry(entries, kJournalName);
    if (!entry) raise(message::kFileNotFound);
    const std::optional<FileStatus> status = entryStatus(files, *entry);
    if (!status) raise(message::kFileNotFound);
    if (status->kind == FileKind::SymbolicLink) raiseAbout(*entry, kIsSymbolicLink);
    if (status->kind != FileKind::Regular) raiseAbout(*entry, kIsNotRegularFile);
    if (status->size > kJournalSize) raiseAbout(kJournalName, kDamaged);
    std::optional<std::string> text = readAllBytesUpTo(files, kJournalName, kJournalSize);
    // Grown since its size was looked at.
    if (!text) raiseAbout(kJournalName, kDamaged);
    return std::move(*text);
}

// What the recovery does with the pairs.
enum class Way {
    Forward,  // the rotation's remaining steps
    Drop,     // the new files removed; the live files stay as the game left them
    Undo,     // the pair swapped first put back as it was read, then as Drop
};

struct Plan {
    RecoveryOutcome outcome = RecoveryOutcome::UnfinishedJournalRemoved;
    std::string restoreJournal;  // the text of a restore's journal
    Way way = Way::Forward;
    PairPlan first;   // the pair the rotation swaps first (swappedFirst)
    PairPlan second;  // and the other
    bool firstBackupThere = false;
    bool secondBackupThere = false;
};

// A journal that is no rotation's: a reservation says nothing began, whatever new files a failed
// run left. A journal cut off while being written was cut off before the rotation's first step:
// then all four files stand as the rotation found them. Anything else is damaged.
void checkUnfinishedJournal(const std::vector<std::string>& entries, std::string_view text) {
    const auto has = [&entries](std::string_view name) {
        return findEntry(entries, name).has_value();
    };
    bool notBegun = true;
    for (const RotatedFile& file : kRotatedFiles) {
        notBegun = notBegun && has(file.live) && has(file.fresh);
    }
    if (!notBegun && !isReservation(text)) raiseAbout(kJournalName, kDamaged);
}

// Once both pairs are planned: forward, unless the game wrote a live file, which drops the
// rotation before any swap, or undoes it after the first pair's.
void chooseWay(Plan& plan) {
    plan.outcome = RecoveryOutcome::Completed;
    if (plan.first.state == PairState::NotSwapped) {
        // Nothing swapped yet: a write of the game to either live file drops the rotation.
        if (plan.first.liveWrittenByGame || plan.second.liveWrittenByGame) {
            plan.outcome = RecoveryOutcome::Abandoned;
            plan.way = Way::Drop;
        }
        return;
    }
    if (plan.second.state == PairState::NotSwapped && plan.second.liveWrittenByGame) {
        // The first pair swapped (the player file), and the game wrote the other's live file (the
        // game index, which still holds the games the run removed): the first goes back to what
        // the run read, unless the game wrote that one too.
        if (plan.first.liveWrittenByGame)
            raiseAbout(swappedFirst().live, Naming::Apart, bothWrittenMessage());
        plan.outcome = RecoveryOutcome::Abandoned;
        plan.way = Way::Undo;
    }
}

Plan makePlan(Files& files) {
    // One listing tells how far the rotation got, for both pairs at once.
    const std::vector<std::string> entries = listEntries(files);
    const std::string text = readJournal(files, entries);
    const std::optional<RotationJournal> journal = parseJournal(text);
    Plan plan;
    if (isRestoreJournal(text)) {
        plan.outcome = RecoveryOutcome::RestoreCompleted;
        plan.restoreJournal = text;
        return plan;
    }

    if (!journal) {
        checkUnfinishedJournal(entries, text);
        plan.outcome = RecoveryOutcome::UnfinishedJournalRemoved;
        return plan;
    }

    const PairFound first = findPair(files, entries, swappedFirst(), *journal);
    const PairFound second = findPair(files, entries, swappedSecond(), *journal);
    plan.second = planPair(second, false);
    plan.first = planPair(first, plan.second.state != PairState::NotSwapped);
    plan.firstBackupThere = first.backupThere;
    plan.secondBackupThere = second.backupThere;
    if (plan.second.state != PairState::NotSwapped && plan.first.state != PairState::Done) {
        raiseAbout(kJournalName, Naming::Labelled, outOfOrderReason());
    }
    chooseWay(plan);
    return plan;
}

// Whether the step is still to be taken for its pair. The backup of the run before goes only
// while the live file has not moved (it is never this rotation's: the previous file is still
// live); it need not be made sure of first, being deleted only when it is there.
bool stillToTake(const RotationStepEntry& entry, PairState state, bool backupThere) {
    switch (entry.operation) {
        case RotationOperation::MakeSureOfBackup:
            return false;
        case RotationOperation::DeleteBackup:
            return state == PairState::NotSwapped && backupThere;
        case RotationOperation::SwapInNewFile:
            return state == PairState::NotSwapped;
        case RotationOperation::KeepPreviousFile:
            return state != PairState::Done;
    }
    return false;
}

// Puts the pair swapped first back as the interrupted run read it: the steps of that pair that
// the rotation took, taken back in the reverse order (undoRotationStep).
void undoFirstPair(Files& files, PairState state, bool backupThere) {
    for (auto entry = kRotationSteps.rbegin(); entry != kRotationSteps.rend(); ++entry) {
        if (&entry->file == &swappedFirst() && !stillToTake(*entry, state, backupThere)) {
            undoRotationStep(files, *entry, state == PairState::HalfMoved);
        }
    }
}

void dropNewFiles(Files& files) {
    // The journal goes first: a run cut off after it finds the new files as leftovers that its
    // own writing replaces, never a rotation to complete with one of them gone.
    removeJournal(files);
    for (const RotatedFile& file : kRotatedFiles) deleteFile(files, file.fresh);
    syncDirectory(files);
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
        case RecoveryOutcome::RestoreCompleted:
            return kRestoreCompletedNote;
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
    if (plan.outcome == RecoveryOutcome::UnfinishedJournalRemoved) {
        removeJournal(files);
        return plan.outcome;
    }
    if (plan.outcome == RecoveryOutcome::RestoreCompleted) {
        completeInterruptedRestore(files, plan.restoreJournal);
        return plan.outcome;
    }
    switch (plan.way) {
        case Way::Undo:
            undoFirstPair(files, plan.first.state, plan.firstBackupThere);
            // On stable storage before the journal goes: a power cut then leaves a journal whose
            // first pair is back, never a file swapped without its journal.
            syncDirectory(files);
            dropNewFiles(files);
            break;
        case Way::Drop:
            dropNewFiles(files);
            break;
        case Way::Forward:
            // The rotation's own steps, in its order, as far as they are still to be taken.
            for (const RotationStepEntry& entry : kRotationSteps) {
                const bool first = &entry.file == &swappedFirst();
                if (stillToTake(entry, first ? plan.first.state : plan.second.state,
                                first ? plan.firstBackupThere : plan.secondBackupThere)) {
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
