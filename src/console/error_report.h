#pragma once

#include <string_view>

namespace reriduru {

// The report of a failure for a log, cron's mail or the journal, where the screen and its
// error line are not seen.
class ErrorReport {
  public:
    virtual ~ErrorReport() = default;

    // Writes one line (its line end included) to standard error. Nothing is written when
    // standard error is the terminal that shows the screen; where standard error is the
    // journal, the line is marked with the journal's priority for errors.
    virtual void reportError(std::string_view line) = 0;
};

}  // namespace reriduru
