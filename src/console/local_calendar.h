#pragma once

#include "base/local_date.h"

namespace reriduru {

// The system's calendar.
class LocalCalendar {
  public:
    virtual ~LocalCalendar() = default;

    // The system's current local date.
    virtual LocalDate localDate() = 0;
};

}  // namespace reriduru
