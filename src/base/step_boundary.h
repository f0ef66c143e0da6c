#pragma once

namespace reriduru {

// Called after every single step of the run (a console operation, a pause, a beep, a file
// operation, a decision). The driver's implementation acts there on a recorded press of the
// abort key by leaving the current phase for the closing sequence.
class StepBoundary {
  public:
    virtual ~StepBoundary() = default;
    virtual void stepDone() = 0;
    // Called right before each step that asks the file system anything: reading ones (a listing,
    // an opening, a read, a status, a close) as well as those that change a file. The driver's
    // implementation sends on what the run has shown, so that a message is on the screen before
    // the step it announces, and what the run shows of a step it has made (a dot after a line
    // written) goes out before the next one.
    virtual void beforeFileStep() {}
};

// For code and tests that run outside a maintenance run.
class NoStepBoundary final : public StepBoundary {
  public:
    void stepDone() override {}
};

}  // namespace reriduru
