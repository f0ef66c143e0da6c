#pragma once

#include "files/record_file.h"

namespace reriduru {

// The two age limits of RERIDURU.CFG, in days.
struct MaintenanceLimits {
    float completedDays = 0;
    float inactiveDays = 0;
};

// The first two number fields of RERIDURU.CFG: the completed limit, then the inactive limit.
// Each field must hold one number from its first to its last byte that is no blank or TAB
// (isNumberText), of 0 or more; anything else raises a RunError naming the file, the limit and
// the text found, once both fields have been read and the file closed. What follows the second
// field is never read.
MaintenanceLimits loadLimits(Files& files);

}  // namespace reriduru
