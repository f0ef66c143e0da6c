#pragma once

namespace reriduru {

// Called after every single step of the run (a console operation, a pause, a beep, a file
// operation, a decision). The driver's implementation acts there on a recorded press of the
// abort key by leaving the current phase for the closing sequence.
class StepBoundary {
  public:
    virtual ~StepBoundary() = default;
    virtual void stepDone() = 0;
};

// For code and tests that run outside a maintenance run.
class NoStepBoundary final : public StepBoundary {
  public:
    void stepDone() override {}
};

}  // namespace reriduru
