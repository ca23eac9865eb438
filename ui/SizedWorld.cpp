// SPDX-License-Identifier: MIT
#include "SizedWorld.h"

#include "ByteNeighbours.h"
#include "CellsImage.h"
#include "Commands.h"
#include "HistoryWording.h"
#include "Recording.h"
#include "RunState.h"
#include "StatusLine.h"
#include "SweepThreads.h"
#include "Timeline.h"
#include "ViewDrawing.h"
#include "WindowView.h"
#include "WorldDrawing.h"
#include "WorldHistory.h"

#include <QImage>
#include <QRect>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>

namespace {

// A fast run shows a frame about this often, as at 200 x 200.
constexpr std::chrono::microseconds FastFrameTime{15000};
// More bands than this share the memory's bandwidth and draw no faster (ViewRepaint in bench_view).
constexpr int MaxDrawingThreads = 8;
// A view reading fewer cells than this is drawn by this thread alone: it takes about as long as the
// step's helpers spin for the next step after one, and threads of its own would only fight them for
// the cores (at 1920 x 1080 twice the generations a second as in bands).
constexpr std::int64_t BandedDrawingCells = std::int64_t{1} << 23;

struct TSized {
    TSizedCells start;
    ByteWorld world;
    SizedTimeline timeline;
    WorldView view;
    // Draws the view in bands beside the step's threads: a big world's view reads every cell of it.
    std::unique_ptr<SweepThreads> drawing;
    // The view last drawn into the back buffer: while it stays, the black around the world stays too,
    // and only the world's part of the area is repainted.
    std::optional<WorldView> drawn;
    CycleState shownCycle; // what the status line shows of the history, as WorldHistory.cpp keeps it
    bool showingCycle = false;

    TSized(TSizedCells cells, std::size_t historyBytes)
        : start(std::move(cells)), world(start.size), timeline(nullptr, historyBytes), view(start.size) {
        if (const int threads = world.StepThreads(); threads > 1)
            drawing = std::make_unique<SweepThreads>(std::min(threads, MaxDrawingThreads));
    }
};

std::unique_ptr<TSized> Sized;
std::size_t HistoryBytes = 0; // the history's own bound unless a test sets one
std::uint64_t SizedEpoch = 0; // counts the sized world's starts, Step Backs, opens and closes

void ShowCycle() {
    const CycleState& now = Sized->timeline.Cycle();
    if (Sized->showingCycle && now == Sized->shownCycle)
        return;
    Sized->shownCycle = now;
    Sized->showingCycle = true;
    ShowHistoryMessage(QString::fromStdString(CycleMessage(now)),
                       {QString::fromStdString(CycleMessage(now, Wording::Short)),
                        QString::fromStdString(CycleMessage(now, Wording::Shortest))});
}

// The controls' rule and divisors, which the next step makes; the world is told only of a change.
void ApplyRule(const TRunState& run) {
    ByteWorld& world = Sized->world;
    const TWorld& controls = run.World;
    if (world.Rule() == controls.Rule && world.Divisor(0) == controls.DivisorRed &&
        world.Divisor(1) == controls.DivisorGreen && world.Divisor(2) == controls.DivisorBlue)
        return;
    world.SetRule(controls.Rule, controls.DivisorRed, controls.DivisorGreen, controls.DivisorBlue);
}

void CountAndStep(TRunState& run) {
    ++run.IterationCount;
    ApplyRule(run);
    Sized->timeline.Step(Sized->world);
}

// The pixels of the area where `view` shows the world: all of it where the world tiles an axis, its
// frame where it lies in one.
QRect WorldPart(const WorldView& view) {
    auto span = [](int area, auto cellAt) {
        int first = 0, last = area - 1;
        while (first <= last && cellAt(first) < 0)
            ++first;
        while (last >= first && cellAt(last) < 0)
            --last;
        return std::pair{first, last - first + 1};
    };
    const auto [left, width] = span(view.AreaWidth(), [&](int px) { return view.ColumnAt(px); });
    const auto [top, height] = span(view.AreaHeight(), [&](int py) { return view.RowAt(py); });
    return {left, top, width, height};
}

} // namespace

bool SizedWorldShown() {
    return Sized != nullptr;
}

void OpenSizedWorld(TSizedCells cells) {
    auto sized = std::make_unique<TSized>(std::move(cells), HistoryBytes);
    // The area the views show in now: the screen's while full screen, else the display area's.
    const WorldView& shown = WindowView();
    sized->view.SetArea(shown.AreaWidth(), shown.AreaHeight());
    sized->view.Fit();
    Sized = std::move(sized); // the old world goes only once the new one is made
    ++SizedEpoch;
}

void SetSizedHistoryBytesForTests(std::size_t bytes) {
    HistoryBytes = bytes;
}

void CloseSizedWorld() {
    if (Sized)
        ++SizedEpoch;
    Sized.reset();
}

void ResetSizedWorld(TRunState& run, QLineEdit& counter) {
    run.IterationCount = 0;
    Sized->world.Load(Sized->start.size, Sized->start.rgb, true);
    ApplyRule(run);
    Sized->timeline.Start(Sized->world, true);
    ++SizedEpoch;
    Sized->showingCycle = false;
    ShowCycle();
    DrawSizedWorld();
    ShowCounter(run, counter);
    RecordShownFrame();
}

