/*
 * Compares a fresh listing and status of the live files with what was recorded when the run read
 * them, and raises at the first difference. Contents are not read again.
 */
#include "rules/rotation/live_files_unchanged.h"

#include <optional>
#include <string>
#include <vector>

#include "base/run_error.h"
#include "files/file_names.h"
#include "rules/rotation/rotated_files.h"

namespace reriduru {
namespace {

bool sameFile(const FileStatus& a, const FileStatus& b) {
    return a.kind == b.kind && a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.modifiedNanoseconds == b.modifiedNanoseconds;
}

void checkUnchanged(Files& files, const std::vector<std::string>& entries, std::string_view name,
                    const Where& where) {
    const FileRead* read = fileRead(files, name);
    // A name the run has no recorded read of is passed over, as there is nothing to compare it
    // with.
    if (read == nullptr) return;
    const std::optional<std::string> entry = findEntry(entries, name);
    // A missing entry compares unequal to the recorded one, so the dereference happens only for an
    // entry that was found under the same spelling.
    const std::optional<FileStatus> now =
        entry == read->entry ? entryStatus(files, *entry, where) : std::nullopt;
    if (!now || !sameFile(*now, read->status)) raiseAbout(name, kChangedDuringRun, where);
}

}  // namespace

void checkLiveFilesUnchanged(Files& files, const Where& where) {
    std::vector<std::string_view> names;
    for (const RotatedFile& file : kRotatedFiles) names.push_back(file.live);
    checkLiveFilesUnchanged(files, names, where);
}

void checkLiveFilesUnchanged(Files& files, const std::vector<std::string_view>& names,
                             const Where& where) {
    // One listing serves every name in the call.
    const std::vector<std::string> entries = listEntries(files, where);
    for (const std::string_view name : names) checkUnchanged(files, entries, name, where);
}

}  // namespace reriduru
