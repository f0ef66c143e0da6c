/*
 * Undoes the last recorded run by swapping each live file with its backup, finishes such a restore
 * when it was cut short, and describes the recorded run as text lines. restoreLastRun compares the
 * four files with the run record, writes a journal of their stamps, swaps the pairs one after the
 * other, rewrites the record and removes the journal last. completeInterruptedRestore works out
 * from that journal which pairs are still to be swapped, so the journal has to be written before
 * the first swap and stay until the record is rewritten. compareWithRecord and restoreRefusal
 * serve the restore, its preview and the report alike.
 */
#include "rules/rotation/restore.h"

#include <array>
#include <charconv>
#include <ctime>

#include "base/run_error.h"
#include "files/file_errors.h"
#include "files/file_names.h"
#include "rules/rotation/rotated_files.h"
#include "rules/rotation/rotation_journal.h"
#include "rules/rotation/stamp_text.h"

namespace reriduru {
namespace {

// The first line of the journal, by which isRestoreJournal recognises a restore's journal.
constexpr std::string_view kHeading = "RERIDURU RESTORE JOURNAL";
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kSeparator = ", ";

// The four files in their order, with what the record says of each.
struct Named {
    std::string_view name;
    bool live;
    const RotatedFile& pair;
};
// Both live files come first, then both backups in the same pair order, so that the backup of
// names[i] is names[i + 2]. restoreLastRun relies on this and on kRotatedFiles having the player
// file first; the journal uses another order, each live file followed by its backup.
constexpr std::array<Named, 4> kNames{{
    {kRotatedPlayerFile.live, true, kRotatedPlayerFile},
    {kRotatedGameIndex.live, true, kRotatedGameIndex},
    {kRotatedPlayerFile.backup, false, kRotatedPlayerFile},
    {kRotatedGameIndex.backup, false, kRotatedGameIndex},
}};

// The pair is recognised by its address, not by its names: a copy of kRotatedPlayerFile would be
// taken for the game index. Pass references to the constants themselves.
const RecordedFile& recordedOf(const RunRecord& record, const RotatedFile& pair) {
    return &pair == &kRotatedPlayerFile ? record.players : record.games;
}

// The stamp a file must have: a live file what the run wrote, a backup what it read.
FileStamp expectedStamp(const RunRecord& record, const Named& named) {
    const RecordedFile& file = recordedOf(record, named.pair);
    return named.live ? file.written : file.read;
}

// ---- The restore's journal ----

struct RestoreJournal {
    // Before the restore: each live file, then its backup, player file first.
    std::array<FileStamp, 4> before;
};

// One heading line, then four lines of name, size and checksum. The names array must keep the
// order of RestoreJournal::before: index 1 is the backup of the player file, index 2 the live game
// index.
std::string journalBody(const RestoreJournal& journal) {
    std::string text = std::string(kHeading) + std::string(kLineEnd);
    const std::array<std::string_view, 4> names{kRotatedPlayerFile.live, kRotatedPlayerFile.backup,
                                                kRotatedGameIndex.live, kRotatedGameIndex.backup};
    for (std::size_t i = 0; i < names.size(); ++i) {
        text += upperCaseName(names[i]) + std::string(kSeparator) +
                std::to_string(journal.before[i].size) + std::string(kSeparator) +
                checksumText(journal.before[i].checksum) + std::string(kLineEnd);
    }
    return text;
}

// The closing line is computed from the body, so the same stamps give the same text again, which
// parseRestoreJournal depends on.
std::string journalText(const RestoreJournal& journal) {
    const std::string body = journalBody(journal);
    return body + endLine(body);
}

std::optional<RestoreJournal> parseRestoreJournal(std::string_view text) {
    RestoreJournal journal;
    std::size_t pos = text.find(kLineEnd);
    if (pos == std::string_view::npos || text.substr(0, pos) != kHeading) return std::nullopt;
    pos += kLineEnd.size();
    for (FileStamp& stamp : journal.before) {
        const std::size_t end = text.find(kLineEnd, pos);
        if (end == std::string_view::npos) return std::nullopt;
        const std::vector<std::string_view> fields = fieldsOf(text.substr(pos, end - pos));
        pos = end + kLineEnd.size();
        // Only the size and checksum are taken here; the name in the first field is left to the
        // comparison of the whole text below.
        const std::optional<FileStamp> found =
            fields.size() == 3 ? parseStampFields(fields[1], fields[2]) : std::nullopt;
        if (!found) return std::nullopt;
        stamp = *found;
    }
    // Writing the parsed stamps out again and comparing everything catches what the loop let
    // through: a wrong name or order, a number spelled differently, a missing or wrong closing
    // line, or extra text after it.
    if (text != journalText(journal)) return std::nullopt;
    return journal;
}

void writeRestoreJournal(Files& files, const RestoreJournal& journal) {
    writeFileDurably(files, kJournalName, journalText(journal));
}

// The stamp of the file the name finds, or none when there is no regular file of that name.
std::optional<FileStamp> stampIfAny(Files& files, const std::vector<std::string>& entries,
                                    std::string_view name) {
    const std::optional<std::string> entry = findEntry(entries, name);
    if (!entry) return std::nullopt;
    const std::optional<FileStatus> status = entryStatus(files, *entry);
    if (!status || status->kind != FileKind::Regular) return std::nullopt;
    return stampOfFile(files, *entry);
}

// Swaps the live file of the pair with its backup. A file system that cannot swap entries is
// refused: a restore by renames would leave the live name missing for a moment.
constexpr std::string_view kSwapsNeeded =
    "--restore needs a file system that swaps two entries in one step";

// Raising here leaves the journal in place, because another pair may already be swapped. The first
// swap of restoreLastRun calls exchangeFiles itself instead, so that it can remove the journal
// before it raises.
void swapWithBackup(Files& files, const RotatedFile& pair) {
    if (!exchangeFiles(files, pair.backup, pair.live))
        raiseAbout(pair.live, Naming::Apart, kSwapsNeeded);
}

std::string sizeText(std::uint64_t size) {
    return std::to_string(size) + (size == 1 ? " byte" : " bytes");
}

// Without a precision, to_chars gives the shortest text that reads back as the same float, which
// fits in 32 characters. An age of 1.0 becomes "1 day", 0.5 becomes "0.5 days".
std::string ageText(float age) {
    std::array<char, 32> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), age);
    const std::string text(digits.data(), end.ptr);
    return text + (text == "1" ? " day" : " days");
}

}  // namespace

