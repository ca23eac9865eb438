// SPDX-License-Identifier: MIT
// The runner against the engine alone: a long run with no output costs what its generations cost, and
// an atlas's tiles spread over threads.
#include "Atlas.h"
#include "Generation.h"
#include "Run.h"
#include "RunOptions.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

const QString Sample = QStringLiteral(CHROMATA_SOURCE_DIR "/samples/colour-wheel.bmp");

// The sample picture just opened and reset, under rule `rule` with the default divisors.
std::unique_ptr<TWorld> SampleWorld(int rule) {
    TBitmap picture;
    OpenRunPicture(picture, Sample, false);
    auto world = std::make_unique<TWorld>();
    ResetRun(*world, picture, RuleChoice::BuiltIn(rule), {180, 185, 190});
    return world;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// 10,000 generations of rule k from the sample through the runner's run, and the same generations as
// one ComputeNextGeneration and one CommitGeneration an iteration; "ratio" is the runner's rate over
// the engine's (1 = no cost of its own).
void RunnerGenerations(benchmark::State& state) {
    constexpr std::int32_t Generations = 10000;
    const auto start = SampleWorld(static_cast<int>(state.range(0)));
    auto world = std::make_unique<TWorld>();
    double engine = 0, runner = 0;
    for (auto _ : state) {
        *world = *start;
        auto t = std::chrono::steady_clock::now();
        for (std::int32_t g = 0; g < Generations; ++g) {
            ComputeNextGeneration(*world);
            CommitGeneration(*world);
        }
        engine += Seconds(t);
        benchmark::DoNotOptimize(world->CurrentRed[0]);

        *world = *start;
        t = std::chrono::steady_clock::now();
        RunGenerations(*world, Generations);
        runner += Seconds(t);
        benchmark::DoNotOptimize(world->CurrentRed[0]);
    }
    const double runs = static_cast<double>(state.iterations()) * Generations;
    state.counters["engine_gen_per_s"] = runs / engine;
    state.counters["runner_gen_per_s"] = runs / runner;
    state.counters["ratio"] = engine / runner;
}

// An atlas of 10 x 10 tiles, 1,000 generations each, on 1 thread and on 2; "speedup" is the time on 1
// over the time on 2.
void Atlas100(benchmark::State& state) {
    const TParsedCommandLine parsed =
        ParseCommandLine({"chromata-run", "-n", "1000", "--atlas", "atlas.png", "--x", "red=1:200:20", "--y",
                          "blue=5:200:20", Sample});
    const auto start = SampleWorld(0);
    double one = 0, two = 0;
    for (auto _ : state) {
        auto t = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(MakeAtlas(parsed.options, *start, 1));
        one += Seconds(t);
        t = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(MakeAtlas(parsed.options, *start, 2));
        two += Seconds(t);
    }
    state.counters["one_thread_s"] = one / static_cast<double>(state.iterations());
    state.counters["two_threads_s"] = two / static_cast<double>(state.iterations());
    state.counters["speedup"] = one / two;
}

} // namespace

BENCHMARK(RunnerGenerations)
    ->DenseRange(0, BuiltInRuleCount - 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(Atlas100)->Unit(benchmark::kSecond)->Iterations(1);
