#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "files/record_file.h"

namespace reriduru {

// The journal of the backup rotation: a small file that says a rotation is under way and what
// the two new files it puts in place hold. It is on stable storage before the rotation changes
// anything and is removed once the rotation's last rename is; a run that finds it completes
// that rotation before anything else (rotation_recovery.h).
//
// Its content, in CR LF lines:
//
//     RERIDURU BACKUP JOURNAL
//     PLAYER.BBU, <size>, <checksum>
//     DRIM.IBU, <size>, <checksum>
//     END, <checksum of the lines above>
//
// Sizes in decimal, checksums as 16 upper-case hexadecimal digits of the 64-bit XXH3 hash of
// the bytes. A record counts only when it is whole: exactly these lines, the last one included,
// and its own checksum right. Anything else is a record whose writing never finished.

inline constexpr std::string_view kRotationRecordName = "RERIDURU.JNL";

// What identifies the bytes of a file.
struct FileStamp {
    std::uint64_t size = 0;
    std::uint64_t checksum = 0;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

struct RotationRecord {
    FileStamp newPlayerFile;
    FileStamp newGameIndex;
    friend bool operator==(const RotationRecord&, const RotationRecord&) = default;
};

// The 64-bit XXH3 hash of the bytes: fast enough to check a file of a hundred megabytes in a
// few milliseconds, and any change of a byte changes it.
std::uint64_t checksum64(std::string_view bytes);
FileStamp stampOf(std::string_view bytes);
// The stamp of the file of that name, read to its physical end.
FileStamp stampOfFile(Files& files, std::string_view name, const Where& where = Where::current());

// The bytes of the record file, and back: none when the text is not a whole record.
std::string rotationRecordText(const RotationRecord& record);
std::optional<RotationRecord> parseRotationRecord(std::string_view text);

// Writes the record file and brings it, and the directory entry, to stable storage.
void writeRotationRecord(Files& files, const RotationRecord& record);
// Removes the record file and brings the removal to stable storage.
void removeRotationRecord(Files& files, const Where& where = Where::current());

}  // namespace reriduru
