#pragma once

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace reriduru::harness {

// Texts of the three data files, built the way the utility itself writes them: fields joined
// by ", ", every line ended by CR LF.

// RERIDURU.CFG: the completed-game limit and the inactive-game limit on two lines.
std::string configText(std::string_view completedDays, std::string_view inactiveDays);

using PlayerFields = std::array<std::string, 6>;
// player.bgn: the header line, then one line of six fields per player.
std::string playerFileText(std::string_view header, const std::vector<PlayerFields>& players);

// drim.idx: 99 lines; `games` maps a slot number (1 to 99) to its line without the line end,
// every other line is empty.
std::string gameIndexText(const std::map<int, std::string>& games);

// A game line of the index: "first, second, status, date".
std::string gameLine(std::string_view first, std::string_view second, std::string_view status,
                     std::string_view date);

}  // namespace reriduru::harness
