#pragma once

#include <string>
#include <string_view>

#include "files/file_errors.h"
#include "files/record_file.h"

namespace reriduru {

// The data directory is shared: the game may write its files while a run is under way, a sysop
// may have left links or special files in it, and its files belong to the game's user. These
// checks keep a run that rewrites the files from losing or exposing anything there.

// To be called right before the new player file is written. Looks at every name the rotation
// writes, deletes or replaces (live, new and backup names, in any letter case):
// - two entries that differ only in letter case raise "<a> and <b> differ only in letter case";
// - an entry that is a symbolic link raises "<entry> is a symbolic link", one that is no regular
//   file "<entry> is not a regular file".
// Then makes the new files be created with the owner, group and permission bits of the live
// files they replace, as read (createLike), and the rotation's journal with those of the player
// file, so that a later run as the game's user can read it.
void checkDirectoryBeforeChanges(Files& files, const Where& where = Where::current());

// To be called right before the rotation's first step that changes a file. Raises "<name>
// changed during the run" when player.bgn or drim.idx is no longer the very file the run read,
// unchanged: the same directory entry, device and inode, size and time of its last change.
void checkLiveFilesUnchanged(Files& files, const Where& where = Where::current());
// The same check for one live file alone (player.bgn or drim.idx): for right before the rename
// that moves it away.
void checkLiveFileUnchanged(Files& files, std::string_view name,
                            const Where& where = Where::current());

// "<name> changed during the run", also for the commit when a live file was not read whole.
std::string changedDuringRunMessage(std::string_view name);

}  // namespace reriduru
