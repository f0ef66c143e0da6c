#pragma once

#include "console/ending_signals.h"

namespace reriduru {

// Holds the signals that end the process for as long as it lives: work that must end whole (the
// rotation, its recovery, a restore) is not cut short by them. A held signal acts once released.
class EndingSignalsHeld {
  public:
    explicit EndingSignalsHeld(EndingSignals& signals) : signals_(signals) {
        signals_.holdEndingSignals();
    }
    ~EndingSignalsHeld() { signals_.releaseEndingSignals(); }
    EndingSignalsHeld(const EndingSignalsHeld&) = delete;
    EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

  private:
    EndingSignals& signals_;
};

}  // namespace reriduru
