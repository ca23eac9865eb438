// SPDX-License-Identifier: MIT
#include "SplitStep.h"

#include <chrono>

namespace {

constexpr int Middle = GridSize / 2; // the helper steps columns Middle..199
static_assert(Middle % 2 == 0);

// The right half's lanes continue the left half's: each lane folds h * HashMultiplier + c once per
// column, so it is the left half's lane times HashMultiplier to the right half's columns, plus the right
// half's own lane.
constexpr std::uint32_t RightHalfFactor = [] {
    std::uint32_t f = 1;
    for (int i = 0; i < GridSize - Middle; ++i)
        f *= HashMultiplier;
    return f;
}();
static_assert((Middle * GridSize) % HashLanes == 0, "the right half starts at lane 0");

WorldMeasure Join(const PartMeasure& left, const PartMeasure& right, MeasureParts parts) {
    WorldMeasure m;
    m.SumRed = left.Figures.SumRed + right.Figures.SumRed;
    m.SumGreen = left.Figures.SumGreen + right.Figures.SumGreen;
    m.SumBlue = left.Figures.SumBlue + right.Figures.SumBlue;
    m.ChangedCells = left.Figures.ChangedCells + right.Figures.ChangedCells;
    if (parts == MeasureParts::Statistics)
        return m;
    std::uint32_t lanes[HashLanes];
    for (int l = 0; l < HashLanes; ++l)
        lanes[l] = left.Lanes[l] * RightHalfFactor + right.Lanes[l];
    m.Hash = FinishHash(lanes);
    return m;
}

// How long a thread spins before it sleeps: enough to catch the next step of a run (a step takes tens
// of microseconds), short enough to give the core back soon when the run stops or the other half is
// late. Measured by the clock: a pause takes from a few to 140 cycles, depending on the processor.
constexpr auto SpinTime = std::chrono::microseconds(50);
constexpr int PausesPerClockRead = 32; // at most about 2 µs between reads

// Waits for `value` to differ from `old`: spinning first, since a step's other half is usually a few
// microseconds away, then asleep.
void AwaitChange(const std::atomic<std::uint32_t>& value, std::uint32_t old) {
    const auto until = std::chrono::steady_clock::now() + SpinTime;
    do {
        for (int i = 0; i < PausesPerClockRead; ++i) {
            if (value.load(std::memory_order_acquire) != old)
                return;
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
    } while (std::chrono::steady_clock::now() < until);
    while (value.load(std::memory_order_acquire) == old)
        value.wait(old, std::memory_order_acquire);
}

void AwaitValue(const std::atomic<std::uint32_t>& value, std::uint32_t wanted) {
    for (std::uint32_t now = value.load(std::memory_order_acquire); now != wanted;
         now = value.load(std::memory_order_acquire))
        AwaitChange(value, now);
}

} // namespace

SplitStepper::SplitStepper() {
    if (std::thread::hardware_concurrency() >= 2)
        helper_ = std::thread([this] { Serve(); });
}

SplitStepper::~SplitStepper() {
    if (!helper_.joinable())
        return;
    quit_.store(true, std::memory_order_relaxed); // published by the request below
    asked_.fetch_add(1, std::memory_order_release);
    asked_.notify_one();
    helper_.join();
}

SplitStepper::Paths SplitStepper::Taken() const {
    return {byHelper_.load(std::memory_order_relaxed), byStepper_.load(std::memory_order_relaxed)};
}

WorldMeasure SplitStepper::Step(TWorld& w, MeasureParts parts) {
    if (!helper_.joinable() || !HasBuiltInRule(w))
        return StepAndMeasure(w, parts);
    // Each half reads its neighbour columns as they were before either half wrote one.
    CopyColumn(w, GridSize - 1, leftEdges_.Left);
    CopyColumn(w, Middle, leftEdges_.Right);
    CopyColumn(w, Middle - 1, job_.edges.Left);
    CopyColumn(w, 0, job_.edges.Right);
    job_.world = &w;
    job_.parts = parts;
    // Only this thread raises asked_ while the stepper lives.
    const std::uint32_t request = asked_.load(std::memory_order_relaxed) + 1;
    // Steered to this thread: claimed before the helper can see the request.
    bool mine = steer_ == Taker::Stepper && Claim(request);
    asked_.fetch_add(1, std::memory_order_release);
    asked_.notify_one();
    const PartMeasure left = StepColumns(w, parts, 0, Middle, leftEdges_);
    // A helper that has not started yet (asleep, or its core busy with another program) leaves the
    // right half to this thread rather than keep it waiting.
    if (!mine && steer_ == Taker::Either)
        mine = Claim(request);
    if (mine) {
        byStepper_.fetch_add(1, std::memory_order_relaxed);
        return Join(left, StepColumns(w, parts, Middle, GridSize, job_.edges), parts);
    }
    AwaitValue(done_, request);
    return Join(left, right_, parts);
}

bool SplitStepper::Claim(std::uint32_t request) {
    std::uint32_t previous = request - 1;
    return claimed_.compare_exchange_strong(previous, request, std::memory_order_acq_rel);
}

void SplitStepper::Serve() {
    std::uint32_t seen = 0;
    for (;;) {
        AwaitChange(asked_, seen);
        seen = asked_.load(std::memory_order_acquire);
        if (quit_.load(std::memory_order_relaxed))
            return;
        if (!Claim(seen))
            continue; // the stepping thread took it
        byHelper_.fetch_add(1, std::memory_order_relaxed);
        right_ = StepColumns(*job_.world, job_.parts, Middle, GridSize, job_.edges);
        done_.store(seen, std::memory_order_release);
        done_.notify_one();
    }
}
