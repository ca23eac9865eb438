// The generation pass, the per-cell walk it replaces, and the commit.
#include "Generation.h"
#include "Neighbours.h"
#include "ReferenceGeneration.h"
#include "WorldFixtures.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

std::unique_ptr<TWorld> PictureWorld(int rule) {
    auto w = std::make_unique<TWorld>();
    FillPictureLike(*w, 1);
    w->Rule = rule;
    w->NextRed = w->CurrentRed;
    w->NextGreen = w->CurrentGreen;
    w->NextBlue = w->CurrentBlue;
    return w;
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

BENCHMARK(Generation)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(PerCellGeneration)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(Commit)->Unit(benchmark::kMicrosecond);
