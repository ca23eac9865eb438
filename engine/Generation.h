// One generation: ComputeNextGeneration adds each cell's rule amounts into the next planes (read
// from the current planes only, so the update is synchronous); CommitGeneration makes them current.
// Between the two, the next planes hold the new generation and the current planes the old one.
#pragma once

#include "World.h"
#include "WorldMeasure.h"

// Walks every cell: adds the amounts of w.Rule (none when it is not 0..3) to the next planes,
// then drops any next value above 255 to 0. Expects plane values in 0..255, which every
// generation and every picture load keep. Leaves CellX, CellY and the sum fields unspecified.
void ComputeNextGeneration(TWorld& w);
// Copies each next plane into the current plane of its channel; the next planes keep their values.
void CommitGeneration(TWorld& w);
// ComputeNextGeneration then CommitGeneration, in one sweep that writes each new value to both planes:
// the same planes afterwards, with fewer bytes moved. For runs that show nothing between the two.
void StepGeneration(TWorld& w);
// StepGeneration and MeasureAndCommit's figures of the new world (those of `parts`), measured in the
// same sweep.
WorldMeasure StepAndMeasure(TWorld& w, MeasureParts parts = MeasureParts::All);

inline void ComputeNextGeneration() {
    ComputeNextGeneration(World);
}
inline void CommitGeneration() {
    CommitGeneration(World);
}
