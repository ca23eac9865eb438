// SPDX-License-Identifier: MIT
// The world's view of a big world drawn once a generation (ViewRepaint/WxH/ZOOM, on one thread, and
// ViewRepaint/WxH/ZOOM/bands:T on T bands of display rows), against the least any drawing of it costs:
// its current planes read once by one thread (ReadFloor/WxH). Each iteration draws the other of two
// worlds, so no drawing finds the last one's cells in the cache, as a running world's would not be.
#include "ByteWorld.h"
#include "SweepThreads.h"
#include "UsableCores.h"
#include "ViewDrawing.h"
#include "WorldView.h"

#include <benchmark/benchmark.h>

#include <QImage>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Two worlds of random cells of `size`: one generation's and the next's, as far as a drawing can tell.
struct TwoWorlds {
    std::array<std::unique_ptr<ByteWorld>, 2> worlds;
    explicit TwoWorlds(WorldSize size) {
        std::vector<std::uint8_t> rgb(3 * static_cast<std::size_t>(CellsOf(size)));
        std::mt19937 rng(3);
        for (auto& world : worlds) {
            for (std::uint8_t& v : rgb)
                v = static_cast<std::uint8_t>(rng());
            world = std::make_unique<ByteWorld>(size);
            world->Load(size, rgb, false);
        }
    }
};

void ViewRepaint(benchmark::State& state, WorldSize size, int zoom, int bands) {
    const TwoWorlds two(size);
    WorldView view(size);
    view.SetZoom(zoom, view.Centre());
    std::unique_ptr<SweepThreads> threads = bands > 1 ? std::make_unique<SweepThreads>(bands) : nullptr;
    ViewImage image; // as the window keeps it: the black around the world written once
    int k = 0;
    for (auto _ : state) {
        DrawView(view, *two.worlds[k], image, threads.get());
        benchmark::DoNotOptimize(image.Image().constBits());
        k ^= 1;
    }
    state.counters["cells_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(CellsOf(size)),
                           benchmark::Counter::kIsRate);
}

// Every byte of the three current planes, read in order: no drawing of the whole world does less.
std::uint8_t ReadPlanes(const ByteWorld& world) {
    const WorldSize size = world.Size();
    std::uint8_t seen = 0;
    for (int c = 0; c < 3; ++c)
        for (int x = 0; x < size.Width; ++x) {
            const std::uint8_t* column = world.Column(c, x);
            for (int y = 0; y < size.Height; ++y)
                seen |= column[y];
        }
    return seen;
}

void ReadFloor(benchmark::State& state, WorldSize size) {
    const TwoWorlds two(size);
    int k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ReadPlanes(*two.worlds[k]));
        k ^= 1;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 3 * CellsOf(size));
    state.counters["cells_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(CellsOf(size)),
                           benchmark::Counter::kIsRate);
}

const bool registered = [] {
    struct Case {
        WorldSize size;
        int zoom;
    };
    std::vector<int> bands = {2, 4, 8};
    const int cores = UsableCores();
    if (cores > 8)
        bands.push_back(cores);
    for (const Case c : {Case{{4096, 4096}, -3}, Case{{1920, 1080}, -2}, Case{{1920, 1080}, 0}}) {
        const std::string name = "ViewRepaint/" + std::to_string(c.size.Width) + "x" +
                                 std::to_string(c.size.Height) + "/" + ZoomText(c.zoom);
        benchmark::RegisterBenchmark(name.c_str(),
                                     [c](benchmark::State& s) { ViewRepaint(s, c.size, c.zoom, 1); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        for (const int t : bands)
            benchmark::RegisterBenchmark((name + "/bands:" + std::to_string(t)).c_str(),
                                         [c, t](benchmark::State& s) { ViewRepaint(s, c.size, c.zoom, t); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
    }
    for (const WorldSize size : {WorldSize{4096, 4096}, WorldSize{1920, 1080}})
        benchmark::RegisterBenchmark(
            ("ReadFloor/" + std::to_string(size.Width) + "x" + std::to_string(size.Height)).c_str(),
            [size](benchmark::State& s) { ReadFloor(s, size); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    return true;
}();

} // namespace
