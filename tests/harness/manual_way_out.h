#pragma once

#include <optional>

#include "harness/file_bytes.h"

namespace reriduru::harness {

// The way out that the manual gives once a run refused to go on after the player file was
// swapped: the previous player file (player.bku) back in place as PLAYER.BGN, the new files and
// the journal removed. None when there is no player.bku to put back.
std::optional<DirectoryFiles> afterTheManualsWayOut(DirectoryFiles files);

}  // namespace reriduru::harness
