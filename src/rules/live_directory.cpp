#include "rules/live_directory.h"

#include <algorithm>
#include <vector>

#include "base/run_error.h"
#include "files/file_errors.h"
#include "files/file_names.h"
#include "files/rotated_files.h"
#include "files/rotation_journal.h"
#include "rules/run_record.h"

namespace reriduru {
namespace {

std::string caseTwinsMessage(std::string_view first, std::string_view second) {
    return std::string(first) + " and " + std::string(second) + " differ only in letter case";
}

std::vector<std::string> entriesNamed(const std::vector<std::string>& entries,
                                      std::string_view name) {
    std::vector<std::string> named;
    std::copy_if(entries.begin(), entries.end(), std::back_inserter(named),
                 [name](const std::string& entry) { return sameFileName(entry, name); });
    std::sort(named.begin(), named.end());
    return named;
}

void checkName(Files& files, const std::vector<std::string>& entries, std::string_view name,
               const Where& where) {
    const std::vector<std::string> named = entriesNamed(entries, name);
    if (named.empty()) return;
    if (named.size() > 1) raiseAbout(named[0], caseTwinsMessage(named[0], named[1]), where);
    const std::optional<FileStatus> status = entryStatus(files, named.front(), where);
    if (!status) return;  // gone since the listing: nothing there to be written through
    const std::string& entry = named.front();
    if (status->kind == FileKind::SymbolicLink)
        raiseAbout(entry, symbolicLinkMessage(entry), where);
    if (status->kind != FileKind::Regular) raiseAbout(entry, notRegularFileMessage(entry), where);
}

bool sameFile(const FileStatus& a, const FileStatus& b) {
    return a.kind == b.kind && a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.modifiedNanoseconds == b.modifiedNanoseconds;
}

}  // namespace

std::string changedDuringRunMessage(std::string_view name) {
    return std::string(name) + " changed during the run";
}

void checkDirectoryBeforeChanges(Files& files, const Where& where) {
    const std::vector<std::string> entries = listEntries(files, where);
    for (const RotatedFile& file : kRotatedFiles) {
        for (const std::string_view name : {file.live, file.fresh, file.backup}) {
            checkName(files, entries, name, where);
        }
    }
    for (const RotatedFile& file : kRotatedFiles) {
        // Both live files were read before any run gets here.
        if (const FileRead* read = fileRead(files, file.live)) {
            createLike(files, file.fresh, read->status);
        }
    }
    // The journal is the league's own too: a later run as the game's user must read it.
    if (const FileRead* read = fileRead(files, kPlayerFileName)) {
        createLike(files, kJournalName, read->status);
        createLike(files, kRunRecordName, read->status);
    }
}

namespace {

void checkUnchanged(Files& files, const std::vector<std::string>& entries, std::string_view name,
                    const Where& where) {
    const FileRead* read = fileRead(files, name);
    if (read == nullptr) return;
    const std::optional<std::string> entry = findEntry(entries, name);
    const std::optional<FileStatus> now =
        entry == read->entry ? entryStatus(files, *entry, where) : std::nullopt;
    if (!now || !sameFile(*now, read->status))
        raiseAbout(name, changedDuringRunMessage(name), where);
}

}  // namespace

void checkLiveFilesUnchanged(Files& files, const Where& where) {
    const std::vector<std::string> entries = listEntries(files, where);
    for (const RotatedFile& file : kRotatedFiles) checkUnchanged(files, entries, file.live, where);
}

void checkLiveFileUnchanged(Files& files, std::string_view name, const Where& where) {
    checkUnchanged(files, listEntries(files, where), name, where);
}

}  // namespace reriduru
