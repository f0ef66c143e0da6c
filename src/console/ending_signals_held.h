#pragma once

#include "console/terminal.h"

namespace reriduru {

// Holds the signals that end the process for as long as it lives: work that must end whole (the
// rotation, its recovery, a restore) is not cut short by them. A held signal acts once released.
class EndingSignalsHeld {
  public:
    explicit EndingSignalsHeld(Terminal& terminal) : terminal_(terminal) {
        terminal_.holdEndingSignals();
    }
    ~EndingSignalsHeld() { terminal_.releaseEndingSignals(); }
    EndingSignalsHeld(const EndingSignalsHeld&) = delete;
    EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

  private:
    Terminal& terminal_;
};

}  // namespace reriduru
