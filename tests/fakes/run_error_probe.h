#pragma once

#include <functional>
#include <string>

#include "run/run_error.h"
#include "run/step_boundary.h"

namespace reriduru {

// The message of the RunError that `action` raises; empty when it raises none.
inline std::string failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const RunError& error) {
        return error.message;
    }
    return {};
}

// A step boundary that counts the steps it is told of.
class CountingBoundary final : public StepBoundary {
  public:
    void stepDone() override { ++steps; }
    int steps = 0;
};

}  // namespace reriduru
