// Recording: the frames a second the video encoder takes at 800 x 800, end to end (from the first
// AddFrame to the file renamed into place), on frames of a world evolving under rule 0 as the display
// shows it. Real time: the encoding runs on threads of its own.
#include "Generation.h"
#include "VideoEncoder.h"
#include "WorldFixtures.h"

#include <benchmark/benchmark.h>

#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <ctime>
#include <memory>
#include <vector>

namespace {

constexpr int ClipFrames = 90;     // three seconds of video per iteration
constexpr int DistinctFrames = 30; // played forwards then backwards: no cut between clips

// The current planes drawn four times enlarged, as the display area shows them.
QImage Display(const TWorld& w) {
    QImage image(GridSize * CellSize, GridSize * CellSize, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int i = PlaneIndex(x / CellSize, y / CellSize);
            row[x] = qRgb(w.CurrentRed[i], w.CurrentGreen[i], w.CurrentBlue[i]);
        }
    }
    return image;
}

const std::vector<QImage>& EvolvingFrames() {
    static const std::vector<QImage> frames = [] {
        auto w = std::make_unique<TWorld>();
        FillPictureLike(*w, 1);
        w->NextRed = w->CurrentRed;
        w->NextGreen = w->CurrentGreen;
        w->NextBlue = w->CurrentBlue;
        std::vector<QImage> result;
        for (int i = 0; i < DistinctFrames; ++i) {
            result.push_back(Display(*w));
            ComputeNextGeneration(*w);
            CommitGeneration(*w);
        }
        return result;
    }();
    return frames;
}

void RecordFrame(benchmark::State& state) {
    const std::vector<QImage>& frames = EvolvingFrames();
    QTemporaryDir folder;
    const std::clock_t cpuStart = std::clock(); // every thread of the process
    for (auto _ : state) {
        TVideoEncoder encoder;
        encoder.Open(folder.filePath("bench.mp4"), frames[0].width(), frames[0].height());
        for (int i = 0; i < ClipFrames; ++i) {
            const int k = i % (2 * DistinctFrames - 2);
            encoder.AddFrame(frames[k < DistinctFrames ? k : 2 * DistinctFrames - 2 - k]);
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

} // namespace

BENCHMARK(RecordFrame)->UseRealTime()->Unit(benchmark::kMillisecond);
