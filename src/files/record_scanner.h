#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <source_location>
#include <string_view>
#include <vector>

#include "base/number_text.h"
#include "files/field_text.h"
#include "files/file_stamp.h"

namespace reriduru {

// The field and line rules of record text files, over bytes in memory. The reader of an open
// file (record_file.h) scans the file's bytes with one of these; the rules are the ones told
// there: the content ends at the physical end or at its first 1Ah, NUL bytes are never put into
// a field or a line, and fields and lines are views into the bytes where they stand in one piece.
//
// While it reads a text field or a line, the scanner notes in the text whether writing it back
// the way it was read (the field as one field of a record between ", " separators, the line as a
// line) would read back as the same text (FieldText::readBack): no second write and read is
// needed to tell.
struct RecordScanner {
    std::string_view bytes;                // every byte of the file
    std::shared_ptr<const void> owner;     // keeps `bytes`: the texts read share it
    std::string_view name;                 // the file, as errors name it; it outlives the scanner
    std::size_t position = 0;              // the next byte to deliver
    bool endMet = false;                   // once met, every read meets the end at once
    std::uint64_t linesEnded = 0;          // every CR that ended a field or a line
    bool lastFieldHeldCr = false;          // the last text field read holds a CR
    std::vector<std::string_view> pieces;  // the bytes of the field or line being gathered
    // When the scan stamps the bytes (a file's first read): the stamp, which the scan feeds
    // block by block ahead of the bytes it searches, while they are in the cache, and how many
    // bytes from the first it holds. finishStamp adds the rest.
    StampInProgress* stamp = nullptr;
    std::size_t stamped = 0;
};

using ScanWhere = std::source_location;

// Whether the read position is at the end of the content; meeting it sets endMet.
bool scanIsAtEnd(RecordScanner& scanner);
// Each of these raises "Input past end of file" (for `scanner.name`) when the content ends
// before the field or the line.
FieldText scanTextField(RecordScanner& scanner, const ScanWhere& where = ScanWhere::current());
// The bytes a number field takes, from its first byte (after the blanks skipped) up to its
// terminator, as the file holds them; the bytes that make its value are left in scanner.pieces.
std::string_view readNumberBytes(RecordScanner& scanner,
                                 const ScanWhere& where = ScanWhere::current());
// The value of the number field read last by readNumberBytes.
float numberOfPieces(const RecordScanner& scanner, const ScanWhere& where = ScanWhere::current());
FieldText scanLine(RecordScanner& scanner, const ScanWhere& where = ScanWhere::current());
// Once the end is met: whether the bytes after the content hold anything but padding (further
// 1Ah bytes, NUL, CR, LF and blanks).
bool dataAfterScannedContent(const RecordScanner& scanner);

// The stamp of every byte of `scanner.bytes`: what the scan has fed it, and the bytes after.
FileStamp finishStamp(RecordScanner& scanner);

// The value of a number field whose gathered bytes are `text`, rounded to single precision; a
// magnitude beyond the largest single-precision number raises "Overflow".
float numberFieldValue(std::string_view text, const ScanWhere& where = ScanWhere::current());
// The same for a field whose place is told (number_text.h): a failure names it.
float numberFieldValue(std::string_view text, const NumberSource& source,
                       const ScanWhere& where = ScanWhere::current());

// Whether `text`, written as one field of a record, reads back as the same text: taken from the
// text's bytes (what the reads note agrees with it for every text they give).
bool fieldReadsBack(std::string_view text);
// Whether `text`, written as a line, reads back as that line alone.
bool lineReadsBack(std::string_view text);
// The same, from what the read noted of the text when it did, else from its bytes.
bool readsBackAsField(const FieldText& text);
bool readsBackAsLine(const FieldText& text);

}  // namespace reriduru
