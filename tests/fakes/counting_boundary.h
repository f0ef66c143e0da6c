#pragma once

#include "base/step_boundary.h"

namespace reriduru {

// A step boundary that counts the steps it is told of.
class CountingBoundary final : public StepBoundary {
  public:
    void stepDone() override { ++steps; }
    int steps = 0;
};

}  // namespace reriduru
