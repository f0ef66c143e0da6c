#pragma once

#include <source_location>
#include <string_view>

#include "console/terminal.h"

namespace reriduru {

// A whole day count with 30-day months and 365-day years, held in single precision.
using DayNumber = float;

DayNumber dayNumberOf(std::string_view dateText,
                      const std::source_location& where = std::source_location::current());

// Today's date text (mm-dd-yyyy) from the local date, and its day number.
DayNumber todayDayNumber(Terminal& terminal,
                         const std::source_location& where = std::source_location::current());

}  // namespace reriduru
