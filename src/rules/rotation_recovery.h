#pragma once

#include <string>
#include <string_view>

#include "files/record_file.h"
#include "files/rotation_journal.h"

namespace reriduru {

// Completing a backup rotation that a failure, a kill or a power cut interrupted, from its
// journal (rotation_journal.h), or dropping it when the game has written since to a file that it
// would still rename away.
//
// The rotation's steps leave each file pair (player file, game index) in one of three states,
// told by which names exist: the live file not yet moved (live and new file both there), the
// live file moved to the backup (backup and new file, no live file), or done (live file, no new
// file). The player file reaches done before the game index leaves its first state. From any
// such state the remaining steps are the rotation's own (kRotationSteps, rotated_files.h), in
// its order: the backup of the run before is deleted, the live file becomes the backup, the new
// file becomes the live one; then the directory is synced and the journal is removed.
//
// Before anything changes, only what the remaining steps touch is checked, sizes first and
// checksums only where the sizes agree:
// - each new file still to be put in place must match the journal's stamp of it, else "does not
//   match" stops the run;
// - each live file still to be renamed away must hold what the interrupted run read (the
//   journal's stamp of it). When one does not, the game has written to it since: if no live
//   file has moved yet, the interrupted rotation is dropped (the journal removed first, then
//   the new files; the live files stay as the game left them) and the run does its whole job
//   over the current files; if the player file has already moved, nothing is changed and the
//   run stops (changedAfterSwapMessage);
// - a live file already in place is not checked (the game may rightly have written to it), but
//   one that still holds what the interrupted run read while the journal says its new file
//   differs is the previous file with the new one lost: the run stops.
// The names must form one of the states above; otherwise the run stops with a message naming
// the journal and nothing is touched.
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
std::string_view recoveryNote(RecoveryOutcome outcome);

}  // namespace reriduru
