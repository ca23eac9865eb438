// SPDX-License-Identifier: MIT
// The byte world at the runner's sizes on several threads (BigStep/WxH/T, the rule as the argument),
// against the least a generation can cost on T threads as its planes are laid out (CopyFloor/WxH/T: 3
// bytes a cell read, 3 written, no arithmetic). Both count cells a second, to set beside Step/0's at
// 200 x 200. BigStepBlocked/WxH/T/K: StepMany's K generations a pass over the planes, each counted.
// ReadOut/WxH/T: the cells read out as rows, as every frame and picture of a run takes them.
#include "ByteWorld.h"
#include "SweepThreads.h"
#include "UsableCores.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// A world from random cells as a reset leaves it, under `rule`, so that it evolves from the first step.
void RandomStart(ByteWorld& world, WorldSize size, int rule) {
    std::vector<std::uint8_t> rgb(3 * static_cast<std::size_t>(CellsOf(size)));
    std::mt19937 rng(7);
    for (std::uint8_t& v : rgb)
        v = static_cast<std::uint8_t>(rng());
    world.Load(size, rgb, true);
    world.SetRule(rule, 180, 185, 190);
}

void BigStep(benchmark::State& state, WorldSize size, int threads) {
    ByteWorld world(size);
    RandomStart(world, size, static_cast<int>(state.range(0)));
    world.SetThreads(threads);
    for (auto _ : state)
        benchmark::DoNotOptimize(world.Step());
    state.counters["threads"] = world.StepThreads();
    state.counters["cells_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(CellsOf(size)),
                           benchmark::Counter::kIsRate);
}

// StepMany's passes of K generations, each counting K generations' cells.
void BigStepBlocked(benchmark::State& state, WorldSize size, int threads, int generations) {
    ByteWorld world(size);
    RandomStart(world, size, static_cast<int>(state.range(0)));
    world.SetThreads(threads);
    for (auto _ : state)
        benchmark::DoNotOptimize(world.StepMany(generations));
    state.counters["threads"] = world.StepThreads();
    state.counters["cells_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()) * generations *
                                                           static_cast<double>(CellsOf(size)),
                                                       benchmark::Counter::kIsRate);
}

void ReadOut(benchmark::State& state, WorldSize size, int threads) {
    ByteWorld world(size);
    RandomStart(world, size, 0);
    world.SetThreads(threads);
    std::vector<std::uint8_t> rgb(3 * static_cast<std::size_t>(CellsOf(size)));
    for (auto _ : state) {
        world.ReadOut(rgb);
        benchmark::ClobberMemory();
    }
    state.counters["cells_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(CellsOf(size)),
                           benchmark::Counter::kIsRate);
}

// The bytes of three planes copied in T bands at once.
struct CopyJob {
    const std::uint8_t* from;
    std::uint8_t* to;
    std::size_t bytes;
    int bands;
    static void Run(void* context, int band) {
        const CopyJob& job = *static_cast<const CopyJob*>(context);
        const std::size_t first =
            job.bytes * static_cast<std::size_t>(band) / static_cast<std::size_t>(job.bands);
        const std::size_t end =
            job.bytes * static_cast<std::size_t>(band + 1) / static_cast<std::size_t>(job.bands);
        std::memcpy(job.to + first, job.from + first, end - first);
    }
};

void CopyFloor(benchmark::State& state, WorldSize size, int threads) {
    const std::size_t bytes = 3 * static_cast<std::size_t>(CellsOf(size));
    std::vector<std::uint8_t> from(bytes, 1), to(bytes, 2);
    SweepThreads pool(threads);
    CopyJob job{from.data(), to.data(), bytes, threads};
    for (auto _ : state) {
        pool.Run(&CopyJob::Run, &job);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2 *
                            static_cast<std::int64_t>(bytes));
    state.counters["cells_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(CellsOf(size)),
                           benchmark::Counter::kIsRate);
}

const bool registered = [] {
    std::vector<int> threads = {1, 2, 4, 8};
    const int cores = UsableCores();
    if (cores != 1 && cores != 2 && cores != 4 && cores != 8)
        threads.push_back(cores);
    for (const WorldSize size : {WorldSize{1920, 1080}, WorldSize{4096, 4096}}) {
        const std::string name = std::to_string(size.Width) + "x" + std::to_string(size.Height);
        for (const int t : threads) {
            benchmark::RegisterBenchmark(("BigStep/" + name + "/" + std::to_string(t)).c_str(),
                                         [size, t](benchmark::State& s) { BigStep(s, size, t); })
                ->DenseRange(0, BuiltInRuleCount - 1)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            for (const int k : {2, 4})
                benchmark::RegisterBenchmark(
                    ("BigStepBlocked/" + name + "/" + std::to_string(t) + "/" + std::to_string(k)).c_str(),
                    [size, t, k](benchmark::State& s) { BigStepBlocked(s, size, t, k); })
                    ->DenseRange(0, BuiltInRuleCount - 1)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
            benchmark::RegisterBenchmark(("ReadOut/" + name + "/" + std::to_string(t)).c_str(),
                                         [size, t](benchmark::State& s) { ReadOut(s, size, t); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark(("CopyFloor/" + name + "/" + std::to_string(t)).c_str(),
                                         [size, t](benchmark::State& s) { CopyFloor(s, size, t); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
    return true;
}();

} // namespace
