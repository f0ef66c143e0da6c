#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "files/record_file.h"
#include "rules/rotation/run_record.h"

namespace reriduru {

// Undoing the last run that rotated, from its record (run_record.h): the backups it made become
// the live files again and the files it wrote become the backups, each pair in one swap of its
// two entries, so that a second restore redoes the run. It acts only when every file is exactly
// what the record says; the game's writes since, or a later run, make it refuse before anything
// changes.
//
// Like the rotation it has a journal, RERIDURU.JNL, headed "RERIDURU RESTORE JOURNAL" and holding
// the stamps of the live files and the backups before the restore:
//
//     RERIDURU RESTORE JOURNAL
//     PLAYER.BGN, <size>, <checksum>
//     PLAYER.BKU, <size>, <checksum>
//     DRIM.IDX, <size>, <checksum>
//     DRIM.BKU, <size>, <checksum>
//     END, <checksum of the lines above>
//
// It is on stable storage before the first swap and removed once the swaps and the new record
// are; a run or a restore that finds it completes the restore first.

// One of the four files a restore swaps, against the record.
struct RecordedName {
    std::string name;   // as the directory spells it, or as the record names it
    bool live = false;  // player.bgn or drim.idx, else a backup
    bool present = false;
    bool matches = false;  // holds what the record says: the written file, or the one read
    FileStatus status;     // as found
};

// The four files in the order they are checked: player.bgn, drim.idx, PLAYER.BKU, DRIM.BKU.
std::vector<RecordedName> compareWithRecord(Files& files, const RunRecord& record);

// Why a restore is refused: the first file that differs, and what is wrong with it.
struct RestoreRefusal {
    const RecordedName* file = nullptr;
    std::string reason;  // "is not what the last run wrote: restoring would lose ...", and the like

    // "<name> <reason>"
    std::string text() const;
};

// The refusal for the first file that differs; none when every file matches.
std::optional<RestoreRefusal> restoreRefusal(const std::vector<RecordedName>& names);

// Whether the text is a journal of a restore.
bool isRestoreJournal(std::string_view text);

// Completes the restore that the journal in `text` describes. Raises when the files match it
// in no state a restore leaves.
void completeInterruptedRestore(Files& files, std::string_view text);

enum class RestoreMode { Restore, Preview };

// Reads the record, checks every file against it and restores, or in a preview says what it
// would do; the transcript's lines go to the console. Raises "RERIDURU.LST ..." when there is no
// whole record, and the refusal when a file differs.
void restoreLastRun(Files& files, Console& console, RestoreMode mode);

// The lines --last shows of the record and of the files against it.
std::vector<std::string> lastRunLines(Files& files, const RunRecord& record);

}  // namespace reriduru
