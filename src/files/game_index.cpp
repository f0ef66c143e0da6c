#include "files/game_index.h"

namespace reriduru {

namespace {

constexpr int kGameFields = 4;

// One slot's fields. Tells whether the record kept to its own line: a free slot's empty first
// field ended the line or the content; a game's fields 1 to 3 ended at a comma and field 4 ended
// the line or the content (or was not read, the content having ended right after the third
// comma), none of them running across a line end.
bool readGameFields(Files& files, RecordReader& reader, GameSlot& slot) {
    RecordShape shape{kGameFields};
    const std::optional<FieldEnd> firstEnd =
        readRecordField(files, reader, slot.firstPlayer, 0, shape);
    // A free slot: nothing more is read, so its line must end with the empty field.
    if (slot.firstPlayer.empty()) return firstEnd != FieldEnd::MoreOnLine;
    readRecordField(files, reader, slot.secondPlayer, 1, shape);
    readRecordField(files, reader, slot.status, 2, shape);
    readRecordField(files, reader, slot.gameDate, 3, shape);
    return shape.keptToLine;
}

// One line of DRIM.IBU: the four fields joined by ", " (nothing for a free slot), the line end.
void writeGameLine(Files& files, RecordWriter& writer, const GameSlot& slot) {
    if (!slot.firstPlayer.empty()) {
        writeText(files, writer, slot.firstPlayer);
        writeText(files, writer, kFieldSeparator);
        writeText(files, writer, slot.secondPlayer);
        writeText(files, writer, kFieldSeparator);
        writeText(files, writer, slot.status);
        writeText(files, writer, kFieldSeparator);
        writeText(files, writer, slot.gameDate);
    }
    endLine(files, writer);
}

}  // namespace

int scanGameIndex(Files& files, Console& console, GameTable& table) {
    RecordReader& reader = openForReading(files, kGameIndexName);
    int lastGame = 0;
    for (int line = 1; line <= kGameSlots; ++line) {
        // A line of blanks is not empty.
        if (!readLine(files, reader).empty()) lastGame = line;
    }
    noteUnreadRest(files, reader, table.fault);
    close(files, reader);
    console.printText("Last Existing Game =");
    console.printNumber(static_cast<float>(lastGame));
    console.lineBreak();
    return lastGame;
}

RecordReader& openGameIndex(Files& files) {
    return openForReading(files, kGameIndexName);
}

void readGameSlot(Files& files, RecordReader& reader, GameTable& table, int slot) {
    // Line g holds slot g as long as every line before it kept to its own line.
    const std::uint64_t line = linesEnded(reader) + 1;
    GameSlot& game = table.slots[slot - 1];
    if (!readGameFields(files, reader, game)) {
        // A record of another number of fields, or an empty first field before further data.
        noteFault(table.fault, line);
    }
}

void closeGameIndex(Files& files, RecordReader& reader) {
    close(files, reader);
}

RecordWriter& writeGameIndexFile(Files& files, Console& console, const GameTable& table) {
    console.setForeground(kLightCyan);
    console.printText("Updating Game Index File.");
    RecordWriter& writer = createForWriting(files, kNewGameIndexName);
    for (const GameSlot& slot : table.slots) {
        writeGameLine(files, writer, slot);
        console.printText(".");
    }
    return writer;
}

}  // namespace reriduru
