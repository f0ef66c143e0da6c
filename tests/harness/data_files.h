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

// The number of lines of a game index, one per game slot.
inline constexpr int kIndexLines = 99;

// drim.idx: `lineCount` lines (99 unless told otherwise); `lines` maps a line number (1 to
// lineCount) to its text without the line end, every other line is empty. The last line goes
// without its line end when `lastLineEnd` is false.
std::string gameIndexText(const std::map<int, std::string>& lines, int lineCount = kIndexLines,
                          bool lastLineEnd = true);

// A game line of the index: "first, second, status, date".
std::string gameLine(std::string_view first, std::string_view second, std::string_view status,
                     std::string_view date);

}  // namespace reriduru::harness
