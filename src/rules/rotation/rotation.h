#pragma once

// The durable rotation: the one place that decides what reaches storage, in what order, and what
// a run that finds the work of an interrupted one does with it. The drivers ask it, through this
// header alone, to reserve the journal's space, to commit, to plan or to complete a recovery,
// and to restore the last run; nothing else in the program renames, swaps or deletes a league
// file. Its files, all in this folder:
//   rotated_files         the three names of each pair and the table of steps, kRotationSteps
//   rotation_journal      the journal's bytes, its reservation, writing and removal
//   live_files_unchanged  the look at the live files right before the rotation changes them
//   commit                the commit: new files synced, journal, steps, checks, record
//   rotation_recovery     the plan and the recovery of an interrupted rotation
//   run_record            the record of the last run (RERIDURU.LST)
//   restore               what --restore and --last do, with the restore's own journal
//   stamp_text            the text form the journals and the record share
//
// NOTES ON THE DESIGN
//
// The files. Each pair (the player file, the game index) has three names: live (player.bgn),
// new (PLAYER.BBU) and backup (PLAYER.BKU), in rotated_files.h. The run writes the new files in
// full, then the rotation's steps (kRotationSteps, one table from which the commit and the
// recovery both take their steps and the journal its labels) put them in place.
//
// The invariants.
// 1. The live name is never missing: each new file takes its live name by swapping entries with
//    the live file (RotationOperation::SwapInNewFile), and only then is the previous file, now
//    under the new file's name, renamed to its backup. Where the file system cannot swap, the
//    two renames of old stand in, and the recovery refuses to go on over a file the game made in
//    that moment.
// 2. The only copy of what the run read is never deleted nor renamed away: the recovery tells
//    every file by its stamp against the journal and undoes or completes only where a whole set
//    holding it stays in place.
// 3. Nothing the game wrote is put behind unseen: a live file is looked at right before its swap;
//    after the last step, each previous file is checked to be still what the run read, and a
//    write that went into it through an earlier descriptor stops the run with the journal kept.
// 4. Every file is on stable storage before the journal goes: the new files and their entries
//    before the journal is written, the swaps and renames before the record of the run, the
//    record before the journal is removed.
//
// The states, and the one function that moves between each two:
//
//     no journal --reserveRotation--> RESERVED (the journal's space taken; nothing begun)
//     RESERVED --commitRotation--> JOURNALED (the journal on storage, the new files whole)
//     JOURNALED --commitRotation, step by step--> per pair NOT SWAPPED -> SWAPPED -> DONE
//     DONE (both pairs) --commitRotation--> RECORDED (RERIDURU.LST written) -> no journal
//
// A run that finds a journal (journalFound) asks recoverRotation, which from any of these states
// (and HALF MOVED, a pair by renames) completes the rotation, undoes a swapped player file and
// drops the rotation where the game wrote since, or refuses with what each file holds;
// planRotationRecovery tells which, changing nothing, for the dry run. A restore (restore.h)
// has a journal of its own, which recoverRotation completes as well.

#include "console/console.h"
#include "files/record_file.h"
#include "rules/rotation/commit.h"
#include "rules/rotation/live_files_unchanged.h"
#include "rules/rotation/restore.h"
#include "rules/rotation/rotated_files.h"
#include "rules/rotation/rotation_journal.h"
#include "rules/rotation/rotation_recovery.h"
#include "rules/rotation/run_record.h"

namespace reriduru {

// Takes the journal's space before the new files are written.
inline void reserveRotation(Files& files) {
    reserveJournal(files);
}

// Puts the written files in place (commit.h).
inline void commitRotation(Files& files, Console& console, RecordWriter& newGameIndex,
                           ReadCounts read, RunRecord record) {
    commitNewFiles(files, console, newGameIndex, read, std::move(record));
}

// What the recovery of the journal that stands would do; changes nothing.
inline RecoveryOutcome planRotationRecovery(Files& files) {
    return planRecovery(files);
}

// Completes, undoes or drops the work the journal describes.
inline RecoveryOutcome recoverRotation(Files& files) {
    return completeInterruptedRotation(files);
}

}  // namespace reriduru
