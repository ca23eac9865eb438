// SPDX-License-Identifier: MIT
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

    // For tests: which thread takes the right half of the steps from now on. Either: the first to
    // claim it (the helper when it is awake, else the stepping thread once its left half is done).
    enum class Taker { Either, Helper, Stepper };
    void SteerForTest(Taker taker) { steer_ = taker; }
    // For tests: how many right halves each thread has taken, counted by the thread itself before the
    // step returns. Both stay 0 without a helper, or for worlds without a rule (no split).
    struct Paths {
        std::uint64_t Helper = 0, Stepper = 0;
    };
    Paths Taken() const;
    bool HasHelper() const { return helper_.joinable(); }

private:
    void Serve();
    // Whether this thread is the one to step request's right half: the first to ask.
    bool Claim(std::uint32_t request);

    // Requests, counted: asked_ is the last request, claimed_ the last whose right half a thread took,
    // done_ the last the helper finished.
    std::atomic<std::uint32_t> asked_{0}, claimed_{0}, done_{0};
    std::atomic<bool> quit_{false};
    // The last request's job. The stepping thread writes it before it raises asked_ (release); the helper
    // reads it only after seeing that request (acquire) and winning its claim; the stepping thread writes
    // the next job only once the request is done, by itself or by the helper as done_ shows (acquire).
    // So no two threads touch it at once.
    struct Job {
        TWorld* world = nullptr;
        MeasureParts parts = MeasureParts::All;
        ColumnEdges edges; // the right half's neighbour columns
    } job_;
    // The helper's figures for the request it claimed: written before it raises done_ (release), read
    // by the stepping thread after it sees done_ (acquire).
    PartMeasure right_;
    // The stepping thread's alone.
    ColumnEdges leftEdges_;
    Taker steer_ = Taker::Either;
    // Written by each thread for itself, read by tests: relaxed counts.
    std::atomic<std::uint64_t> byHelper_{0}, byStepper_{0};
    std::thread helper_;
};
