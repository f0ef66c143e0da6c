#pragma once

namespace reriduru {

// The signals that end the process.
class EndingSignals {
  public:
    virtual ~EndingSignals() = default;

    // Signals that end the process are held from hold to release, and act right after it.
    virtual void holdEndingSignals() = 0;
    virtual void releaseEndingSignals() = 0;
};

}  // namespace reriduru
