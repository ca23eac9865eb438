// SPDX-License-Identifier: MIT
// The generation pass, the per-cell walk it replaces, and the commit; a run's real cost (Step), and
// the least a generation can cost as the planes are laid out (TrafficFloor) to measure it against.
#include "Bitmap.h"
#include "Generation.h"
#include "Neighbours.h"
#include "ReferenceGeneration.h"
#include "SourcePicture.h"
#include "WorldFixtures.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace {

std::unique_ptr<TWorld> PictureWorld(int rule) {
    auto w = std::make_unique<TWorld>();
    FillPictureLike(*w, 1);
    w->Rule = RuleChoice::BuiltIn(rule);
    w->NextRed = w->CurrentRed;
    w->NextGreen = w->CurrentGreen;
    w->NextBlue = w->CurrentBlue;
    return w;
}

// The world as a reset leaves it after opening the sample picture: next planes cleared.
std::unique_ptr<TWorld> SampleWorld(int rule) {
    TBitmap picture;
    picture.LoadFromFile(CHROMATA_SOURCE_DIR "/samples/colour-wheel.bmp");
    auto w = std::make_unique<TWorld>();
    LoadWorldFromBitmap(picture, *w);
    ClearNextPlanes(*w);
    w->Rule = RuleChoice::BuiltIn(rule);
    return w;
}

// Reads both planes and writes `to`: a pass's traffic over one channel, vectorised as widely as the
// generation pass is.
#if defined(__x86_64__) && !defined(CHROMATA_NO_DISPATCH)
__attribute__((target_clones("avx2", "default")))
#endif
[[gnu::noinline]] void
OrInto(std::int32_t* __restrict to, const std::int32_t* __restrict from) {
    for (int i = 0; i < CellCount; ++i)
        to[i] |= from[i];
}

// The bytes a generation moves, with no arithmetic: the pass reads the current and next planes and
// writes the next ones, then the commit copies the next planes into the current ones.
void MoveGenerationBytes(TWorld& w) {
    Plane* const current[] = {&w.CurrentRed, &w.CurrentGreen, &w.CurrentBlue};
    Plane* const next[] = {&w.NextRed, &w.NextGreen, &w.NextBlue};
    for (int c = 0; c < 3; ++c) {
        const std::int32_t* from = current[c]->data();
        std::int32_t* to = next[c]->data();
        benchmark::DoNotOptimize(from);
        benchmark::DoNotOptimize(to);
        OrInto(to, from);
    }
    benchmark::ClobberMemory();
    w.CurrentRed = w.NextRed;
    w.CurrentGreen = w.NextGreen;
    w.CurrentBlue = w.NextBlue;
    benchmark::ClobberMemory();
}

void TrafficFloor(benchmark::State& state) {
    auto w = PictureWorld(0);
    for (auto _ : state)
        MoveGenerationBytes(*w);
    state.SetBytesProcessed(state.iterations() * 15 * static_cast<std::int64_t>(sizeof(Plane)));
}

// One generation of a run that shows nothing between compute and commit (Run Fast, the runner, Step
// Back's recomputing): the step, on a world that keeps evolving from the sample picture. An iteration
// is a block of steps after a block of TrafficFloor's moves on a world of its own; `per_floor` is the
// median over iterations of the two blocks' ratio, so a busy moment of the machine stretches both.
void Step(benchmark::State& state) {
    constexpr int block = 16;
    auto w = SampleWorld(static_cast<int>(state.range(0)));
    auto floorWorld = PictureWorld(0);
    using Clock = std::chrono::steady_clock;
    std::vector<double> ratios;
    for (auto _ : state) {
        state.PauseTiming();
        const auto t0 = Clock::now();
        for (int i = 0; i < block; ++i)
            MoveGenerationBytes(*floorWorld);
        const auto t1 = Clock::now();
        state.ResumeTiming();
        for (int i = 0; i < block; ++i) {
            StepGeneration(*w);
            benchmark::ClobberMemory();
        }
        const auto t2 = Clock::now();
        ratios.push_back(std::chrono::duration<double>(t2 - t1).count() /
                         std::chrono::duration<double>(t1 - t0).count());
    }
    std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
    state.counters["per_floor"] = ratios[ratios.size() / 2];
    state.SetItemsProcessed(state.iterations() * block * CellCount);
}

void Generation(benchmark::State& state) {
    auto w = PictureWorld(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        ComputeNextGeneration(*w);
        benchmark::DoNotOptimize(w->NextRed.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * CellCount);
}

void PerCellGeneration(benchmark::State& state) {
    auto w = PictureWorld(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        ReferenceComputeNextGeneration(*w);
        benchmark::DoNotOptimize(w->NextRed.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * CellCount);
}

void Commit(benchmark::State& state) {
    auto w = PictureWorld(0);
    for (auto _ : state) {
        CommitGeneration(*w);
        benchmark::DoNotOptimize(w->CurrentRed.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 3 * static_cast<std::int64_t>(sizeof(Plane)));
}

} // namespace

BENCHMARK(TrafficFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(Step)->DenseRange(0, BuiltInRuleCount - 1)->Unit(benchmark::kMicrosecond);
BENCHMARK(Generation)->DenseRange(0, BuiltInRuleCount - 1)->Unit(benchmark::kMicrosecond);
BENCHMARK(PerCellGeneration)->DenseRange(0, BuiltInRuleCount - 1)->Unit(benchmark::kMicrosecond);
BENCHMARK(Commit)->Unit(benchmark::kMicrosecond);
