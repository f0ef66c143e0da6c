#pragma once

namespace reriduru {

// Called after every single step of the run (a console operation, a pause, a beep, a file
// operation, a decision). The driver's implementation acts there on a recorded press of the
// abort key by leaving the current phase for the closing sequence.
class StepBoundary {
  public:
    virtual ~StepBoundary() = default;
    virtual void stepDone() = 0;
    // Called right before each step that changes a file: one that creates, writes, syncs,
    // renames or deletes a file, or syncs the directory. The driver's implementation sends on
    // what the run has shown, so that a message is on the screen before the step it announces.
    virtual void beforeFileChange() {}
};

// For code and tests that run outside a maintenance run.
class NoStepBoundary final : public StepBoundary {
  public:
    void stepDone() override {}
};

}  // namespace reriduru
