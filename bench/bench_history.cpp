// SPDX-License-Identifier: MIT
// Step Back, cycle detection and statistics. Each cost is measured against a bare generation
// (StepGeneration: compute and commit, rule 0, on an evolving picture-like world) run in the same
// function, alternating in short blocks and timed in the thread's CPU time, so the ratio holds even when
// the machine is busy.
#include "CycleDetector.h"
#include "Generation.h"
#include "History.h"
#include "Measure.h"
#include "Statistics.h"
#include "Timeline.h"
#include "WorldFixtures.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <vector>

namespace {

// The thread's CPU time: other programs on the machine stretch the wall clock, not this.
struct Clock {
    using duration = std::chrono::nanoseconds;
    using time_point = std::chrono::time_point<Clock, duration>;
    static time_point now() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return time_point(duration(static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec));
    }
};

std::unique_ptr<TWorld> EvolvingWorld() {
    auto w = std::make_unique<TWorld>();
    FillPictureLike(*w, 1);
    w->Rule =
        RuleChoice::BuiltIn(0); // default divisors: the world brightens and keeps changing for a long time
    return w;
}

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// One Step Back at each depth of a walk back over the last 10,000 generations of a 10,495-generation
// run (its end 255 generations past a checkpoint: the worst first step). Iteration time is the Step
// Back's; max_ms is the slowest seen, first_ms the first step after the run.
void StepBack(benchmark::State& state) {
    constexpr std::int64_t runLength = 40 * History::RunSpacing + History::RunSpacing - 1;
    constexpr std::int64_t depthLimit = 10'000;
    auto w = EvolvingWorld();
    History history;
    auto run = [&] {
        FillPictureLike(*w, 1);
        history.Start(*w);
        for (std::int64_t g = 0; g < runLength; ++g) {
            StepGeneration(*w);
            history.Record(*w);
        }
    };
    run();
    double slowest = 0, first = 0;
    bool atFirst = true;
    for (auto _ : state) {
        if (runLength - history.Generation() >= depthLimit) {
            run();
            atFirst = true;
        }
        const auto t0 = Clock::now();
        history.StepBack(*w);
        const double s = Seconds(Clock::now() - t0);
        state.SetIterationTime(s);
        slowest = std::max(slowest, s);
        if (atFirst)
            first = std::max(first, s);
        atFirst = false;
    }
    state.counters["max_ms"] = slowest * 1e3;
    state.counters["first_ms"] = first * 1e3;
    state.counters["bytes"] = static_cast<double>(history.Bytes());
}

// Measure: the step's sums, changed count and hash alone; Statistics: the sums and changed count and
// the series' row; Detection: the hash and the detector's lookup; Timeline: all of it and the history.
enum class Extra { Measure, Statistics, Detection, Timeline };

// The cost of an extra against the bare generation: overhead_percent = 100 * (with / bare - 1), the
// median over iterations of the ratio of two blocks run one after the other (so a busy moment of the
// machine stretches both), and mean_percent from the totals. An iteration is a block of 32
// generations with the extra (its time is the iteration's). Both blocks step the same world, so that
// where its planes fall in the caches weighs on both alike; the timeline's history then skips the bare
// blocks, which changes none of its costs.
void Overhead(benchmark::State& state) {
    const auto extra = static_cast<Extra>(state.range(0));
    auto world = EvolvingWorld();
    TWorld* const bare = world.get();
    TWorld* const with = world.get();
    StatisticsSeries series;
    series.Start(MeasureWorld(*with));
    // The bench's detector confirms against nothing: an evolving world gives no real match, and a
    // false one is as rare as a 64-bit collision.
    CycleDetector detector([](std::int64_t, std::int64_t) { return false; });
    Timeline timeline;
    timeline.Start(*with);
    constexpr int block = 32;
    Clock::duration bareTime{}, withTime{};
    std::int64_t generation = 0;
    std::vector<double> ratios;
    double bareBest = 1e9, withBest = 1e9;
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (int i = 0; i < block; ++i)
            StepGeneration(*bare);
        auto t1 = Clock::now();
        for (int i = 0; i < block; ++i) {
            ++generation;
            switch (extra) {
            case Extra::Measure:
                benchmark::DoNotOptimize(StepAndMeasure(*with));
                break;
            case Extra::Statistics:
                series.Add(generation, StepAndMeasure(*with, MeasureParts::Statistics));
                break;
            case Extra::Detection: {
                const WorldMeasure m = StepAndMeasure(*with, MeasureParts::Hash);
                detector.Observe(generation, m.Hash, false, SettingsOf(*with));
                break;
            }
            case Extra::Timeline:
                timeline.Step(*with);
                break;
            }
        }
        auto t2 = Clock::now();
        bareTime += t1 - t0;
        withTime += t2 - t1;
        ratios.push_back(Seconds(t2 - t1) / Seconds(t1 - t0));
        bareBest = std::min(bareBest, Seconds(t1 - t0));
        withBest = std::min(withBest, Seconds(t2 - t1));
        state.SetIterationTime(Seconds(t2 - t1));
    }
    state.counters["bare_us"] = Seconds(bareTime) * 1e6 / (static_cast<double>(state.iterations()) * block);
    state.counters["best_percent"] = 100.0 * (withBest / bareBest - 1.0);
    state.counters["mean_percent"] = 100.0 * (Seconds(withTime) / Seconds(bareTime) - 1.0);
    std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
    state.counters["overhead_percent"] = 100.0 * (ratios[ratios.size() / 2] - 1.0);
}

// The detector's own share: one Observe (table lookup and insert) per generation, on distinct hashes.
void CycleObserve(benchmark::State& state) {
    CycleDetector detector([](std::int64_t, std::int64_t) { return false; });
    const RuleSettings settings;
    std::int64_t g = 0;
    for (auto _ : state) {
        ++g;
        detector.Observe(g, static_cast<std::uint64_t>(g) * 0x9E3779B97F4A7C15ull, false, settings);
    }
    state.counters["bytes"] = static_cast<double>(detector.Bytes());
}

// A separate hashing pass, for comparison with the hash riding on the commit.
void HashPass(benchmark::State& state) {
    auto w = EvolvingWorld();
    for (auto _ : state)
        benchmark::DoNotOptimize(WorldHash(*w));
}

} // namespace

BENCHMARK(StepBack)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Overhead)->ArgName("extra")->DenseRange(0, 3)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(CycleObserve)->Unit(benchmark::kNanosecond);
BENCHMARK(HashPass)->Unit(benchmark::kMicrosecond);

namespace {

// The measuring commit alone (statistics, hash, both), beside Commit (bench_engine) and HashPass.
void MeasuredCommit(benchmark::State& state) {
    auto w = EvolvingWorld();
    ComputeNextGeneration(*w);
    const auto parts = static_cast<MeasureParts>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(MeasureAndCommit(*w, parts));
        benchmark::ClobberMemory();
    }
}

} // namespace

BENCHMARK(MeasuredCommit)->ArgName("parts")->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