// Returns one element for each entry of kNames, in that order, including files that are missing.
// The status is filled in only for a regular file, so callers look at present before they use
// status or matches.
std::vector<RecordedName> compareWithRecord(Files& files, const RunRecord& record) {
    const std::vector<std::string> entries = listEntries(files);
    std::vector<RecordedName> names;
    for (const Named& named : kNames) {
        RecordedName found;
        found.live = named.live;
        const std::optional<std::string> entry = findEntry(entries, named.name);
        // A file that exists is named as the directory spells it. A missing live file gets its
        // usual name, a missing backup its name in upper case.
        found.name =
            entry ? *entry : (named.live ? std::string(named.name) : upperCaseName(named.name));
        const std::optional<FileStatus> status =
            entry ? entryStatus(files, *entry) : std::optional<FileStatus>();
        found.present = status && status->kind == FileKind::Regular;
        if (found.present) {
            found.status = *status;
            const FileStamp expected = expectedStamp(record, named);
            // The size is compared first, so a file of another size is settled without taking its
            // stamp.
            found.matches = status->size == expected.size && stampOfFile(files, *entry) == expected;
        }
        names.push_back(std::move(found));
    }
    return names;
}

std::string RestoreRefusal::text() const {
    return file->name + " " + reason;
}

// Gives the first obstacle in the order of names, so a live file is reported before a backup; no
// value means that all four files are present and match. The refusal points into the vector, which
// must outlive it.
std::optional<RestoreRefusal> restoreRefusal(const std::vector<RecordedName>& names) {
    for (const RecordedName& name : names) {
        if (!name.present) return RestoreRefusal{&name, "is missing"};
        if (name.matches) continue;
        if (name.live) {
            return RestoreRefusal{&name,
                                  "is not what the last run wrote: restoring would lose what was "
                                  "written to it since"};
        }
        return RestoreRefusal{
            &name, "is not what the last run read: restoring would put another file live"};
    }
    return std::nullopt;
}

