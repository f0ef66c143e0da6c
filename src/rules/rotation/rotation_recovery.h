#pragma once

#include <string>
#include <string_view>

#include "files/record_file.h"
#include "rules/rotation/rotation_journal.h"

namespace reriduru {

// Completing a backup rotation that a failure, a kill or a power cut interrupted, from its
// journal (rotation_journal.h); or, where the game has written since to a file that completing it
// would put behind, leaving the league as it was before that run, with the game's writes.
//
// Every file is told by its stamp against the journal: under each pair's live, new and backup
// names there is what the interrupted run read, what it wrote, or something else (the game's
// file, or a backup of the run before). From that, each pair is in one of the states the
// rotation's steps leave (rotated_files.h): not swapped (the live file where it was, the new one
// beside it), swapped (the new file live, the previous one under the new file's name), half moved
// (the previous file the backup and no live file: a rotation by renames, on a file system that
// cannot swap entries, or by an earlier version), or done. The pair the table swaps first (the
// player file, swappedFirst) is past its first state before the other leaves its own; the
// recovery takes that order, and every step it takes or takes back, from the table.
//
// What the recovery does:
// - nothing swapped yet: the rotation is completed, unless the game wrote either live file since
//   the run read it; then it is dropped (the journal removed first, then the new files);
// - the player file swapped, the game index not: completed, unless the game wrote drim.idx;
//   then the player file goes back to what the run read (undone step by step) and the rotation
//   is dropped, so that the league is as before that run, with the game's writes, and the next
//   run does the job afresh. When the game wrote the new player.bgn as well, neither way keeps
//   both writes: nothing is changed and the run stops, saying which way keeps what;
// - both swapped: completed.
// It never deletes nor renames away the only copy of what the run read: a file of the game under
// a live name beside the run's copy of what it read (the live name was missing for a moment and
// the game made a file there) stops the run with nothing changed, saying which file holds what;
// so does a copy of what the run read that the game has written to since, through a descriptor
// opened before the swap, naming where that write is.
//
// A journal that is only a reservation of its space (or a first part of one) says the rotation
// never began: it is removed, and nothing else is done. A journal that was cut off while
// being written over its reservation was cut off before the rotation's first step: when both live
// and both new files are all there, as the rotation left them before it began, the journal is
// removed and nothing else is done. With any other names it cannot be told how far the rotation
// got, and the run is stopped. A journal longer than kJournalSize is damaged and is not read.

enum class RecoveryOutcome {
    Completed,                 // the interrupted rotation was completed and the journal removed
    UnfinishedJournalRemoved,  // a journal of a rotation that never began was removed
    Abandoned,                 // the game wrote to a live file since: the rotation was dropped
    RestoreCompleted,          // the journal was a restore's (restore.h): it was completed
};

// Whether a journal exists: a rotation has to be completed before anything else.
bool journalFound(Files& files);

// Makes every check that completeInterruptedRotation makes, raising the same RunError when one
// fails, and tells what it would do; changes no file. For a run that finds a journal.
RecoveryOutcome planRecovery(Files& files);

// Completes the interrupted rotation whose journal exists, removes the journal of one that never
// began, or drops one whose live files the game changed since. Raises a RunError when the
// files do not match.
RecoveryOutcome completeInterruptedRotation(Files& files);

// The lines the run shows after the outcome.
inline constexpr std::string_view kCompletedNote =
    "BackUp of an interrupted run completed from RERIDURU.JNL..";
inline constexpr std::string_view kUnfinishedJournalRemovedNote =
    "Unfinished RERIDURU.JNL removed, its BackUp never began..";
inline constexpr std::string_view kAbandonedNote =
    "BackUp of an interrupted run dropped, the game wrote its files since..";
inline constexpr std::string_view kRestoreCompletedNote =
    "Restore of an interrupted --restore completed from RERIDURU.JNL..";
std::string_view recoveryNote(RecoveryOutcome outcome);

}  // namespace reriduru
