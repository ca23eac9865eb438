// SPDX-License-Identifier: MIT
// The generation sweep's entry on each vector path of SweepPath.h, each built in a file of its own with
// its unit's compile flags (GenerationBaseline.cpp, GenerationAvx2.cpp, GenerationAvx512.cpp, from the
// kernels of GenerationSweep.h); Generation.cpp picks one per sweep.
#pragma once

#include "Generation.h"
#include "SweepPath.h"
#include "World.h"

#include <cstdint>

// What a sweep does besides computing the next planes.
enum class Sweep { Compute, ComputeAndMark, Step, StepAndStatistics, StepAndHash, StepAndMeasure };

// The columns a sweep steps, x0..x1-1 (x0 and x1 even), and where it reads their neighbours: `left`,
// column x0-1, and `right`, column x1 (0 after 199), each as it was before the step wrote any column
// (a copy, when another part of the sweep may have written it), each channel starting on a cache line.
struct Range {
    int x0 = 0, x1 = GridSize;
    const std::int32_t* left[3];
    const std::int32_t* right[3];
    std::uint64_t* marks = nullptr; // the words of ChangedCells a marking sweep of the whole world fills
};

// Built-in rules only; the caller handles any other. The baseline x86-64's SSE2 and AVX2 run eight lanes,
// AVX-512 sixteen.
PartMeasure BaselineColumns(TWorld& w, Sweep sweep, const Range& range);
#if defined(CHROMATA_VECTOR_PATHS)
PartMeasure Avx2Columns(TWorld& w, Sweep sweep, const Range& range);
PartMeasure Avx512Columns(TWorld& w, Sweep sweep, const Range& range);
#endif
