#include "files/player_file.h"

#include <algorithm>

namespace reriduru {

namespace {

bool allFieldsEmpty(const PlayerSlot& slot) {
    return std::all_of(slot.fields.begin(), slot.fields.end(),
                       [](const FieldText& field) { return field.empty(); });
}

// One slot's six fields, each after an end test. Tells whether the record kept to its own line:
// fields 1 to 5 ended at a comma, field 6 ended the line or the content (or was not read, the
// content having ended right after the fifth comma), none of them running across a line end.
bool readPlayerFields(Files& files, RecordReader& reader, PlayerSlot& slot) {
    RecordShape shape{kPlayerFields};
    for (int field = 0; field < kPlayerFields; ++field) {
        readRecordField(files, reader, slot.fields[field], field, shape);
    }
    return shape.keptToLine;
}

// One player line: six fields joined by ", ", then the line end.
void writePlayerLine(Files& files, RecordWriter& writer, const PlayerSlot& slot) {
    for (int field = 0; field < kPlayerFields; ++field) {
        writeText(files, writer, slot.fields[field]);
        if (field + 1 < kPlayerFields) writeText(files, writer, kFieldSeparator);
    }
    endLine(files, writer);
}

}  // namespace

PlayerTable loadPlayerTable(Files& files) {
    PlayerTable table;
    RecordReader& reader = openForReading(files, kPlayerFileName);
    table.headerLine = readLine(files, reader);
    // The fields are one stream, six to a slot, through all 99 slots. Up to the first empty name
    // each slot must be one line of six fields; after it, every field must be empty (empty
    // lines after the last player), or the writer would drop what follows.
    bool playersEnded = false;
    for (PlayerSlot& slot : table.slots) {
        const std::uint64_t line = linesEnded(reader) + 1;
        const bool keptToLine = readPlayerFields(files, reader, slot);
        playersEnded = playersEnded || slot.playerName().empty();
        if (!playersEnded) {
            if (!keptToLine) noteFault(table.fault, line);
        } else if (!allFieldsEmpty(slot)) {
            noteFault(table.fault, line);
        }
    }
    if (table.fault.line == 0) noteUnreadRest(files, reader, table.fault);
    close(files, reader);
    return table;
}

void writePlayerFile(Files& files, Console& console, const PlayerTable& table) {
    console.setForeground(kLightGreen);
    console.printText("Updating Player File.");
    RecordWriter& writer = createForWriting(files, kNewPlayerFileName);
    writeText(files, writer, table.headerLine);
    endLine(files, writer);
    for (const PlayerSlot& slot : table.slots) {
        if (slot.playerName().empty()) break;
        writePlayerLine(files, writer, slot);
        console.printText(".");
    }
    // The commit renames this file into place: its content must be on stable storage first.
    syncToStorage(files, writer);
    close(files, writer);
    console.lineBreak();
}

}  // namespace reriduru
