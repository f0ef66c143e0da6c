#pragma once

#include <string>
#include <string_view>

#include "files/file_errors.h"
#include "files/record_file.h"

namespace reriduru {

// The data directory is shared: the game may write its files while a run is under way, a sysop
// may have left links or special files in it, and its files belong to the game's user. These
// checks keep a run that rewrites the files from losing or exposing anything there.

// To be called before any file is opened, the lock file included. A run of the super-user goes on
// as the owner of the live files (player.bgn and drim.idx, as their entries are), for good, with
// that user's groups (ProcessIdentity::becomeUser): it then reads only what the game's user may
// read, and everything it creates is that user's. Where neither file is there, the owner of the
// directory is taken. Live files of two owners raise "<drim.idx> belongs to <user>, <player.bgn>
// to <user>: the run (<identity>) cannot keep both owners"; a refused change raises
// kCannotBecomeOwner. A run of the super-user over files of the super-user, and a run of any
// other user, stay as they are.
inline constexpr std::string_view kCannotBecomeOwner =
    "Cannot run as the owner of the league's files";
void becomeOwnerOfTheLeague(Files& files, const Where& where = Where::current());

// 0 when the run may create files in the data directory, else why not (EACCES, EROFS).
int directoryRefusal(Files& files);
// For a run that is to write: a directory in which it may not create files (its permissions,
// its access list or a read-only mount) raises "<player.bgn> belongs to <user>: the run
// (<identity>) may not create files in this directory: <the system's words>" before the lock is
// taken, so that nothing is made.
void checkDirectoryWritable(Files& files, const Where& where = Where::current());

// Who the run is, for a line that tells a sysop: "gamesrv in groups gamesrv, league".
std::string identityText(ProcessIdentity& process);

// To be called right before the new player file is written. Looks at every name the rotation
// writes, deletes or replaces (live, new and backup names, in any letter case):
// - two entries that differ only in letter case raise "<a> and <b> differ only in letter case";
// - an entry that is a symbolic link raises "<entry> is a symbolic link", one that is no regular
//   file "<entry> is not a regular file".
// - a live file whose owner or group the run cannot give the file that replaces it (it is
//   another user, or not in that group, and may not change owners) raises "<name> belongs to
//   <user>: the run (<identity>) cannot give its new file that owner" (or "... is in the group
//   <group>: ... that group").
// Then makes the new files be created with the owner, group and permission bits of the live
// files they replace, as read (createLike), and the rotation's journal with those of the player
// file, so that a later run as the game's user can read it.
void checkDirectoryBeforeChanges(Files& files, const Where& where = Where::current());

}  // namespace reriduru
