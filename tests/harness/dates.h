#pragma once

#include <string>
#include <string_view>

namespace reriduru::harness {

// The date and time a test's run is given (faked), a Friday at noon: the fixture
// leagues and the games of the tests are dated against it.
inline constexpr std::string_view kFixedDate = "2024-03-01 12:00:00";

// Today's date as the game index spells it, mm-dd-yyyy: a game of today stays in progress.
std::string todayGameDate();

}  // namespace reriduru::harness
