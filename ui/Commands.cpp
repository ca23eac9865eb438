// SPDX-License-Identifier: MIT
#include "Commands.h"

#include "Application.h"
#include "FittingText.h"
#include "Generation.h"
#include "IntToText.h"
#include "Neighbours.h"
#include "Pace.h"
#include "Recording.h"
#include "SourcePicture.h"
#include "StatusLine.h"
#include "Unit1.h"
#include "WorldDrawing.h"
#include "WorldHistory.h"

#include <chrono>

bool StopRequested = true;
bool FastRun = false;
std::int64_t IterationCount = 0;

namespace {

int runDepth = 0; // run loops in progress, nested ones included

// A fast run shows a frame about this often: the screen's refresh, with room for the drawing.
constexpr std::chrono::microseconds FastFrameTime{15000};

void CountGeneration() {
    ++IterationCount;
}

} // namespace

void ShowCounter() {
    SetTextWhole(*Form1->EditIterations, IntToText(IterationCount));
}

int RunDepth() {
    return runDepth;
}

void StartOrSwitchRun(bool fast) {
    FastRun = fast;
    // Also a run that was just asked to stop, and has not yet heard it, goes on instead of a new one.
    StopRequested = false;
    if (runDepth == 0)
        RunLoop();
}

std::int64_t FastFrame() {
    using Clock = std::chrono::steady_clock;
    const auto frameEnd = Clock::now() + FastFrameTime;
    std::int64_t generations = 0;
    do {
        CountGeneration();
        StepWithHistory();
        ++generations;
    } while (Clock::now() < frameEnd);
    DrawWorld();
    ShowCounter();
    RecordShownFrame();
    return generations;
}

void ResetWorld() {
    IterationCount = 0;
    try {
        LoadWorldFromBitmap(SourceBitmap);
    } catch (...) {
        StartHistory(); // from the half-copied world, which Step goes on from
        throw;
    }
    PaintSourceBitmap(SourceBitmap);
    ClearNextPlanes();
    StartHistory();
    DrawWorld();
    ShowCounter();
    RecordShownFrame();
}

void StepOnce() {
    CountGeneration();
    ChangedCells changes; // this generation's alone: the repaint below is handed the compute's own map
    ComputeNextGeneration(World, changes);
    DrawChanges(changes); // while next and current still differ
    CommitToHistory();
    ShowCounter();
    RecordShownFrame();
}

void RunLoop() {
    ++runDepth;
    TRunRate rate;
    while (!StopRequested) {
        if (FastRun) {
            rate.Count(FastFrame());
            TApplication::ProcessMessages();
        } else if (const int limit = PaceLimit(); limit > 0) {
            // A paced run shows its pace, not its rate; it waits after the messages a full-speed run
            // lets run, so each generation does the same work in the same order.
            const auto due = std::chrono::steady_clock::now() + std::chrono::microseconds(1000000 / limit);
            StepOnce();
            ShowRunRate(PaceText());
            TApplication::ProcessMessages();
            AwaitPacedGeneration(due);
        } else {
            StepOnce();
            rate.Count(1);
            TApplication::ProcessMessages();
        }
    }
    if (--runDepth == 0)
        ShowRunRate(PaceText());
}
