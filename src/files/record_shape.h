#pragma once

#include <cstdint>
#include <optional>

#include "files/record_file.h"

namespace reriduru {

// How the records of a file were laid out, as the loaders read them: whether each record kept
// to its own line with its number of fields, and whether anything stands after the last one.
// A run that removes a game replaces player.bgn and drim.idx by files written from the tables;
// the loaders note here where that rewrite would not give back what they read, so that such a
// run can be refused before any file changes (rewrite_check.h). A run that rewrites nothing
// ignores the note.

// The first line of a file at which a rewrite would lose or move data: a record of another
// number of fields, an empty first field before further data, a line that is never read, data
// after an end-of-file mark, or a field that does not read back as written.
struct RewriteFault {
    std::uint64_t line = 0;  // line number in the file, counted by its CR line ends; 0: none
};

// Keeps the earliest line of the fault and the fault noted now.
void noteFault(RewriteFault& fault, std::uint64_t line);

// How the read of one text field ended.
enum class FieldEnd {
    MoreOnLine,  // at a comma (or, after a quoted field, before another field of the line)
    LineEnd,     // at a CR that ended the line
    ContentEnd,  // at the end of the content
};

// What the reads of one record have shown of its shape: whether it kept to its own line, with
// exactly `fieldCount` fields.
struct RecordShape {
    int fieldCount = 0;
    bool keptToLine = true;
    bool lineEndedEarly = false;  // a line end came before the record's last field
};

// One field position of a record, as the loaders read it: when the end test gives no, `into`
// := readTextField; otherwise `into` is left as it is. Notes in `shape` a field that did not end
// where a record of shape.fieldCount fields on its own line ends it (the fields before the last
// at a comma, the last at the line end or the content end), or a field that ran across a line
// end (a quoted field holding a CR). A record that the end of the content cuts short is no
// fault: its missing fields are written empty and nothing follows it.
// Returns how the field ended, nothing when it was not read. `field` counts from 0.
std::optional<FieldEnd> readRecordField(Files& files, RecordReader& reader, FieldText& into,
                                        int field, RecordShape& shape,
                                        const Where& where = Where::current());

// After a loader's last read: reads on while the lines hold nothing but blanks and line ends
// (alternately atEnd and readLine), and notes the first line that holds more as never read.
// Once the end of the content is reached, notes bytes after an end-of-file mark that are not
// all padding (dataAfterContent). Never fails at the end of the content.
void noteUnreadRest(Files& files, RecordReader& reader, RewriteFault& fault,
                    const Where& where = Where::current());

}  // namespace reriduru