// Only the heading is looked at. A journal damaged further down still counts as a restore's, and
// completeInterruptedRestore then raises about it.
bool isRestoreJournal(std::string_view text) {
    return text.starts_with(std::string(kHeading) + std::string(kLineEnd));
}

void completeInterruptedRestore(Files& files, std::string_view text) {
    const std::optional<RestoreJournal> journal = parseRestoreJournal(text);
    if (!journal) raiseAbout(kJournalName, "is damaged");
    const std::vector<std::string> entries = listEntries(files);
    // Both pairs are sorted into swapped and not swapped before anything is changed, so a journal
    // that does not fit the files raises with no swap made by this call.
    std::array<bool, 2> swapped{};
    for (std::size_t i = 0; i < kRotatedFiles.size(); ++i) {
        const FileStamp& live = journal->before[2 * i];
        const FileStamp& backup = journal->before[2 * i + 1];
        const std::optional<FileStamp> liveNow =
            stampIfAny(files, entries, kRotatedFiles[i].get().live);
        const std::optional<FileStamp> backupNow =
            stampIfAny(files, entries, kRotatedFiles[i].get().backup);
        // With 100 bytes live and 90 in the backup before the restore, 100 and 90 now mean the
        // pair is still to be swapped, 90 and 100 that it is done. A missing file has no stamp and
        // fits neither case.
        if (liveNow == live && backupNow == backup) continue;
        if (liveNow == backup && backupNow == live) {
            swapped[i] = true;
            continue;
        }
        raiseAbout(kJournalName, "does not match " + upperCaseName(kRotatedFiles[i].get().live));
    }
    // The record may be rewritten below, so it is given the player file's status first, as in
    // restoreLastRun.
    if (const std::optional<std::string> entry = findEntry(entries, kRotatedFiles[0].get().live)) {
        if (const std::optional<FileStatus> status = entryStatus(files, *entry)) {
            createLike(files, kRunRecordName, *status);
        }
    }
    // The record goes with the swaps: it is rewritten once they are done, unless the restore
    // had already rewritten it.
    const ReadRecord read = readRunRecord(files);
    // A pair already swapped is left alone, since a second swap would undo the first.
    for (std::size_t i = 0; i < kRotatedFiles.size(); ++i) {
        if (!swapped[i]) swapWithBackup(files, kRotatedFiles[i]);
    }
    syncDirectory(files);
    // Written stamps that still equal the live ones from before the restore show that the record
    // has not been rewritten yet. Without this test, an interruption between writing the record
    // and removing the journal would send the record through swappedRecord twice.
    if (read.found == RecordFound::Whole && read.record.players.written == journal->before[0] &&
        read.record.games.written == journal->before[2]) {
        writeRunRecord(files, swappedRecord(read.record));
    }
    // The journal goes last: if this call is interrupted too, the next one finds it and sorts the
    // pairs again.
    removeJournal(files);
}

namespace {

// About the file that refused, so that the line on standard error names it.
[[noreturn]] void raiseRefusal(const RestoreRefusal& refusal) {
    raiseAbout(refusal.file->name, refusal.reason);
}

}  // namespace

