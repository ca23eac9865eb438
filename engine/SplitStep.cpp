#include "SplitStep.h"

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

// Waits for `value` to differ from `old`: spinning first, since a step's other half is usually a few
// microseconds away, then asleep.
void AwaitChange(const std::atomic<std::uint32_t>& value, std::uint32_t old, int spins) {
    for (int i = 0; i < spins; ++i) {
        if (value.load(std::memory_order_acquire) != old)
            return;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    while (value.load(std::memory_order_acquire) == old)
        value.wait(old, std::memory_order_acquire);
}

void AwaitValue(const std::atomic<std::uint32_t>& value, std::uint32_t wanted, int spins) {
    for (std::uint32_t now = value.load(std::memory_order_acquire); now != wanted;
         now = value.load(std::memory_order_acquire))
        AwaitChange(value, now, spins);
}

} // namespace

SplitStepper::SplitStepper() {
    if (std::thread::hardware_concurrency() >= 2)
        helper_ = std::thread([this] { Serve(); });
}

SplitStepper::~SplitStepper() {
    if (!helper_.joinable())
        return;
    quit_ = true;
    asked_.fetch_add(1, std::memory_order_release);
    asked_.notify_one();
    helper_.join();
}

WorldMeasure SplitStepper::Step(TWorld& w, MeasureParts parts) {
    if (!helper_.joinable() || !HasRule(w))
        return StepAndMeasure(w, parts);
    // Each half reads its neighbour columns as they were before either half wrote one.
    CopyColumn(w, GridSize - 1, leftEdges_.Left);
    CopyColumn(w, Middle, leftEdges_.Right);
    CopyColumn(w, Middle - 1, rightEdges_.Left);
    CopyColumn(w, 0, rightEdges_.Right);
    world_ = &w;
    parts_ = parts;
    const std::uint32_t request = asked_.fetch_add(1, std::memory_order_release) + 1;
    asked_.notify_one();
    const PartMeasure left = StepColumns(w, parts, 0, Middle, leftEdges_);
    // A helper that has not started yet (asleep, or its core busy with another program) leaves the
    // right half to this thread rather than keep it waiting.
    if (Claim(request))
        return Join(left, StepColumns(w, parts, Middle, GridSize, rightEdges_), parts);
    AwaitValue(done_, request, 1 << 16);
    return Join(left, right_, parts);
}

bool SplitStepper::Claim(std::uint32_t request) {
    std::uint32_t previous = request - 1;
    return claimed_.compare_exchange_strong(previous, request, std::memory_order_acq_rel);
}

void SplitStepper::Serve() {
    std::uint32_t seen = 0;
    for (;;) {
        // About 50 microseconds of spinning: enough to catch the next step of a run.
        AwaitChange(asked_, seen, 1 << 12);
        seen = asked_.load(std::memory_order_acquire);
        if (quit_)
            return;
        if (!Claim(seen))
            continue; // the stepping thread took it
        right_ = StepColumns(*world_, parts_, Middle, GridSize, rightEdges_);
        done_.store(seen, std::memory_order_release);
        done_.notify_one();
    }
}
