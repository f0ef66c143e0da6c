#include "files/record_shape.h"

#include <string_view>

namespace reriduru {

namespace {

bool holdsData(std::string_view line) {
    return line.find_first_not_of(" \r\n") != std::string_view::npos;
}

}  // namespace

void noteFault(RewriteFault& fault, std::uint64_t line) {
    if (fault.line == 0 || line < fault.line) fault.line = line;
}

std::optional<FieldEnd> readRecordField(Files& files, RecordReader& reader, FieldText& into,
                                        int field, RecordShape& shape, const Where& where) {
    const bool last = field == shape.fieldCount - 1;
    if (atEnd(files, reader, where)) {
        // The content cut the record short: its missing fields are written empty, and nothing
        // follows that could move, so the rewrite loses nothing.
        return std::nullopt;
    }
    // A line that ended before its last field is only harmless when the content ends there.
    if (shape.lineEndedEarly) shape.keptToLine = false;
    const std::uint64_t linesBefore = linesEnded(reader);
    into = readTextField(files, reader, where);
    // Only a quoted field gathers a CR: it ran across a line end and took the lines after it,
    // which the rewrite would lose with it, whether its slot is kept or removed.
    if (lastFieldHeldCr(reader)) shape.keptToLine = false;
    // readTextField meets the end only when it ends there, not after a comma or a line end.
    const FieldEnd end = linesEnded(reader) != linesBefore ? FieldEnd::LineEnd
                         : endMet(reader)                  ? FieldEnd::ContentEnd
                                                           : FieldEnd::MoreOnLine;
    if (last && end == FieldEnd::MoreOnLine) shape.keptToLine = false;
    if (!last && end == FieldEnd::LineEnd) shape.lineEndedEarly = true;
    return end;
}

void noteUnreadRest(Files& files, RecordReader& reader, RewriteFault& fault, const Where& where) {
    // The end, once met, saves an end test.
    while (!endMet(reader) && !atEnd(files, reader, where)) {
        const std::uint64_t line = linesEnded(reader) + 1;
        if (holdsData(readLine(files, reader, where))) {
            noteFault(fault, line);
            return;
        }
    }
    // Padding after the mark (more marks, NULs, line ends, blanks) is never read and never
    // written back, so it loses nothing.
    if (dataAfterContent(files, reader, where)) {
        noteFault(fault, linesEnded(reader) + 1);
    }
}

}  // namespace reriduru
