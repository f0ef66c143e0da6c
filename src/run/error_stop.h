#pragma once

#include "base/run_error.h"
#include "console/console.h"
#include "files/record_file.h"

namespace reriduru {

inline constexpr std::string_view kModuleName = "RERIDURU";

// Reports the failure that ended the run: the error line on standard output, the files closed,
// and on a terminal the wait for a fresh key press. Returns the exit status.
int errorStop(Console& console, Files& files, const RunError& error);

}  // namespace reriduru
