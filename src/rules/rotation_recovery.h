#pragma once

#include <string>
#include <string_view>

#include "files/record_file.h"
#include "files/rotation_record.h"

namespace reriduru {

// Completing a backup rotation that a failure, a kill or a power cut interrupted, from its
// journal (rotation_record.h).
//
// The rotation's steps leave each file pair (player file, game index) in one of three states,
// told by which names exist: the live file not yet moved (live and new file both there), the
// live file moved to the backup (backup and new file, no live file), or done (live file, no new
// file). The player file reaches done before the game index leaves its first state. From any
// such state the remaining steps are the rotation's own: the backup of the run before is
// deleted, the live file becomes the backup, the new file becomes the live one, the directory
// is synced, and the journal is removed. Every step goes through the record-file operations.
//
// Before anything changes, the file that each pair would have live at the end (the new file, or
// the live file once done) must match the journal's size and checksum, and the names must form
// one of the states above; otherwise the run is stopped with a message naming the journal and
// nothing is touched.
//
// A journal whose writing never finished (rotation_record.h) was cut off before the rotation's
// first step: when both live and both new files are all there, as the rotation left them before
// it began, the journal is removed and nothing else is done. With any other names it cannot be
// told how far the rotation got, and the run is stopped.

enum class RecoveryOutcome {
    Completed,      // the interrupted rotation was completed and the journal removed
    RecordRemoved,  // a journal cut off before the rotation began was removed
};

// Whether a journal exists: a rotation has to be completed before anything else.
bool rotationRecordFound(Files& files);

// Completes the interrupted rotation whose journal exists, or removes the journal of one that
// never began. Raises a RunError (message in recovery::...) when the files do not match.
RecoveryOutcome completeInterruptedRotation(Files& files);

// The messages that stop a run whose journal does not match its files.
namespace recovery {
// "RERIDURU.JNL does not match <NAME>": the file has another size or checksum.
std::string mismatchMessage(std::string_view name);
// "RERIDURU.JNL: neither <live> nor <new> exists".
std::string missingMessage(std::string_view live, std::string_view fresh);
// "RERIDURU.JNL: <backup> is missing": the live file was moved, but not to its backup.
std::string missingBackupMessage(std::string_view backup);
inline constexpr std::string_view kOutOfOrder =
    "RERIDURU.JNL: the game index was moved before the player file";
inline constexpr std::string_view kDamaged = "RERIDURU.JNL is damaged";
}  // namespace recovery

// The lines the run shows after the outcome.
inline constexpr std::string_view kCompletedNote =
    "BackUp of an interrupted run completed from RERIDURU.JNL..";
inline constexpr std::string_view kRecordRemovedNote =
    "Unfinished RERIDURU.JNL removed, its BackUp never began..";

}  // namespace reriduru
