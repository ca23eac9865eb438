#include "Commands.h"

#include "Application.h"
#include "Generation.h"
#include "IntToText.h"
#include "Neighbours.h"
#include "Recording.h"
#include "SourcePicture.h"
#include "StatusLine.h"
#include "Unit1.h"
#include "WorldDrawing.h"
#include "WorldHistory.h"

#include <chrono>

bool StopRequested = true;
bool FastRun = false;
std::int32_t IterationCount = 0;

namespace {

int RunDepth = 0; // run loops in progress, nested ones included

// A fast run shows a frame about this often: the screen's refresh, with room for the drawing.
constexpr std::chrono::microseconds FastFrameTime{15000};

void CountGeneration() {
    // Counts on past the largest value to the most negative one rather than overflowing.
    IterationCount = static_cast<std::int32_t>(static_cast<std::uint32_t>(IterationCount) + 1u);
}

void ShowCounter() {
    Form1->EditIterations->setText(IntToText(IterationCount));
}

} // namespace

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
    ComputeNextGeneration();
    DrawChanges(); // while next and current still differ
    CommitToHistory();
    ShowCounter();
    RecordShownFrame();
}

void RunLoop() {
    ++RunDepth;
    TRunRate rate;
    while (!StopRequested) {
        if (FastRun) {
            rate.Count(FastFrame());
        } else {
            StepOnce();
            rate.Count(1);
        }
        TApplication::ProcessMessages();
    }
    if (--RunDepth == 0)
        ShowRunRate(QString());
}
