#include "Commands.h"

#include "Application.h"
#include "Generation.h"
#include "IntToText.h"
#include "Neighbours.h"
#include "SourcePicture.h"
#include "Unit1.h"
#include "WorldDrawing.h"

bool StopRequested = true;
std::int32_t IterationCount = 0;

void ResetWorld() {
    IterationCount = 0;
    LoadWorldFromBitmap(SourceBitmap);
    PaintSourceBitmap(SourceBitmap);
    ClearNextPlanes();
    DrawWorld();
    Form1->EditIterations->setText(IntToText(IterationCount));
}

void StepOnce() {
    // Counts on past the largest value to the most negative one rather than overflowing.
    IterationCount = static_cast<std::int32_t>(static_cast<std::uint32_t>(IterationCount) + 1u);
    ComputeNextGeneration();
    DrawChanges(); // while next and current still differ
    CommitGeneration();
    Form1->EditIterations->setText(IntToText(IterationCount));
}

void RunLoop() {
    while (!StopRequested) {
        StepOnce();
        TApplication::ProcessMessages();
    }
}
