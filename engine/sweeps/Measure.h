// SPDX-License-Identifier: MIT
// What a generation did to the world, measured in the commit: the sum of each channel, how many cells
// changed, and a hash of the new world for the cycle detector, read in the same pass as the copy.
#pragma once

#include "World.h"
#include "WorldMeasure.h"

#include <cstdint>

// The hash of the current planes: equal worlds give equal hashes (different worlds may too, rarely,
// so a match is only a candidate). The same value MeasureAndCommit leaves in Hash.
std::uint64_t WorldHash(const TWorld& w);

// The sums and hash of the current planes as they stand (ChangedCells 0): the world after a reset.
WorldMeasure MeasureWorld(const TWorld& w);

// CommitGeneration and the measure of the new world in the same pass over the planes: the planes are
// read once, for the copy and the figures together. Afterwards the world is exactly as
// CommitGeneration leaves it.
WorldMeasure MeasureAndCommit(TWorld& w, MeasureParts parts = MeasureParts::All);
