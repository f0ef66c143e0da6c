#pragma once

#include <source_location>
#include <string_view>

#include "base/local_date.h"
#include "base/number_text.h"

namespace reriduru {

// A whole day count with 30-day months and 365-day years, held in single precision.
using DayNumber = float;

DayNumber dayNumberOf(std::string_view dateText,
                      const std::source_location& where = std::source_location::current());
// The same for a date of a file: a piece that is no number names the date's place (source).
DayNumber dayNumberOf(std::string_view dateText, const NumberSource& source,
                      const std::source_location& where = std::source_location::current());

// The day number of a date, through its text as mm-dd-yyyy: today's, from the local date.
DayNumber todayDayNumber(LocalDate date,
                         const std::source_location& where = std::source_location::current());

}  // namespace reriduru
