#pragma once

namespace reriduru {

// A day of the calendar as the system's local time tells it.
struct LocalDate {
    int year = 0;
    int month = 0;  // 1 to 12
    int day = 0;    // 1 to 31
};

}  // namespace reriduru
