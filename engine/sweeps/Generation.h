// SPDX-License-Identifier: MIT
// One generation: ComputeNextGeneration adds each cell's rule amounts into the next planes (read
// from the current planes only, so the update is synchronous); CommitGeneration makes them current.
// Between the two, the next planes hold the new generation and the current planes the old one.
#pragma once

#include "World.h"
#include "WorldMeasure.h"

#include <array>
#include <cstdint>

// Walks every cell: adds the amounts of w.Rule (none when it selects no rule) to the next planes,
// then drops any next value above 255 to 0 (a custom rule: any outside 0..255). Expects plane values in
// 0..255, which every generation and every picture load keep. Leaves CellX, CellY and the sum fields
// unspecified.
void ComputeNextGeneration(TWorld& w);

// The cells of one world whose next value differs from the current one in some channel, one bit per
// cell in plane order: bit i % 64 of word i / 64 for plane index i.
// Only the two functions below fill one, each for the world it is given, and it cannot be copied: a
// repaint is handed the map its own compute filled, and a map that no one filled is of no world.
class ChangedCells {
public:
    ChangedCells() = default;
    ChangedCells(const ChangedCells&) = delete;
    ChangedCells& operator=(const ChangedCells&) = delete;

    // Whether these were found for `w` (as its planes were then): false when never filled, filled for
    // another world, or when the compute could not find them (a custom rule, or no rule).
    bool Of(const TWorld& w) const { return world_ == &w; }
    const std::uint64_t* Words() const { return words_.data(); }
    static constexpr int WordCount = CellCount / 64;

private:
    friend void ComputeNextGeneration(TWorld& w, ChangedCells& changes);
    friend void FindChangedCells(const TWorld& w, ChangedCells& changes);

    const TWorld* world_ = nullptr;
    alignas(64) std::array<std::uint64_t, CellCount / 64> words_;
};

// ComputeNextGeneration, whose sweep also marks the cells it changes in `changes` under a built-in rule.
// Under a custom rule or no rule it leaves `changes` of no world, and a repaint compares the planes.
void ComputeNextGeneration(TWorld& w, ChangedCells& changes);
// The changed cells of `w` as its planes are now, by comparing them.
void FindChangedCells(const TWorld& w, ChangedCells& changes);

// Copies each next plane into the current plane of its channel; the next planes keep their values.
void CommitGeneration(TWorld& w);
// ComputeNextGeneration then CommitGeneration, in one sweep that writes each new value to both planes:
// the same planes afterwards, with fewer bytes moved. For runs that show nothing between the two.
void StepGeneration(TWorld& w);
// StepGeneration and MeasureAndCommit's figures of the new world (those of `parts`), measured in the
// same sweep.
WorldMeasure StepAndMeasure(TWorld& w, MeasureParts parts = MeasureParts::All);

// Whether w.Rule is one of the built-in rules.
inline bool HasBuiltInRule(const TWorld& w) {
    return w.Rule.IsBuiltIn();
}
// Whether w.Rule is a custom rule.
inline bool HasCustomRule(const TWorld& w) {
    return w.Rule.IsCustom();
}
// Whether w.Rule selects a rule: a built-in or a custom one.
inline bool HasRule(const TWorld& w) {
    return !w.Rule.IsNone();
}

// A step split by columns between threads (SplitStep.h): each part steps columns x0..x1-1 of the
// same world (x0 and x1 even, 0 <= x0 < x1 <= 200) and reads its neighbour columns from `edges`,
// copied before any part started. The parts' figures join into StepAndMeasure's (SplitStepper).
constexpr int ColumnStride = 208; // a copied column's channels each start on a cache line
using ColumnCopy = std::int32_t[3][ColumnStride];
struct ColumnEdges {
    alignas(64) ColumnCopy Left;  // column x0-1 (199 for x0 = 0)
    alignas(64) ColumnCopy Right; // column x1 (0 for x1 = 200)
};
// Copies the current values of column x, channel by channel.
void CopyColumn(const TWorld& w, int x, ColumnCopy& to);
// A part's figures: WorldMeasure's without the hash, whose lanes (WorldMeasure.h) are not yet folded.
struct PartMeasure {
    WorldMeasure Figures;
    std::uint32_t Lanes[HashLanes] = {};
};
// Built-in rules only: a custom rule reads up to three columns either side, so SplitStepper steps it whole.
PartMeasure StepColumns(TWorld& w, MeasureParts parts, int x0, int x1, const ColumnEdges& edges);

inline void ComputeNextGeneration() {
    ComputeNextGeneration(World);
}
inline void CommitGeneration() {
    CommitGeneration(World);
}
