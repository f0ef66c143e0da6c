#include "rules/live_directory.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "base/run_error.h"
#include "files/file_errors.h"
#include "files/file_names.h"
#include "rules/rotation/rotated_files.h"
#include "rules/rotation/rotation_journal.h"
#include "rules/rotation/run_record.h"

namespace reriduru {
namespace {

// "<first> and <second> differ only in letter case", after the first name.
std::string caseTwinsReason(std::string_view second) {
    return "and " + std::string(second) + " differ only in letter case";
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
    if (named.size() > 1) raiseAbout(named[0], caseTwinsReason(named[1]), where);
    const std::optional<FileStatus> status = entryStatus(files, named.front(), where);
    if (!status) return;  // gone since the listing: nothing there to be written through
    const std::string& entry = named.front();
    if (status->kind == FileKind::SymbolicLink) raiseAbout(entry, kIsSymbolicLink, where);
    if (status->kind != FileKind::Regular) raiseAbout(entry, kIsNotRegularFile, where);
}

std::string nameOfUser(Files& files, std::uint32_t user) {
    return files.process.userName(user);
}

// "the run (gamesrv in groups gamesrv, league)", as the refusals name who the run is.
std::string theRun(Files& files) {
    return "the run (" + identityText(files.process) + ")";
}

// The live files of the league as their entries are (a link is described, not followed), by
// their names as the run calls them.
std::vector<std::pair<std::string_view, FileStatus>> liveEntries(Files& files, const Where& where) {
    const std::vector<std::string> entries = listEntries(files, where);
    std::vector<std::pair<std::string_view, FileStatus>> live;
    for (const RotatedFile& file : kRotatedFiles) {
        const std::optional<std::string> entry = findEntry(entries, file.live);
        if (!entry) continue;
        if (const std::optional<FileStatus> status = entryStatus(files, *entry, where)) {
            live.emplace_back(file.live, *status);
        }
    }
    return live;
}

bool inGroup(const RunIdentity& identity, std::uint32_t group) {
    return identity.group == group || std::find(identity.groups.begin(), identity.groups.end(),
                                                group) != identity.groups.end();
}

// Whether a file the run creates can be given that group: the run is in it, or the directory
// gives its own group to every new file (its set-group-ID bit) and that is the group.
bool mayGiveGroup(Files& files, const RunIdentity& identity, std::uint32_t group) {
    if (identity.mayChangeOwners || inGroup(identity, group)) return true;
    const SysResult<FileStatus> directory = files.fs.directoryStatus();
    return directory.ok() && (directory.value.permissions & 02000u) != 0 &&
           directory.value.group == group;
}

// Raises when the file that replaces the live file `name` could not keep its owner and group, or
// could not be created at all.
void checkAttributesKept(Files& files, std::string_view name, const FileStatus& live,
                         const Where& where) {
    const RunIdentity identity = files.process.identity();
    const std::string owner = nameOfUser(files, live.owner);
    const std::string run = theRun(files);
    if (!identity.mayChangeOwners && live.owner != identity.user) {
        raiseAbout(name,
                   "belongs to " + owner + ": " + run + " cannot give its new file that owner",
                   where);
    }
    if (!mayGiveGroup(files, identity, live.group)) {
        raiseAbout(name,
                   "is in the group " + files.process.groupName(live.group) + ": " + run +
                       " cannot give its new file that group",
                   where);
    }
}

}  // namespace

std::string identityText(ProcessIdentity& process) {
    const RunIdentity identity = process.identity();
    std::string text =
        process.userName(identity.user) + " in groups " + process.groupName(identity.group);
    for (const std::uint32_t group : identity.groups) text += ", " + process.groupName(group);
    return text;
}

void becomeOwnerOfTheLeague(Files& files, const Where& where) {
    if (files.process.identity().user != 0) return;
    const auto live = liveEntries(files, where);
    std::optional<std::pair<std::uint32_t, std::uint32_t>> target;
    for (std::size_t index = 1; index < live.size(); ++index) {
        const auto& [first, firstStatus] = live.front();
        const auto& [other, otherStatus] = live[index];
        if (otherStatus.owner == firstStatus.owner) continue;
        raiseAbout(other,
                   "belongs to " + nameOfUser(files, otherStatus.owner) + ", " +
                       std::string(first) + " to " + nameOfUser(files, firstStatus.owner) + ": " +
                       theRun(files) + " cannot keep both owners",
                   where);
    }
    if (!live.empty()) {
        target.emplace(live.front().second.owner, live.front().second.group);
    } else if (const SysResult<FileStatus> directory = files.fs.directoryStatus(); directory.ok()) {
        target.emplace(directory.value.owner, directory.value.group);
    }
    if (!target || target->first == 0) return;
    if (const int error = files.process.becomeUser(target->first, target->second); error != 0) {
        raise(kCannotBecomeOwner, ErrorCause{{}, systemReason(error)}, where);
    }
    files.boundary.stepDone();
}

int directoryRefusal(Files& files) {
    return files.fs.mayWriteDirectory();
}

void checkDirectoryWritable(Files& files, const Where& where) {
    const int error = files.fs.mayWriteDirectory();
    if (error == 0) return;
    const std::string run = theRun(files);
    const std::string refusal = "may not create files in this directory: " + systemReason(error);
    const auto live = liveEntries(files, where);
    if (live.empty()) raise(run + " " + refusal, ErrorCause{{}, run + " " + refusal}, where);
    const auto& [name, status] = live.front();
    raiseAbout(name, "belongs to " + nameOfUser(files, status.owner) + ": " + run + " " + refusal,
               where);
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
            checkAttributesKept(files, file.live, read->status, where);
        }
    }
    for (const RotatedFile& file : kRotatedFiles) {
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

}  // namespace reriduru
