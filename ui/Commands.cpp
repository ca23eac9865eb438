// SPDX-License-Identifier: MIT
#include "Commands.h"

#include "Application.h"
#include "FittingText.h"
#include "Generation.h"
#include "IntToText.h"
#include "Neighbours.h"
#include "Pace.h"
#include "Recording.h"
#include "SizedWorld.h"
#include "SourcePicture.h"
#include "StatusLine.h"
#include "WindowView.h"
#include "WorldDrawing.h"
#include "WorldHistory.h"

#include <QLineEdit>

#include <chrono>

namespace {

// A fast run shows a frame about this often: the screen's refresh, with room for the drawing.
constexpr std::chrono::microseconds FastFrameTime{15000};

void CountGeneration(TRunState& run) {
    ++run.IterationCount;
}

} // namespace

void ShowCounter(const TRunState& run, QLineEdit& counter) {
    SetTextWhole(counter, IntToText(run.IterationCount));
}

void StartOrSwitchRun(TRunState& run, QLineEdit& counter, bool fast) {
    run.FastRun = fast;
    // Also a run that was just asked to stop, and has not yet heard it, goes on instead of a new one.
    run.StopRequested = false;
    if (run.RunDepth == 0)
        RunLoop(run, counter);
}

std::int64_t FastFrame(TRunState& run, QLineEdit& counter) {
    if (SizedWorldShown())
        return FastFrameSized(run, counter);
    using Clock = std::chrono::steady_clock;
    const auto frameEnd = Clock::now() + FastFrameTime;
    std::int64_t generations = 0;
    do {
        CountGeneration(run);
        StepWithHistory();
        ++generations;
    } while (Clock::now() < frameEnd);
    ShowWorld();
    ShowCounter(run, counter);
    RecordShownFrame();
    return generations;
}

void ResetWorld(TRunState& run, QLineEdit& counter) {
    if (SizedWorldShown()) {
        ResetSizedWorld(run, counter);
        return;
    }
    run.IterationCount = 0;
    try {
        LoadWorldFromBitmap(SourceBitmap, run.World);
    } catch (...) {
        StartHistory(); // from the half-copied world, which Step goes on from
        throw;
    }
    PaintSourceBitmap(SourceBitmap);
    ClearNextPlanes(run.World);
    StartHistory();
    ShowWorld();
    ShowCounter(run, counter);
    RecordShownFrame();
}

void StepOnce(TRunState& run, QLineEdit& counter) {
    if (!AtFirstView()) { // a view of its own: drawn whole, not a generation's changes at four pixels a cell
        if (SizedWorldShown()) {
            StepSizedWorld(run, counter);
            return;
        }
        CountGeneration(run);
        StepWithHistory();
        ShowWorld();
        ShowCounter(run, counter);
        RecordShownFrame();
        return;
    }
    CountGeneration(run);
    ChangedCells changes; // this generation's alone: the repaint below is handed the compute's own map
    ComputeNextGeneration(run.World, changes);
    DrawChanges(changes); // while next and current still differ
    CommitToHistory();
    ShowCounter(run, counter);
    RecordShownFrame();
}

void RunLoop(TRunState& run, QLineEdit& counter) {
    ++run.RunDepth;
    TRunRate rate;
    while (!run.StopRequested) {
        if (run.FastRun) {
            rate.Count(FastFrame(run, counter));
            TApplication::ProcessMessages();
        } else if (const int limit = PaceLimit(); limit > 0) {
            // A paced run shows its pace, not its rate; it waits after the messages a full-speed run
            // lets run, so each generation does the same work in the same order.
            const auto due = std::chrono::steady_clock::now() + std::chrono::microseconds(1000000 / limit);
            StepOnce(run, counter);
            ShowRunRate(PaceText());
            TApplication::ProcessMessages();
            AwaitPacedGeneration(run, due);
        } else {
            StepOnce(run, counter);
            rate.Count(1);
            TApplication::ProcessMessages();
        }
    }
    if (--run.RunDepth == 0)
        ShowRunRate(PaceText());
}
