// Steps the world with a second thread taking the right half of the columns: the planes and figures of
// StepAndMeasure, in about half the time where a second core is free. For runs that step generation
// after generation without showing each one (Run Fast); one stepper per thread that steps.
#pragma once

#include "Generation.h"

#include <atomic>
#include <cstdint>
#include <thread>

class SplitStepper {
public:
    // Starts the helper thread, which sleeps until a step needs it; none on a machine of one core.
    SplitStepper();
    ~SplitStepper();
    SplitStepper(const SplitStepper&) = delete;
    SplitStepper& operator=(const SplitStepper&) = delete;

    // StepAndMeasure(w, parts): the same planes afterwards and the same figures.
    WorldMeasure Step(TWorld& w, MeasureParts parts = MeasureParts::All);

private:
    void Serve();
    // Whether this thread is the one to step request's right half: the first to ask.
    bool Claim(std::uint32_t request);

    std::thread helper_;
    // Requests, counted: asked_ is the last request, claimed_ the last whose right half a thread took,
    // done_ the last the helper finished. The job's fields are written before asked_ is raised.
    std::atomic<std::uint32_t> asked_{0}, claimed_{0}, done_{0};
    bool quit_ = false;
    TWorld* world_ = nullptr;
    MeasureParts parts_ = MeasureParts::All;
    ColumnEdges leftEdges_, rightEdges_;
    PartMeasure right_;
};
