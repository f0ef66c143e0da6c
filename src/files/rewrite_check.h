#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "files/game_index.h"
#include "files/player_file.h"

namespace reriduru {

// Refusing a run whose rewrite of player.bgn and drim.idx would not give back what the loaders
// read: from the faults the loaders noted (record_shape.h), and from what the reads noted of each
// text they gave (a record written from the tables would read back as the same fields).

// To be called before writing the new player file and game index. Raises a RunError (at
// `where`) naming player.bgn or drim.idx and the first line at fault when the loaders noted a
// fault, or when a record written from the tables would not read back as the same fields on
// its own line ("<file> line <n> would not be rewritten as read"). Nothing is written or read and
// no step is made.
void checkRewrite(const PlayerTable& players, const GameTable& games,
                  const Where& where = Where::current());

}  // namespace reriduru
