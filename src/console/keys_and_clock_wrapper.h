#pragma once

#include "console/keys_and_clock.h"

namespace reriduru {

// A keyboard and clock that hand every operation to other ones: the base of a wrapper that
// changes only some of them, so that it states only what it changes.
class KeysAndClockWrapper : public KeysAndClock {
  public:
    explicit KeysAndClockWrapper(KeysAndClock& inner) : inner_(inner) {}

    bool inputIsTerminal() override { return inner_.inputIsTerminal(); }
    void startKeyWatch() override { inner_.startKeyWatch(); }
    void armAbortKey() override { inner_.armAbortKey(); }
    bool takeAbortPress() override { return inner_.takeAbortPress(); }
    Clock::time_point now() override { return inner_.now(); }
    void waitForKey(Clock::time_point deadline) override { inner_.waitForKey(deadline); }
    void awaitFreshKey() override { inner_.awaitFreshKey(); }

  private:
    KeysAndClock& inner_;
};

}  // namespace reriduru
