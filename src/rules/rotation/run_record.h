#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/file_stamp.h"
#include "files/record_file.h"
#include "rules/game_sweep.h"

namespace reriduru {

// The record of the last run that rotated, RERIDURU.LST: what it read and wrote and what it
// removed, so that a sysop can see what the last night did (--last) and undo it (--restore).
// A run writes it once its rotation is on stable storage, before its journal goes, replacing the
// record of the run before; a restore writes it anew with what it read and what it wrote
// swapped, so that a second restore redoes the run. Nothing else reads it: a record that is
// missing or damaged never stops a run, it only makes --restore refuse.
//
// Its content, in CR LF lines:
//
//     RERIDURU LAST RUN
//     DATE, <mm-dd-yyyy, the date the run judged the games by>
//     PLAYER.BGN, READ, <size>, <checksum>, WROTE, <size>, <checksum>, OWNER, <uid>, <gid>, <mode>
//     DRIM.IDX, READ, <size>, <checksum>, WROTE, <size>, <checksum>, OWNER, <uid>, <gid>, <mode>
//     REMOVED, <slot>, COMPLETED|INACTIVE, <first>, <second>, <status>, <date>, <age>, <credited>
//     ...
//     END, <checksum of the lines above>
//
// Sizes in decimal, checksums as 16 upper-case hexadecimal digits of the 64-bit XXH3 hash (as
// in the journal), the mode as four octal digits; the texts of a removed game as the game index
// held them, with every byte below 20h, above 7Eh, and "%" and "," written as %XX.

inline constexpr std::string_view kRunRecordName = "RERIDURU.LST";

// One of the two files the run replaced: what it read, what it wrote, and the owner, group and
// permission bits of the league's file.
struct RecordedFile {
    FileStamp read;
    FileStamp written;
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    std::uint32_t permissions = 0;
    friend bool operator==(const RecordedFile&, const RecordedFile&) = default;
};

struct RunRecord {
    std::string date;  // mm-dd-yyyy
    RecordedFile players;
    RecordedFile games;
    std::vector<RemovedGame> removed;
    friend bool operator==(const RunRecord&, const RunRecord&) = default;
};

// A record longer than this is damaged, and is not read.
inline constexpr std::size_t kRunRecordLimit = 64 * 1024;

std::string runRecordText(const RunRecord& record);
// None when the text is not a whole record.
std::optional<RunRecord> parseRunRecord(std::string_view text);
// The same record with what was read and what was written swapped: the record a restore leaves.
RunRecord swappedRecord(RunRecord record);

// Replaces the record (created with the bits given by createLike) and brings it, and the
// directory entry, to stable storage.
void writeRunRecord(Files& files, const RunRecord& record);

enum class RecordFound { Missing, Damaged, Whole };
struct ReadRecord {
    RecordFound found = RecordFound::Missing;
    RunRecord record;
};
// The record as it stands; never more than kRunRecordLimit bytes of it read.
ReadRecord readRunRecord(Files& files);
// The record, for --last and --restore, which need it: raises "RERIDURU.LST is missing: no run
// that rotated is recorded" or "RERIDURU.LST is damaged" when it is not whole.
RunRecord wholeRunRecord(Files& files);

}  // namespace reriduru
