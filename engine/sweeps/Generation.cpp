// SPDX-License-Identifier: MIT
// The generation pass's entries: which sweep each runs, on the vector path SweepPath.h chose. The sweep
// itself, and how it finds each cell's sums, is GenerationSweep.h's, built once per path.
#include "Generation.h"

#include "CustomStep.h"
#include "GenerationPaths.h"
#include "Measure.h"
#include "SweepPath.h"

#include <cstdint>
#include <cstring>

namespace {

// No rule: nothing is added, but values above 255 still drop to 0.
[[gnu::always_inline]] inline void DropOverflow(Plane& plane) {
    for (auto& v : plane)
        v = v > 255 ? 0 : v;
}

PartMeasure OnActivePath(TWorld& w, Sweep sweep, const Range& range) {
    // Asked in every build, so every program links the choice made at start and says when it cannot follow
    // it.
    [[maybe_unused]] const SweepPath path = ActiveSweepPath();
#if defined(CHROMATA_VECTOR_PATHS)
    switch (path) {
    case SweepPath::Avx512:
        return Avx512Columns(w, sweep, range);
    case SweepPath::Avx2:
        return Avx2Columns(w, sweep, range);
    case SweepPath::Baseline:
        break;
    }
#endif
    return BaselineColumns(w, sweep, range);
}

// The whole world in one sweep. Column 199, its first column's left-hand neighbour, is read before any
// column is written; column 0, its last column's right-hand neighbour, has been written by then, so a
// step reads a copy of it.
WorldMeasure SweepWholeWorld(TWorld& w, Sweep sweep, std::uint64_t* marks = nullptr) {
    alignas(64) ColumnCopy first;
    const bool commits = sweep != Sweep::Compute && sweep != Sweep::ComputeAndMark;
    if (commits)
        CopyColumn(w, 0, first);
    const int last = PlaneIndex(GridSize - 1, 0);
    const Range whole{0,
                      GridSize,
                      {&w.CurrentRed[last], &w.CurrentGreen[last], &w.CurrentBlue[last]},
                      {commits ? first[0] : &w.CurrentRed[0], commits ? first[1] : &w.CurrentGreen[0],
                       commits ? first[2] : &w.CurrentBlue[0]},
                      marks};
    PartMeasure part = OnActivePath(w, sweep, whole);
    if (sweep == Sweep::StepAndHash || sweep == Sweep::StepAndMeasure)
        part.Figures.Hash = FinishHash(part.Lanes);
    return part.Figures;
}

Sweep SweepOf(MeasureParts parts) {
    switch (parts) {
    case MeasureParts::Statistics:
        return Sweep::StepAndStatistics;
    case MeasureParts::Hash:
        return Sweep::StepAndHash;
    case MeasureParts::All:
        break;
    }
    return Sweep::StepAndMeasure;
}

} // namespace

void ComputeNextGeneration(TWorld& w) {
    if (HasCustomRule(w)) {
        ComputeCustomNext(w);
        return;
    }
    if (!HasBuiltInRule(w)) {
        DropOverflow(w.NextRed);
        DropOverflow(w.NextGreen);
        DropOverflow(w.NextBlue);
        return;
    }
    SweepWholeWorld(w, Sweep::Compute);
}

void ComputeNextGeneration(TWorld& w, ChangedCells& changes) {
    changes.world_ = nullptr;
    if (!HasBuiltInRule(w)) {
        ComputeNextGeneration(w);
        return;
    }
    SweepWholeWorld(w, Sweep::ComputeAndMark, changes.words_.data());
    changes.world_ = &w;
}

void FindChangedCells(const TWorld& w, ChangedCells& changes) {
    changes.words_.fill(0);
    for (int i = 0; i < CellCount; ++i) {
        const bool differs = ((w.CurrentRed[i] ^ w.NextRed[i]) | (w.CurrentGreen[i] ^ w.NextGreen[i]) |
                              (w.CurrentBlue[i] ^ w.NextBlue[i])) != 0;
        changes.words_[i / 64] |= std::uint64_t{differs} << (i % 64);
    }
    changes.world_ = &w;
}

void CommitGeneration(TWorld& w) {
    w.CurrentRed = w.NextRed;
    w.CurrentGreen = w.NextGreen;
    w.CurrentBlue = w.NextBlue;
}

void StepGeneration(TWorld& w) {
    if (HasCustomRule(w)) {
        StepCustom(w);
        return;
    }
    if (!HasBuiltInRule(w)) {
        ComputeNextGeneration(w);
        CommitGeneration(w);
        return;
    }
    SweepWholeWorld(w, Sweep::Step);
}

WorldMeasure StepAndMeasure(TWorld& w, MeasureParts parts) {
    if (!HasBuiltInRule(w)) {
        ComputeNextGeneration(w);
        return MeasureAndCommit(w, parts);
    }
    return SweepWholeWorld(w, SweepOf(parts));
}

void CopyColumn(const TWorld& w, int x, ColumnCopy& to) {
    const int at = PlaneIndex(x, 0);
    std::memcpy(to[0], &w.CurrentRed[at], GridSize * sizeof(std::int32_t));
    std::memcpy(to[1], &w.CurrentGreen[at], GridSize * sizeof(std::int32_t));
    std::memcpy(to[2], &w.CurrentBlue[at], GridSize * sizeof(std::int32_t));
}

PartMeasure StepColumns(TWorld& w, MeasureParts parts, int x0, int x1, const ColumnEdges& edges) {
    const Range range{x0,
                      x1,
                      {edges.Left[0], edges.Left[1], edges.Left[2]},
                      {edges.Right[0], edges.Right[1], edges.Right[2]}};
    return OnActivePath(w, SweepOf(parts), range);
}
