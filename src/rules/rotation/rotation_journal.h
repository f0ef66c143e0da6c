#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "files/file_stamp.h"
#include "files/record_file.h"
#include "rules/rotation/rotated_files.h"

namespace reriduru {

// The journal of the backup rotation: a small file that says a rotation is under way, what the
// two new files it puts in place hold, and what the two live files it renames away held when the
// run read them. It is on stable storage before the rotation changes anything and is removed
// once the rotation's last rename is; a run that finds it completes that rotation before
// anything else (rotation_recovery.h).
//
// Its content, in CR LF lines:
//
//     RERIDURU BACKUP JOURNAL 2
//     PLAYER.BBU, <size>, <checksum>
//     DRIM.IBU, <size>, <checksum>
//     PLAYER.BGN, <size>, <checksum>
//     DRIM.IDX, <size>, <checksum>
//     READ, <nn> PLAYERS, <nn> GAMES
//     END, <checksum of the lines above>
//
// Sizes as 20 decimal digits (leading zeros), checksums as 16 upper-case hexadecimal digits of
// the 64-bit XXH3 hash of the bytes, the counts of the players and of the games in use that the
// run read as two decimal digits, so that every journal has the same length, kJournalSize. The
// journal of an earlier version (heading "RERIDURU BACKUP JOURNAL", no READ line, 252 bytes) is
// read as well, without the counts: every file is told by its stamp, so the recovery needs
// nothing else of it.
// A journal counts only when it is whole: exactly these lines, the last one included, and its
// own checksum right. Anything else is a journal whose writing never finished.
//
// The journal's space is taken before the run writes its new files: the file is created holding
// a reservation of the journal's length (reservationText), on stable storage, and the journal is
// later written over it in place, so that writing it never needs another block of the disk. A
// reservation, or any first part of one, says that no rotation began.

inline constexpr std::string_view kJournalName = "RERIDURU.JNL";

struct RotationJournal {
    FileStamp newPlayerFile;   // PLAYER.BBU as written
    FileStamp newGameIndex;    // DRIM.IBU as written
    FileStamp livePlayerFile;  // player.bgn as the run read it
    FileStamp liveGameIndex;   // drim.idx as the run read it
    // How many players and games in use the run read; none in a journal of the earlier version.
    std::optional<int> playersRead = std::nullopt;
    std::optional<int> gamesRead = std::nullopt;
    friend bool operator==(const RotationJournal&, const RotationJournal&) = default;
};

// What the journal holds of one pair: the live file as the run read it, the new file as it
// wrote it, and how many players or games in use it read.
struct JournalPair {
    FileStamp read;
    FileStamp written;
    std::optional<int> count;
};
JournalPair journalPair(const RotationJournal& journal, const RotatedFile& pair);

// The length of every journal and of the reservation: a journal that is longer is none.
inline constexpr std::size_t kJournalSize = 282;
// The length of a journal of the earlier version.
inline constexpr std::size_t kEarlierJournalSize = 252;

// The stamp of the file of that name, read to its physical end. Checking a file is not reading
// it for the run: the file is not recorded as read (fileRead) by this.
FileStamp stampOfFile(Files& files, std::string_view name, const Where& where = Where::current());

// The bytes of the journal, and back: none when the text is not a whole journal.
std::string journalText(const RotationJournal& journal);
std::optional<RotationJournal> parseJournal(std::string_view text);
// What the journal holds while its space is only reserved.
std::string_view reservationText();
// Whether the text is a reservation or a first part of one, the empty text included.
bool isReservation(std::string_view text);

// Takes the journal's space, to be called before the new files are written: on a full disk the
// run then stops before it writes them, and the rotation itself never needs a block that it
// might not get. Creates the journal holding the reservation and brings its content to stable
// storage; the directory entry needs no sync (a reservation that a power cut loses leaves
// nothing begun, and a journal left so reserved tells a later run that nothing began).
void reserveJournal(Files& files);
// Writes the journal over the reservation (it is created when it was not reserved) and brings
// it, and the directory entry, to stable storage.
void writeJournal(Files& files, const RotationJournal& journal);
// Removes the journal and brings the removal to stable storage.
void removeJournal(Files& files, const Where& where = Where::current());

}  // namespace reriduru
