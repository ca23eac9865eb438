// SPDX-License-Identifier: MIT
// A byte world's timeline at the sizes the window will show (TimelineStep/WxH: Step with the history,
// the cycle detection and the statistics) against the same world's ByteWorld::Step alone
// (TimelineStep/WxH/StepAlone) and with the measure the statistics take (TimelineStep/WxH/StepAndMeasure),
// all in generations a second.
#include "ByteWorld.h"
#include "Timeline.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

// Random cells as a reset leaves them, under rule 0: the world keeps changing.
void Busy(ByteWorld& world, WorldSize size) {
    std::vector<std::uint8_t> rgb(3 * static_cast<std::size_t>(CellsOf(size)));
    std::mt19937 rng(11);
    for (std::uint8_t& v : rgb)
        v = static_cast<std::uint8_t>(rng());
    world.Load(size, rgb, true);
    world.SetRule(0, 180, 185, 190);
}

void Rate(benchmark::State& state) {
    state.counters["generations_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void TimelineStep(benchmark::State& state, WorldSize size) {
    ByteWorld world(size);
    Busy(world, size);
    SizedTimeline timeline;
    timeline.Start(world, true);
    for (auto _ : state)
        benchmark::DoNotOptimize(timeline.Step(world).Hash);
    Rate(state);
    state.counters["history_MB"] = static_cast<double>(timeline.Bytes()) / (1 << 20);
}

void StepAlone(benchmark::State& state, WorldSize size) {
    ByteWorld world(size);
    Busy(world, size);
    for (auto _ : state)
        benchmark::DoNotOptimize(world.Step());
    Rate(state);
}

void StepAndMeasure(benchmark::State& state, WorldSize size) {
    ByteWorld world(size);
    Busy(world, size);
    for (auto _ : state)
        benchmark::DoNotOptimize(world.StepAndMeasure().Hash); // as the timeline steps it
    Rate(state);
}

} // namespace

BENCHMARK_CAPTURE(TimelineStep, 1920x1080, WorldSize{1920, 1080})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StepAlone, 1920x1080, WorldSize{1920, 1080})
    ->Name("TimelineStep/1920x1080/StepAlone")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(TimelineStep, 4096x4096, WorldSize{4096, 4096})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StepAlone, 4096x4096, WorldSize{4096, 4096})
    ->Name("TimelineStep/4096x4096/StepAlone")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StepAndMeasure, 1920x1080, WorldSize{1920, 1080})
    ->Name("TimelineStep/1920x1080/StepAndMeasure")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StepAndMeasure, 4096x4096, WorldSize{4096, 4096})
    ->Name("TimelineStep/4096x4096/StepAndMeasure")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
