#pragma once

#include <string_view>
#include <vector>

#include "files/record_file.h"

namespace reriduru {

// To be called right before the rotation's first step that changes a file. Raises "<name>
// changed during the run" when player.bgn or drim.idx is no longer the very file the run read,
// unchanged: the same directory entry, device and inode, size and time of its last change.
void checkLiveFilesUnchanged(Files& files, const Where& where = Where::current());
// The same check for the live files of those names alone, in their order, from one listing.
void checkLiveFilesUnchanged(Files& files, const std::vector<std::string_view>& names,
                             const Where& where = Where::current());

// "<name> changed during the run", also for the commit when a live file was not read whole.
inline constexpr std::string_view kChangedDuringRun = "changed during the run";

}  // namespace reriduru
