#pragma once

#include "base/run_error.h"
#include "console/console.h"
#include "files/record_file.h"

namespace reriduru {

inline constexpr std::string_view kModuleName = "RERIDURU";

// The exit status of a run that ended through the error stop: 75 when another run holds the
// data directory (a later run may succeed), 1 for every other failure.
inline constexpr int kExitFailed = 1;
inline constexpr int kExitDirectoryBusy = 75;

// Reports the failure that ended the run: the error line on standard output, its one-line
// report on standard error (the terminal's error report), the files closed, and on a terminal
// the wait for a fresh key press. Returns the exit status.
int errorStop(Console& console, const Terminal& terminal, Files& files, const RunError& error);

// The error line as the screen shows it: "MESSAGE in module RERIDURU at address SSSS:OOOO".
std::string errorLine(const RunError& error);

// The absolute path of the file that `error` concerns, in `directory`, or the directory itself.
std::string errorPath(const RunError& error, std::string_view directory);

// The report of `error` for standard error: "reriduru: PATH: REASON (MESSAGE)" and a line end,
// where PATH is the file concerned in `directory` (or the directory itself), REASON the cause's
// words and MESSAGE the error line's message; without a reason, "reriduru: PATH: MESSAGE". A
// message that ends with the reason (the file's name and the reason) is not repeated: "reriduru:
// PATH: REASON". A refused access ("Permission denied", "Operation not permitted") is followed by
// " to " and `identity`, who the run was.
std::string errorReport(const RunError& error, std::string_view directory,
                        std::string_view identity = {});

}  // namespace reriduru
