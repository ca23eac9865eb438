// SPDX-License-Identifier: MIT
// The survey against the bare step: its runs cost what their generations cost (the start of each run,
// the hash, the cycle detection and the measures nearly free), threads share the runs, and the early
// stop pays on a slice that settles.
#include "ByteWorld.h"
#include "Generation.h"
#include "Neighbours.h"
#include "Run.h"
#include "SurveyCommand.h"
#include "SurveyRun.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <vector>

namespace {

// Processor time of the whole process, threads included: on a shared machine the wall clock counts other
// programs' time too, and a ratio of two wall times says little.
double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}
double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

std::unique_ptr<TWorld> SampleStart() {
    TBitmap picture;
    OpenRunPicture(picture, QStringLiteral(CHROMATA_SOURCE_DIR "/samples/colour-wheel.bmp"), false);
    auto world = std::make_unique<TWorld>();
    ResetRun(*world, picture, RuleChoice::BuiltIn(0), {180, 185, 190});
    return world;
}

TSurveyDescription Slice(const char* rules, const char* red, std::int64_t n) {
    TSurveyDescription d;
    d.Generations = n;
    d.Axes = {ParseSurveyAxis(TAxis::Rule, rules), ParseSurveyAxis(TAxis::Red, red),
              DefaultSurveyAxis(TAxis::Green), DefaultSurveyAxis(TAxis::Blue)};
    return d;
}

// The generations of `d`'s runs as bare StepGeneration calls (Step/0's work), in processor seconds.
double BareSteps(const TSurveyDescription& d, const TWorld& start) {
    auto w = std::make_unique<TWorld>();
    const double t = CpuSeconds();
    for (std::int64_t run = 0; run < d.Runs(); ++run) {
        *w = start;
        ApplySettings(d.SettingsOf(run), *w);
        for (std::int64_t g = 0; g < d.Generations; ++g)
            StepGeneration(*w);
        benchmark::DoNotOptimize(w->CurrentRed[0]);
    }
    return CpuSeconds() - t;
}

// A survey of 40 open runs of rule 0 (N = 200) from the sample on range(0) threads. "ratio" is its
// generations per processor second over the bare step's, measured alongside (1: the survey costs no
// more than its steps); "speedup" is its wall-clock rate over the bare step's on one thread, which
// only a machine with range(0) idle cores shows truly.
void SurveyRuns(benchmark::State& state) {
    const int jobs = static_cast<int>(state.range(0));
    const TSurveyDescription d = Slice("0", "5:200:5", 200);
    const auto start = SampleStart();
    double survey = 0, surveyCpu = 0, bare = 0, bareWall = 0;
    std::int64_t open = 0;
    for (auto _ : state) {
        auto t = std::chrono::steady_clock::now();
        bare += BareSteps(d, *start);
        bareWall += Seconds(t);
        t = std::chrono::steady_clock::now();
        const double cpu = CpuSeconds();
        ComputeSurveyRows(d, *start, 0, d.Runs(), jobs,
                          [&](const std::string& row) { open += row.find(",open,") != std::string::npos; });
        surveyCpu += CpuSeconds() - cpu;
        survey += Seconds(t);
    }
    const double generations = static_cast<double>(state.iterations() * d.Runs() * d.Generations);
    state.counters["gen_per_s"] = generations / survey;
    state.counters["step_gen_per_s"] = generations / bare;
    state.counters["ratio"] = bare / surveyCpu;
    state.counters["speedup"] = bareWall / survey;
    state.counters["open_share"] =
        static_cast<double>(open) / static_cast<double>(state.iterations() * d.Runs());
}

// The survey's generation, the byte world's step and hash, against the bare step of the same world (the
// sample under rule 0), block by block in turns: "ratio" is the median over iterations of the bare
// block's time over the byte world's (2: a survey generation costs half a step).
void ByteStep(benchmark::State& state) {
    constexpr int block = 16;
    const auto start = SampleStart();
    auto w = std::make_unique<TWorld>(*start);
    auto bytes = std::make_unique<ByteWorld>();
    bytes->Take(*start);
    using Clock = std::chrono::steady_clock;
    std::vector<double> ratios;
    for (auto _ : state) {
        state.PauseTiming();
        const auto t0 = Clock::now();
        for (int i = 0; i < block; ++i) {
            StepGeneration(*w);
            benchmark::ClobberMemory();
        }
        const auto t1 = Clock::now();
        state.ResumeTiming();
        for (int i = 0; i < block; ++i)
            benchmark::DoNotOptimize(bytes->Step());
        const auto t2 = Clock::now();
        ratios.push_back(std::chrono::duration<double>(t1 - t0).count() /
                         std::chrono::duration<double>(t2 - t1).count());
    }
    std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
    state.counters["ratio"] = ratios[ratios.size() / 2];
    state.SetItemsProcessed(state.iterations() * block * CellCount);
}

// Rule 2 on a grey picture turns black at once: a slice of 10 runs of N = 1,000 with the early stop,
// against the same runs stepped and measured in full; "speedup" is the second time over the first.
void SurveyEarlyStop(benchmark::State& state) {
    const TSurveyDescription d = Slice("2", "1:200:20", 1000);
    auto start = std::make_unique<TWorld>();
    for (Plane* p : {&start->CurrentRed, &start->CurrentGreen, &start->CurrentBlue})
        p->fill(128);
    ClearNextPlanes(*start);
    double early = 0, full = 0; // processor seconds
    for (auto _ : state) {
        double t = CpuSeconds();
        ComputeSurveyRows(d, *start, 0, d.Runs(), 1,
                          [](const std::string& row) { benchmark::DoNotOptimize(row); });
        early += CpuSeconds() - t;
        auto w = std::make_unique<TWorld>();
        t = CpuSeconds();
        for (std::int64_t run = 0; run < d.Runs(); ++run) {
            *w = *start;
            ApplySettings(d.SettingsOf(run), *w);
            for (std::int64_t g = 0; g < d.Generations; ++g)
                benchmark::DoNotOptimize(StepAndMeasure(*w));
        }
        full += CpuSeconds() - t;
    }
    state.counters["early_s"] = early / static_cast<double>(state.iterations());
    state.counters["full_s"] = full / static_cast<double>(state.iterations());
    state.counters["speedup"] = full / early;
}

} // namespace

BENCHMARK(ByteStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(SurveyRuns)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SurveyEarlyStop)->Unit(benchmark::kMillisecond)->UseRealTime();
