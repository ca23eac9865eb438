// SPDX-License-Identifier: MIT
// Recording: the frames a second the video encoder takes at 800 x 800, end to end (from the first
// frame added to the file renamed into place), on frames of a world evolving under rule 0 as the display
// shows it: RecordFrame as the window and the runner give them (one pixel a cell), RecordWholeFrame as
// whole 800 x 800 pictures. Real time: the encoding runs on threads of its own. ConvertCells is our
// conversion of one frame's cells into yuv420p alone.
#include "Generation.h"
#include "VideoEncoder.h"
#include "WorldFixtures.h"
#include "YuvConversion.h"

#include <benchmark/benchmark.h>

#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <cstdint>
#include <ctime>
#include <memory>
#include <vector>

namespace {

constexpr int ClipFrames = 90;     // three seconds of video per iteration
constexpr int DistinctFrames = 30; // played forwards then backwards: no cut between clips

// The current planes drawn `scale` times enlarged: at 4 as the display area shows them.
QImage Display(const TWorld& w, int scale) {
    QImage image(GridSize * scale, GridSize * scale, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int i = PlaneIndex(x / scale, y / scale);
            row[x] = qRgb(w.CurrentRed[i], w.CurrentGreen[i], w.CurrentBlue[i]);
        }
    }
    return image;
}

std::vector<QImage> MakeFrames(bool cells) {
    auto w = std::make_unique<TWorld>();
    FillPictureLike(*w, 1);
    w->NextRed = w->CurrentRed;
    w->NextGreen = w->CurrentGreen;
    w->NextBlue = w->CurrentBlue;
    std::vector<QImage> result;
    for (int i = 0; i < DistinctFrames; ++i) {
        result.push_back(cells ? Display(*w, 1) : Display(*w, CellSize));
        ComputeNextGeneration(*w);
        CommitGeneration(*w);
    }
    return result;
}

// The frames of a world evolving under rule 0: as the display shows them (`cells` false) or one pixel a cell.
const std::vector<QImage>& EvolvingFrames(bool cells) {
    static const std::vector<QImage> frames[2] = {MakeFrames(false), MakeFrames(true)};
    return frames[cells];
}

void Record(benchmark::State& state, bool cells) {
    const std::vector<QImage>& frames = EvolvingFrames(cells);
    const int side = GridSize * CellSize;
    QTemporaryDir folder;
    const std::clock_t cpuStart = std::clock(); // every thread of the process
    for (auto _ : state) {
        TVideoEncoder encoder;
        encoder.Open(folder.filePath("bench.mp4"), side, side);
        for (int i = 0; i < ClipFrames; ++i) {
            const int k = i % (2 * DistinctFrames - 2);
            const QImage& frame = frames[k < DistinctFrames ? k : 2 * DistinctFrames - 2 - k];
            if (cells)
                encoder.AddCells(frame, CellSize);
            else
                encoder.AddFrame(frame);
        }
        encoder.Finish();
    }
    const double cpuSeconds = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    state.SetItemsProcessed(state.iterations() * ClipFrames); // items_per_second: frames a second
    // What a frame costs on all cores together: steadier than the rate while others share the machine.
    state.counters["cpu_ms_per_frame"] = 1000 * cpuSeconds / double(state.iterations() * ClipFrames);
    const double seconds = double(ClipFrames) / TVideoEncoder::FramesPerSecond;
    state.counters["Mbit_per_s"] = QFileInfo(folder.filePath("bench.mp4")).size() * 8 / seconds / 1e6;
}

void RecordFrame(benchmark::State& state) {
    Record(state, true);
}

void RecordWholeFrame(benchmark::State& state) {
    Record(state, false);
}

void ConvertCells(benchmark::State& state) {
    const QImage& cells = EvolvingFrames(true)[DistinctFrames / 2];
    constexpr int Side = GridSize * CellSize;
    std::vector<std::uint8_t> y(Side * Side), cb(Side * Side / 4), cr(Side * Side / 4);
    const TYuvPlanes planes{{y.data(), cb.data(), cr.data()}, {Side, Side / 2, Side / 2}};
    for (auto _ : state) {
        CellsToYuv420(cells, CellSize, planes);
        benchmark::DoNotOptimize(y.data());
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(RecordFrame)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(RecordWholeFrame)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ConvertCells)->Unit(benchmark::kMicrosecond);