// The comparison and the refusal come before the mode is looked at, so a preview raises the same
// refusal as the restore itself. The preview returns before the first call that writes.
void restoreLastRun(Files& files, Console& console, RestoreMode mode) {
    const RunRecord record = wholeRunRecord(files);
    const std::vector<RecordedName> names = compareWithRecord(files, record);
    if (const std::optional<RestoreRefusal> refusal = restoreRefusal(names)) {
        raiseRefusal(*refusal);
    }
    if (mode == RestoreMode::Preview) {
        console.printText("Dry run: --restore would make " + names[2].name + " and " +
                          names[3].name + " live again, and the files the run of " + record.date +
                          " wrote their backups. Nothing was written.");
        console.lineBreak();
        return;
    }
    console.printText("Restoring the files the run of " + record.date + " read..");
    console.lineBreak();
    // The journal and the record are the league's, as readable as its player file.
    createLike(files, kJournalName, names[0].status);
    createLike(files, kRunRecordName, names[0].status);
    // The stamps can come from the record because all four files have just matched it. They are
    // given as live then backup for each pair, the order of RestoreJournal::before.
    writeRestoreJournal(files, RestoreJournal{{record.players.written, record.players.read,
                                               record.games.written, record.games.read}});
    for (std::size_t i = 0; i < kRotatedFiles.size(); ++i) {
        // Right before its swap, the live file is still the one checked against the record.
        const std::vector<std::string> entries = listEntries(files);
        const std::optional<std::string> entry = findEntry(entries, kRotatedFiles[i].get().live);
        const std::optional<FileStatus> now =
            entry ? entryStatus(files, *entry) : std::optional<FileStatus>();
        // For i of 0 and 1, names[i] is the live file of pair i, with the status taken during the
        // comparison. A difference raises with the journal kept, as at i = 1 the player files are
        // already swapped.
        if (!now || !(*now == names[i].status)) {
            raiseAbout(names[i].name, "changed during the restore");
        }
        // Only the first swap can be given up by dropping the journal. From the second on, that
        // would leave one pair swapped and the other not, with nothing to tell the next run.
        if (i == 0 &&
            !exchangeFiles(files, kRotatedFiles[i].get().backup, kRotatedFiles[i].get().live)) {
            // Nothing swapped: the journal goes, and the league stays as it is.
            removeJournal(files);
            raiseAbout(kRotatedFiles[i].get().live, Naming::Apart, kSwapsNeeded);
        }
        if (i != 0) swapWithBackup(files, kRotatedFiles[i]);
        console.printText(names[i].name + " and " + names[i + 2].name + " swapped.");
        console.lineBreak();
    }
    // The order matters: the swaps reach storage before the record describes them, and the record
    // is written before the journal that could repeat the work is removed.
    syncDirectory(files);
    writeRunRecord(files, swappedRecord(record));
    removeJournal(files);
    console.printText("Restored: the files the run of " + record.date +
                      " read are live again; --restore once more redoes that run.");
    console.lineBreak();
}

// The lines about the run come from the record alone; the state of each file and the closing line
// about --restore come from comparing the files as they are now.
std::vector<std::string> lastRunLines(Files& files, const RunRecord& record) {
    std::vector<std::string> lines;
    lines.push_back("Last run that rotated: " + record.date + ".");
    lines.push_back("Read:  player.bgn " + sizeText(record.players.read.size) + ", drim.idx " +
                    sizeText(record.games.read.size) + ".");
    lines.push_back("Wrote: player.bgn " + sizeText(record.players.written.size) + ", drim.idx " +
                    sizeText(record.games.written.size) + ".");
    lines.push_back("Files of the league: owner " + std::to_string(record.players.owner) +
                    ", group " + std::to_string(record.players.group) + ", mode " +
                    modeText(record.players.permissions) + ".");
    int credited = 0;
    for (const RemovedGame& game : record.removed) {
        std::string line = "Removed: slot " + std::to_string(game.slot) + ", " + game.firstPlayer +
                           " and " + game.secondPlayer + ", " + game.status + ", " + game.gameDate +
                           ", " + ageText(game.age) + ", " +
                           (game.kind == RemovalKind::Completed ? "completed" : "inactive");
        // An empty creditedPlayer means that no loss was credited for this game, so the total can
        // be lower than the number of games removed.
        if (!game.creditedPlayer.empty()) {
            line += ", one loss credited to " + game.creditedPlayer;
            ++credited;
        }
        lines.push_back(line + ".");
    }
    // Each count chooses its own noun: one game without a credit gives "1 game removed, 0 losses
    // credited."
    lines.push_back(std::to_string(record.removed.size()) +
                    (record.removed.size() == 1 ? " game" : " games") + " removed, " +
                    std::to_string(credited) + (credited == 1 ? " loss" : " losses") +
                    " credited.");
    const std::vector<RecordedName> names = compareWithRecord(files, record);
    for (const RecordedName& name : names) {
        // Missing is tested first, because matches says something only about a file that is
        // present.
        std::string state = !name.present ? "missing"
                            : name.matches
                                ? (name.live ? "as the run left it" : "as the run read it")
                                : "changed since the run";
        lines.push_back(name.name + ": " + state + ".");
    }
    // Uses the check that restoreLastRun makes, so the report gives the reason the restore would
    // raise if the files stay as they are.
    const std::optional<RestoreRefusal> refusal = restoreRefusal(names);
    lines.push_back(refusal ? "--restore would refuse: " + refusal->text() + "."
                            : "--restore would put the files the run read back in place.");
    return lines;
}

}  // namespace reriduru
