#pragma once

#include <map>
#include <string>

#include "harness/run_dir.h"

namespace reriduru::harness {

// The small league of the program's tests in `dir`: the limits 7 and 30 days, the players ANN
// LEE and BOB RAY, and a game index of 99 slots holding `games` (by slot; see gameLine).
void writeLeague(const RunDir& dir, const std::map<int, std::string>& games = {});

}  // namespace reriduru::harness