void StepSizedWorld(TRunState& run, QLineEdit& counter) {
    CountAndStep(run);
    ShowCycle();
    DrawSizedWorld();
    ShowCounter(run, counter);
    RecordShownFrame();
}

std::int64_t FastFrameSized(TRunState& run, QLineEdit& counter) {
    using Clock = std::chrono::steady_clock;
    const auto frameEnd = Clock::now() + FastFrameTime;
    std::int64_t generations = 0;
    do {
        CountAndStep(run);
        ++generations;
    } while (Clock::now() < frameEnd);
    ShowCycle();
    DrawSizedWorld();
    ShowCounter(run, counter);
    RecordShownFrame();
    return generations;
}

bool StepBackSizedWorld(TRunState& run) {
    SizedTimeline& timeline = Sized->timeline;
    const std::int64_t before = timeline.Generation();
    if (!timeline.StepBack(Sized->world)) {
        Sized->showingCycle = false;
        if (timeline.ForgotOlder()) {
            const std::int64_t oldest = timeline.Oldest();
            ShowHistoryMessage(QString::fromStdString(OldestReachedMessage(oldest)),
                               {QString::fromStdString(OldestReachedMessage(oldest, Wording::Short))});
        } else {
            ShowHistoryMessage(QString::fromStdString(StartReachedMessage()),
                               {QString::fromStdString(StartReachedMessage(Wording::Short))});
        }
        return false;
    }
    run.IterationCount -= before - timeline.Generation();
    ++SizedEpoch;
    ShowCycle();
    DrawSizedWorld();
    RecordShownFrame();
    return true;
}

void PaintSizedWorld(std::span<const int> cells, int red, int green, int blue) {
    Sized->timeline.Paint(Sized->world, cells, red, green, blue);
    ++SizedEpoch; // the current generation's statistics row changed
    ShowCycle();
}

void EndSizedStroke() {
    Sized->timeline.EndStroke();
}

bool DrawIntoBackBuffer(const WorldView& view, const std::function<void(QImage&)>& draw) {
    if (!BackBuffer || BackBuffer->Height() < 2 || BackBuffer->BytesPerPixel() != 4 ||
        BackBuffer->Width() != view.AreaWidth() || BackBuffer->Height() != view.AreaHeight())
        return false;
    QImage area(BackBuffer->ScanLine(0), view.AreaWidth(), view.AreaHeight(),
                BackBuffer->ScanLine(1) - BackBuffer->ScanLine(0), QImage::Format_RGB32);
    draw(area);
    return true;
}

void DrawSizedWorld() {
    if (!Sized)
        return;
    const QRect part = WorldPart(Sized->view);
    const std::int64_t cellsPerPixel = Sized->view.CellsPerPixel();
    const std::int64_t cellsRead = std::int64_t{part.width()} * part.height() * cellsPerPixel * cellsPerPixel;
    SweepThreads* bands = cellsRead >= BandedDrawingCells ? Sized->drawing.get() : nullptr;
    if (!DrawIntoBackBuffer(Sized->view,
                            [bands](QImage& area) { DrawView(Sized->view, Sized->world, area, bands); }))
        return;
    // The display area tells the whole apart from a part changed in place (DrawChanged): another
    // picture shown since, or the back buffer made anew, repaints all of it whatever this says.
    const bool sameView = Sized->drawn == Sized->view;
    Sized->drawn = Sized->view;
    if (sameView)
        DisplayArea.DrawChanged(*BackBuffer, part);
    else
        DisplayArea.Draw(0, 0, *BackBuffer);
}

std::optional<TSizedProbe> ProbeSizedWorld(int x, int y, bool leftRight) {
    const std::optional<ViewCell> cell = Sized->view.CellAt({x, y});
    if (!cell)
        return std::nullopt;
    const ProbeSums sums = ProbeSumsOf(Sized->world, cell->X, cell->Y);
    TSizedProbe probe{*cell};
    for (int c = 0; c < 3; ++c)
        probe.sums[c] = leftRight ? sums.Right[c] - sums.Left[c] : sums.All[c];
    return probe;
}

void SaveSizedWorld(const TWorldPngInfo& info, const QString& fileName) {
    const WorldSize size = Sized->world.Size();
    std::vector<std::uint8_t> rgb(3 * static_cast<std::size_t>(CellsOf(size)));
    Sized->world.ReadOut(rgb);
    SavePng(CellsImage(rgb, size, 1), WorldPngTexts(info), fileName);
}

const StatisticsSeries& WindowStatistics() {
    return Sized ? Sized->timeline.Statistics() : WorldTimeline().Statistics();
}

// Both counts only grow, and a change of world adds to one of them: their sum changes at every change.
std::uint64_t WindowStatisticsEpoch() {
    return WorldTimelineEpoch() + SizedEpoch;
}

const ByteWorld& SizedWorldCells() {
    return Sized->world;
}

WorldView& SizedView() {
    return Sized->view;
}
