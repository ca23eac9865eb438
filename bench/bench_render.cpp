// SPDX-License-Identifier: MIT
// Drawing the world into the back buffer: the full redraw, the changed-cell repaint at five rates of
// change (from the compute's map of changed cells, and by comparing the planes) and its stores alone, what
// finding that map adds to the compute, and the unscaled paint of the source picture.
#include "Generation.h"
#include "WorldDrawing.h"
#include "WorldFixtures.h"

#include <benchmark/benchmark.h>

#include <QImage>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace {

void SizeBackBuffer() {
    if (!BackBuffer)
        BackBuffer = std::make_unique<TBitmap>();
    BackBuffer->SetHeight(GridSize * CellSize);
    BackBuffer->SetWidth(GridSize * CellSize);
}

// The global world as a picture, with `percent` % of its cells (scattered at random) about to change.
void PrepareWorld(int percent) {
    World = TWorld{};
    FillPictureLike(World, 1);
    World.NextRed = World.CurrentRed;
    World.NextGreen = World.CurrentGreen;
    World.NextBlue = World.CurrentBlue;
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> chance(0, 99);
    for (int i = 0; i < CellCount; ++i)
        if (chance(rng) < percent)
            World.NextGreen[i] = (World.NextGreen[i] + 1) & 255;
}

void DrawWorldBench(benchmark::State& state) {
    SizeBackBuffer();
    PrepareWorld(0);
    for (auto _ : state) {
        DrawWorld();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * CellCount);
}

// The window's repaint: from the changed cells its compute found (GenerationFindingChanges measures
// what finding them adds to the compute).
void DrawChangesBench(benchmark::State& state) {
    SizeBackBuffer();
    PrepareWorld(static_cast<int>(state.range(0)));
    static ChangedCells changes;
    FindChangedCells(World, changes);
    for (auto _ : state) {
        DrawChanges(changes);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * CellCount);
}

// The repaint with no map, finding the changes by comparing the planes.
void DrawChangesComparingBench(benchmark::State& state) {
    SizeBackBuffer();
    PrepareWorld(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        DrawChanges();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * CellCount);
}

// What the sparse repaint cannot go below: only the four 16-byte stores of each of DrawChanges/k's
// changed cells into the same back buffer, in the repaint's band order, from a list made beforehand
// (no planes read, no bits walked). DrawChanges/10 against RepaintStores/10, in one run, is what the
// rest of the repaint costs; RepaintStores/10 against DrawChanges/100 is the lowest ratio there is.
void RepaintStoresBench(benchmark::State& state) {
    SizeBackBuffer();
    PrepareWorld(static_cast<int>(state.range(0)));
    std::vector<int> cells; // plane indices, in band order
    for (int band = 0; band < GridSize; band += 4)
        for (int top = 0; top < GridSize; top += 64)
            for (int x = band; x < band + 4; ++x)
                for (int y = top; y < std::min(GridSize, top + 64); ++y)
                    if (World.NextGreen[PlaneIndex(x, y)] != World.CurrentGreen[PlaneIndex(x, y)])
                        cells.push_back(PlaneIndex(x, y));
    std::uint8_t* const image = BackBuffer->ScanLine(0);
    const qsizetype stride = BackBuffer->Image().bytesPerLine();
    for (auto _ : state) {
        for (const int i : cells) {
            const int x = i / GridSize, y = i % GridSize;
            const std::uint32_t pixel = 0xFF000000u | static_cast<std::uint32_t>(i);
            for (int j = 0; j < CellSize; ++j)
                std::fill_n(reinterpret_cast<std::uint32_t*>(image + (y * CellSize + j) * stride) +
                                x * CellSize,
                            CellSize, pixel);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * CellCount);
}

// The compute the window's step runs, under rule `range(0)`, without and with finding the changed
// cells: their ratio, in one run, is what the map costs the sweep.
template <bool Find> void GenerationBench(benchmark::State& state) {
    auto w = std::make_unique<TWorld>();
    FillPictureLike(*w, 1);
    w->Rule = RuleChoice::BuiltIn(static_cast<int>(state.range(0)));
    w->NextRed = w->CurrentRed;
    w->NextGreen = w->CurrentGreen;
    w->NextBlue = w->CurrentBlue;
    static ChangedCells changes;
    for (auto _ : state) {
        if constexpr (Find)
            ComputeNextGeneration(*w, changes);
        else
            ComputeNextGeneration(*w);
        benchmark::DoNotOptimize(w->NextRed.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * CellCount);
}

void PaintSourceBitmapBench(benchmark::State& state) {
    QImage picture(200, 200, QImage::Format_RGB32);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
            picture.setPixel(x, y, qRgb(x, y, x ^ y));
    TBitmap bitmap;
    bitmap.AssignPicture(picture);
    for (auto _ : state) {
        PaintSourceBitmap(bitmap);
        benchmark::ClobberMemory();
    }
}

} // namespace

BENCHMARK(DrawWorldBench)->Name("DrawWorld")->Unit(benchmark::kMicrosecond);
BENCHMARK(DrawChangesBench)
    ->Name("DrawChanges")
    ->Arg(100)
    ->Arg(90)
    ->Arg(50)
    ->Arg(10)
    ->Arg(0)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(DrawChangesComparingBench)
    ->Name("DrawChangesComparing")
    ->Arg(100)
    ->Arg(10)
    ->Arg(0)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(RepaintStoresBench)->Name("RepaintStores")->Arg(100)->Arg(10)->Unit(benchmark::kMicrosecond);
BENCHMARK(GenerationBench<false>)
    ->Name("GenerationAlone")
    ->DenseRange(0, BuiltInRuleCount - 1)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(GenerationBench<true>)
    ->Name("GenerationFindingChanges")
    ->DenseRange(0, BuiltInRuleCount - 1)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(PaintSourceBitmapBench)->Name("PaintSourceBitmap")->Unit(benchmark::kMicrosecond);
