#pragma once

#include <string>
#include <string_view>

#include "console/console.h"
#include "files/record_file.h"
#include "rules/rotation/run_record.h"

namespace reriduru {

// Puts the new player file and game index in place and keeps the previous ones as backups:
// closes the new game index (still open from its writer), then takes the steps of
// kRotationSteps in their order (the backups of the run before made sure of and deleted, each
// new file swapped in and the previous one kept as its backup). One dot per file step. The new
// files' contents and the directory are brought to stable storage before the first swap and
// after the last step, so that after a power cut at any instant both the previous and the new
// contents of both files are whole under their live, backup or new names.
//
// Before its first step that changes a file (after the new game index is closed) the rotation
// is written to its journal, RERIDURU.JNL (rotation_journal.h), with the size and checksum of
// each new file and of each live file as the run read it; the journal is removed after the last
// step is on stable storage. A run that finds the journal completes the rotation first
// (rotation_recovery.h). Right before each swap, every live file still to be swapped is checked
// to be still the one the run read (checkLiveFilesUnchanged).
//
// Each new file takes its live name in one step, by swapping entries with the live file
// (RotationOperation::SwapInNewFile), so that the game never finds a live file missing; then the
// previous file, now under the new file's name, becomes the backup. After the last step each
// previous file is checked to be still what the run read: a write that the game made through a
// descriptor it opened before the swap has gone into that file, and the run stops, naming the
// file and where the write went, with the journal kept so that no later run rotates the backup
// away before a sysop has looked (gameWroteDuringRotationMessage).
//
// `read` says how many players and games in use the run read, for the journal. Once the
// rotation is on stable storage, and before the journal goes, `record` is written as the record
// of the last run (run_record.h), with the stamps, owner and bits of the files filled in.
struct ReadCounts {
    int players = 0;
    int games = 0;
};
void commitNewFiles(Files& files, Console& console, RecordWriter& newGameIndex, ReadCounts read,
                    RunRecord record);

// "the game wrote <live> during the rotation; its write is in <WHERE>".
std::string gameWroteDuringRotationMessage(std::string_view live, std::string_view where);

}  // namespace reriduru
