/*
 * Writes three files into a run directory: a configuration with the values 7 and 30, a player file
 * with two players, and an index of the given games.
 */
#include "harness/league.h"

#include "harness/data_files.h"

namespace reriduru::harness {

void writeLeague(const RunDir& dir, const std::map<int, std::string>& games) {
    dir.write("RERIDURU.CFG", configText("7", "30"));
    dir.write("player.bgn",
              playerFileText("KRV LEAGUE PLAYERS", {{"ANN LEE", "1", "2", "4", "0", "0"},
                                                    {"BOB RAY", "3", "1", "2", "0", "0"}}));
    dir.write("drim.idx", gameIndexText(games));
}

}  // namespace reriduru::harness
