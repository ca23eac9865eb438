// SPDX-License-Identifier: MIT
// One generation in a live window, as a run shows it: the engine, the changed-cell repaint, the counter
// and the paint of the display area on whatever Qt platform the benchmark runs on (offscreen, or an X
// server with QT_QPA_PLATFORM=xcb). Counts the memory allocations of each generation, split into the
// generation itself (StepOnce) and the message processing that paints it. Rates are by the clock on
// the wall: with an X server, its copy to the screen runs in another process.
#include "Commands.h"
#include "Generation.h"
#include "Recording.h"
#include "SizedStart.h"
#include "SizedWorld.h"
#include "SourcePicture.h"
#include "StatisticsWindow.h"
#include "Unit1.h"
#include "WindowView.h"
#include "WorldDrawing.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define CHROMATA_COUNT_ALLOCATIONS 1
#endif

namespace {

std::atomic<std::int64_t> Allocations{0};

} // namespace

#ifdef CHROMATA_COUNT_ALLOCATIONS
// Every allocation of the process, Qt's included, goes through these (operator new calls malloc), and
// on to the C library's own allocator.
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);

void* malloc(std::size_t size) {
    Allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
    Allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}
void* realloc(void* p, std::size_t size) {
    Allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, size);
}
}
#endif

namespace {

// Counts the paints of the display area.
class PaintCounter : public QObject {
public:
    std::int64_t paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

// A live window showing the sample picture some generations into a run under rule 0; with `statistics`,
// the statistics window open beside it and following the run.
class LiveWindow {
public:
    explicit LiveWindow(bool statistics = false) {
        static const TWorld startWorld{};
        World = startWorld; // rule 0, the default divisors
        BackBuffer = std::make_unique<TBitmap>();
        form_ = std::make_unique<TForm1>();
        Form1 = form_.get();
        form_->show();
        QElapsedTimer waited;
        waited.start();
        while (!(form_->windowHandle() && form_->windowHandle()->isExposed()) && waited.elapsed() < 10000)
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        SourceBitmap.LoadFromFile(CHROMATA_SOURCE_DIR "/samples/colour-wheel.bmp");
        ResetWorld(form_->Run, *form_->EditIterations);
        if (statistics) {
            form_->ActionStatisticsClick();
            while (!(form_->StatisticsWindow->windowHandle() &&
                     form_->StatisticsWindow->windowHandle()->isExposed()) &&
                   waited.elapsed() < 20000)
                QApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        for (int i = 0; i < 50; ++i) { // past the first, almost black generations, and every first-time cache
            StepOnce(form_->Run, *form_->EditIterations);
            QApplication::processEvents();
        }
        form_->PaintBox1->installEventFilter(&paints_);
    }
    ~LiveWindow() {
        form_->PaintBox1->removeEventFilter(&paints_);
        Form1 = nullptr;
    }

    // Reports generations per second, the display's paints and the allocations of each generation.
    void Report(benchmark::State& state, std::int64_t generationAllocations, std::int64_t paintAllocations) {
        const double generations = static_cast<double>(state.iterations());
        state.SetItemsProcessed(state.iterations());
        state.counters["paints_per_gen"] = static_cast<double>(paints_.paints) / generations;
#ifdef CHROMATA_COUNT_ALLOCATIONS
        state.counters["allocs_step"] = static_cast<double>(generationAllocations) / generations;
        state.counters["allocs_paint"] = static_cast<double>(paintAllocations) / generations;
#else
        (void)generationAllocations;
        (void)paintAllocations;
#endif
        state.SetLabel(QGuiApplication::platformName().toStdString());
    }

private:
    std::unique_ptr<TForm1> form_;
    PaintCounter paints_;
};

// Runs `generation` once per iteration in a live window, each followed by the message processing that
// paints it, and counts the allocations of each half.
template <class Generation>
void MeasureShown(benchmark::State& state, Generation generation, bool statistics = false,
                  const std::function<void()>& prepare = {}) {
    LiveWindow window(statistics);
    if (prepare)
        prepare();
    std::int64_t stepAllocations = 0, paintAllocations = 0;
    qint64 stepNanoseconds = 0, paintNanoseconds = 0;
    QElapsedTimer clock;
    clock.start();
    for (auto _ : state) {
        const std::int64_t before = Allocations.load(std::memory_order_relaxed);
        const qint64 start = clock.nsecsElapsed();
        generation();
        const std::int64_t stepped = Allocations.load(std::memory_order_relaxed);
        const qint64 middle = clock.nsecsElapsed();
        QApplication::processEvents(); // the display's repaint and its copy to the screen
        stepAllocations += stepped - before;
        paintAllocations += Allocations.load(std::memory_order_relaxed) - stepped;
        stepNanoseconds += middle - start;
        paintNanoseconds += clock.nsecsElapsed() - middle;
    }
    window.Report(state, stepAllocations, paintAllocations);
    // Where the time of a generation goes, by the wall clock: the generation itself, then the message
    // processing that paints it (with an X server: waiting for its copy of the last picture, too).
    const double generations =
        static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["step_us"] = static_cast<double>(stepNanoseconds) * 1e-3 / generations;
    state.counters["paint_us"] = static_cast<double>(paintNanoseconds) * 1e-3 / generations;
    if (statistics && Form1->StatisticsWindow)
        state.counters["chart_redraws_per_s"] = benchmark::Counter(
            static_cast<double>(Form1->StatisticsWindow->Redraws()), benchmark::Counter::kIsRate);
}

// What a run does per generation: StepOnce, then the message processing that paints it.
void StepOnceShown(benchmark::State& state) {
    MeasureShown(state, [] { StepOnce(Form1->Run, *Form1->EditIterations); });
}

// The same on a random world of W x H cells (a world of another size than 200 x 200) at the zoom it
// opens at: what the window's Run shows, against StepOnceShown's 200 x 200.
void StepOnceShownAtSize(benchmark::State& state) {
    const WorldSize size{static_cast<int>(state.range(0)), static_cast<int>(state.range(1))};
    const auto step = [] { StepOnce(Form1->Run, *Form1->EditIterations); };
    MeasureShown(state, step, false, [&] {
        OpenSizedWorld({size, SizedRandomWorld(1, size)});
        ResetWorld(Form1->Run, *Form1->EditIterations);
        for (int i = 0; i < 20; ++i) {
            step();
            QApplication::processEvents();
        }
    });
    state.counters["zoom"] = WindowView().Zoom();
}

// The same with the statistics window open: its chart follows the run, redrawn on its timer.
void StepOnceShownWithStatistics(benchmark::State& state) {
    const auto step = [] { StepOnce(Form1->Run, *Form1->EditIterations); };
    MeasureShown(state, step, true);
}

// The same without the counter's text: the generation and the display's update alone.
void GenerationShownWithoutCounter(benchmark::State& state) {
    MeasureShown(state, [] {
        ComputeNextGeneration();
        DrawChanges();
        CommitGeneration();
    });
}

// The live window's display repainted with no generation at all: the ceiling's loop in the program's
// own window, whose display is part of a larger window beside other controls.
void DisplayRepaint(benchmark::State& state) {
    MeasureShown(state, [] { Form1->PaintBox1->update(); });
}

// The ceiling of any shown run on this platform: a bare 800 x 800 image painted by update() and message
// processing, with no generation at all.
class BarePresenter : public QWidget {
public:
    BarePresenter() : image_(GridSize * CellSize, GridSize * CellSize, QImage::Format_RGB32) {
        image_.fill(Qt::darkCyan);
        setAttribute(Qt::WA_OpaquePaintEvent);
        resize(image_.size());
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.drawImage(event->rect().topLeft(), image_, event->rect());
    }

private:
    QImage image_;
};

void PresentCeiling(benchmark::State& state) {
    BarePresenter widget;
    widget.show();
    QElapsedTimer waited;
    waited.start();
    while (!(widget.windowHandle() && widget.windowHandle()->isExposed()) && waited.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    for (auto _ : state) {
        widget.update();
        QApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(QGuiApplication::platformName().toStdString());
}

// A fast run in a live window: each iteration is one shown frame, reported as the time per generation
// it computed, so the figure compares with the engine's own Step/0.
void MeasureRunFast(benchmark::State& state, const std::function<void()>& prepare) {
    LiveWindow window;
    if (prepare)
        prepare();
    std::int64_t generations = 0, frames = 0;
    QElapsedTimer clock;
    clock.start();
    for (auto _ : state) {
        const qint64 start = clock.nsecsElapsed();
        const std::int64_t computed = FastFrame(Form1->Run, *Form1->EditIterations);
        QApplication::processEvents();
        state.SetIterationTime(static_cast<double>(clock.nsecsElapsed() - start) * 1e-9 /
                               static_cast<double>(computed));
        generations += computed;
        ++frames;
    }
    const double seconds = static_cast<double>(clock.nsecsElapsed()) * 1e-9;
    state.counters["gens_per_s"] = static_cast<double>(generations) / seconds;
    state.counters["frames_per_s"] = static_cast<double>(frames) / seconds;
    state.SetLabel(QGuiApplication::platformName().toStdString());
}

void RunFast(benchmark::State& state) {
    MeasureRunFast(state, {});
}

// The same on a random world of W x H cells at the zoom it opens at, against chromata-run --size's
// generations a second with the same threads.
void RunFastAtSize(benchmark::State& state) {
    const WorldSize size{static_cast<int>(state.range(0)), static_cast<int>(state.range(1))};
    MeasureRunFast(state, [&] {
        OpenSizedWorld({size, SizedRandomWorld(1, size)});
        ResetWorld(Form1->Run, *Form1->EditIterations);
    });
}

// A run while recording as a share of a run without, in the same window: first the same number of shown
// generations unrecorded (the baseline), then each iteration one generation shown and recorded, the run
// waiting whenever the encoder is behind, then Stop Recording (which returns at once: `stop_ms`) and the
// wait for the frames still queued, as closing the window waits: `share` counts that wait,
// `share_before_stop` does not.
void RecordingRunShare(benchmark::State& state) {
    LiveWindow window;
    QTemporaryDir folder;
    QElapsedTimer clock;
    clock.start();
    for (std::int64_t i = 0; i < state.max_iterations; ++i) {
        StepOnce(Form1->Run, *Form1->EditIterations);
        QApplication::processEvents();
    }
    const double plainSeconds = static_cast<double>(clock.nsecsElapsed()) * 1e-9;

    StartRecording(folder.filePath("bench.mp4"));
    clock.restart();
    for (auto _ : state) {
        StepOnce(Form1->Run, *Form1->EditIterations);
        QApplication::processEvents();
    }
    const double recordingSeconds = static_cast<double>(clock.nsecsElapsed()) * 1e-9;
    clock.restart();
    StopRecording();
    const double stopSeconds = static_cast<double>(clock.nsecsElapsed()) * 1e-9;
    AwaitRecording();
    const double finishSeconds = static_cast<double>(clock.nsecsElapsed()) * 1e-9;

    const auto generations = static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations());
    state.counters["plain_gens_per_s"] = generations / plainSeconds;
    state.counters["recording_gens_per_s"] = generations / recordingSeconds;
    // The whole recording, its finishing included: the frames that waited in the queue at Stop were
    // encoded at the run's expense too.
    state.counters["share"] = plainSeconds / (recordingSeconds + finishSeconds);
    state.counters["share_before_stop"] = plainSeconds / recordingSeconds;
    state.counters["finish_ms"] = finishSeconds * 1e3;
    state.counters["stop_ms"] = stopSeconds * 1e3;
    state.SetLabel(QGuiApplication::platformName().toStdString());
}

} // namespace

// Longer than the frames the queue can hold (about 400), so the encoder's pace shows.
BENCHMARK(RecordingRunShare)->Unit(benchmark::kMicrosecond)->Iterations(2000)->UseRealTime();
BENCHMARK(PresentCeiling)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(DisplayRepaint)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(RunFast)->Unit(benchmark::kMicrosecond)->Iterations(120)->UseManualTime(); // two seconds of frames
BENCHMARK(RunFastAtSize)
    ->Args({1920, 1080})
    ->Args({4096, 4096})
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(120)
    ->UseManualTime();
BENCHMARK(StepOnceShown)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(StepOnceShownAtSize)
    ->Args({1920, 1080})
    ->Args({4096, 4096})
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(2.0)
    ->UseRealTime();
BENCHMARK(StepOnceShownWithStatistics)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(GenerationShownWithoutCounter)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();
