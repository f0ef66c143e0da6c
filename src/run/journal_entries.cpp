/*
 * Turns the outcome of a run into structured journal entries and sends them, one for each removed
 * game and then one for the run itself. Both kinds start with the same five fields from entryOf,
 * add their own and close with the data directory. The removal counts are taken once for the run's
 * entry and feed both its message and its count fields, so the two agree. Text from the game's
 * files stays in its raw bytes until it goes into a field, where glyphText makes it UTF-8.
 */
#include "run/journal_entries.h"

#include <string>

#include "base/number_text.h"
#include "console/pc_charset.h"
#include "run/error_stop.h"

namespace reriduru {
namespace {

// The journal's priorities (syslog's levels).
constexpr std::string_view kPriorityError = "3";
constexpr std::string_view kPriorityNotice = "5";
constexpr std::string_view kPriorityInfo = "6";

// Text from the game's files as the PC character set shows it, in UTF-8: every byte one
// character, a control code its glyph, so that a field never holds bytes the journal would keep
// as binary data or a terminal would act on.
std::string glyphText(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (const char byte : bytes) text += pcGlyph(static_cast<unsigned char>(byte));
    return text;
}

// A number as the transcript shows it, without the blank of its sign position.
std::string numberText(float value) {
    // numberForm keeps a place for the sign, blank when the value is not negative: 11 comes as "
    // 11" and is cut to "11", while -3 has no blank to lose. Seven digits are kept, so 12345678
    // becomes "1.234568E+07".
    return trimLeadingBlanks(numberForm(static_cast<double>(value), 7, 'E'));
}

std::string_view kindName(RemovalKind kind) {
    return kind == RemovalKind::Completed ? "completed" : "inactive";
}

std::string_view resultName(RunResult result) {
    switch (result) {
        case RunResult::Completed:
            return "completed";
        case RunResult::NothingToDo:
            return "nothing-to-do";
        case RunResult::Abandoned:
            return "abandoned";
        case RunResult::Failed:
            // Failed leaves the switch instead of returning, so the last return serves it and also
            // a value outside the enumerators. With no default, a compiler that checks enum
            // switches can report a result added later.
            break;
    }
    return "error";
}

// The game's line of the transcript, without the blanks before its slot number and after its
// age.
std::string removalLine(const RemovedGame& game) {
    std::string line = std::to_string(game.slot);
    line += ' ';
    line += game.kind == RemovalKind::Completed ? kCompletedRemovedLabel : kInactiveRemovedLabel;
    line += game.firstPlayer;
    line += ' ';
    line += game.secondPlayer;
    line += ' ';
    line += game.status;
    line += ' ';
    line += game.gameDate;
    line += " Days=";
    // The sign position stays here, unlike in numberText: an age of 11 ends the line with "Days=
    // 11", and -3 with "Days=-3".
    line += numberForm(static_cast<double>(game.age), 7, 'E');
    // The conversion comes once, over the finished line. Converting a name earlier would send its
    // UTF-8 bytes through pcGlyph a second time and garble the characters beyond ASCII.
    return glyphText(line);
}

struct RemovedCounts {
    int completed = 0;
    int inactive = 0;
    // Counts games that are already in one of the other two, so it must stay out of their sum.
    int credited = 0;
};

RemovedCounts countsOf(std::span<const RemovedGame> games) {
    RemovedCounts counts;
    for (const RemovedGame& game : games) {
        // The conditional yields the counter itself, not a copy, so the increment reaches the
        // chosen member.
        ++(game.kind == RemovalKind::Completed ? counts.completed : counts.inactive);
        if (!game.creditedPlayer.empty()) ++counts.credited;
    }
    return counts;
}

// "2 games removed (1 Completed, 1 Inactive), 1 loss credited"
std::string removalSummary(const RemovedCounts& counts) {
    const int removed = counts.completed + counts.inactive;
    if (removed == 0) return "no game removed";
    std::string text = std::to_string(removed);
    text += removed == 1 ? " game removed (" : " games removed (";
    text += std::to_string(counts.completed);
    text += " Completed, ";
    text += std::to_string(counts.inactive);
    text += " Inactive), ";
    text += counts.credited == 0 ? std::string("no") : std::to_string(counts.credited);
    text += counts.credited == 1 ? " loss credited" : " losses credited";
    return text;
}

std::string runMessage(const RunReport& report, const RemovedCounts& counts) {
    switch (report.result) {
        case RunResult::Completed:
            return "KRV Maintenance Run is Complete: " + removalSummary(counts) + ".";
        case RunResult::NothingToDo:
            return "KRV Maintenance Run is Complete: No updates required..";
        case RunResult::Abandoned:
            // The report lists games only once the new files have replaced the old ones, so an
            // empty list means that F2 came before that.
            if (report.removedGames.empty()) {
                return "KRV Maintenance Run abandoned by F2: no game removed, nothing written.";
            }
            return "KRV Maintenance Run abandoned by F2 after its BackUp: " +
                   removalSummary(counts) + ".";
        case RunResult::Failed:
            break;
    }
    // A failed run that brings no error gets an empty MESSAGE, as there is nothing to dereference.
    return report.error != nullptr ? errorLine(*report.error) : std::string();
}

std::string_view runPriority(RunResult result) {
    switch (result) {
        case RunResult::Completed:
        case RunResult::NothingToDo:
            return kPriorityInfo;
        case RunResult::Abandoned:
            return kPriorityNotice;
        case RunResult::Failed:
            break;
    }
    return kPriorityError;
}

// The fields that open every entry.
JournalEntry entryOf(std::string message, std::string_view messageId, std::string_view priority,
                     std::string_view kind) {
    JournalEntry entry;
    entry.fields = {
        {"MESSAGE", std::move(message)},      {"MESSAGE_ID", std::string(messageId)},
        {"PRIORITY", std::string(priority)},  {"SYSLOG_IDENTIFIER", "reriduru"},
        {"RERIDURU_KIND", std::string(kind)},
    };
    return entry;
}

}  // namespace

JournalEntry removalEntry(const RemovedGame& game, std::string_view directory) {
    const bool completed = game.kind == RemovalKind::Completed;
    JournalEntry entry =
        entryOf(removalLine(game), completed ? kCompletedGameMessageId : kInactiveGameMessageId,
                kPriorityInfo, kindName(game.kind));
    entry.fields.insert(entry.fields.end(),
                        {
                            {"RERIDURU_SLOT", std::to_string(game.slot)},
                            {"RERIDURU_FIRST_PLAYER", glyphText(game.firstPlayer)},
                            {"RERIDURU_SECOND_PLAYER", glyphText(game.secondPlayer)},
                            {"RERIDURU_STATUS", glyphText(game.status)},
                            {"RERIDURU_GAME_DATE", glyphText(game.gameDate)},
                            {"RERIDURU_AGE_DAYS", numberText(game.age)},
                        });
    // The field is left out when nobody was credited, so its presence alone tells of a credited
    // loss. An empty name or date above still gets its field, with an empty value.
    if (!game.creditedPlayer.empty()) {
        entry.fields.push_back({"RERIDURU_CREDITED_PLAYER", glyphText(game.creditedPlayer)});
    }
    entry.fields.push_back({"RERIDURU_DIRECTORY", std::string(directory)});
    return entry;
}

JournalEntry runEntry(const RunReport& report) {
    const RemovedCounts counts = countsOf(report.removedGames);
    JournalEntry entry =
        entryOf(runMessage(report, counts), kRunMessageId, runPriority(report.result), "run");
    entry.fields.insert(entry.fields.end(),
                        {
                            {"RERIDURU_RESULT", std::string(resultName(report.result))},
                            {"RERIDURU_COMPLETED", std::to_string(counts.completed)},
                            {"RERIDURU_INACTIVE", std::to_string(counts.inactive)},
                            {"RERIDURU_CREDITED", std::to_string(counts.credited)},
                            {"RERIDURU_EXIT_STATUS", std::to_string(report.exitStatus)},
                        });
    // Both are checked: a failed run may come without an error, and an error in a report with
    // another result is not told.
    if (report.result == RunResult::Failed && report.error != nullptr) {
        const RunError& error = *report.error;
        entry.fields.push_back({"RERIDURU_ERROR", error.message});
        entry.fields.push_back({"RERIDURU_ADDRESS", formatLocation(error.location)});
        entry.fields.push_back({"RERIDURU_FILE", errorPath(error, report.directory)});
        // An error without a reason gets no RERIDURU_REASON at all, not an empty one.
        if (!error.cause.reason.empty()) {
            entry.fields.push_back({"RERIDURU_REASON", error.cause.reason});
        }
    }
    entry.fields.push_back({"RERIDURU_DIRECTORY", std::string(report.directory)});
    return entry;
}

// Keeps the order of report.removedGames and sorts nothing, so the slot order is the caller's to
// provide. The report only views its directory and games, which must live until this returns.
void sendRunEntries(SystemJournal& journal, const RunReport& report) {
    for (const RemovedGame& game : report.removedGames) {
        journal.send(removalEntry(game, report.directory));
    }
    journal.send(runEntry(report));
}

}  // namespace reriduru
