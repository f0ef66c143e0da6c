/*
 * Works on a directory's files in memory: the backup's bytes become the player file, after five
 * names have been erased in whatever case they stand.
 */
#include "harness/manual_way_out.h"

#include <string>

namespace reriduru::harness {

std::optional<DirectoryFiles> afterTheManualsWayOut(DirectoryFiles files) {
    const std::optional<std::string> backup = entryAnyCase(files, "player.bku");
    if (!backup) return std::nullopt;
    // Copied first, since the loop erases this entry too.
    const std::string previous = files.at(*backup);
    for (const char* name :
         {"player.bgn", "player.bku", "player.bbu", "drim.ibu", "reriduru.jnl"}) {
        if (const std::optional<std::string> entry = entryAnyCase(files, name)) files.erase(*entry);
    }
    files["PLAYER.BGN"] = previous;
    return files;
}

}  // namespace reriduru::harness
