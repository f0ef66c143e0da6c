#pragma once

#include "files/record_file.h"

namespace reriduru {

// The two age limits of RERIDURU.CFG, in days.
struct MaintenanceLimits {
    float completedDays = 0;
    float inactiveDays = 0;
};

MaintenanceLimits loadLimits(Files& files);

}  // namespace reriduru
