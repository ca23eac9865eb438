// The figures of one world that the commit measures on its way (means, changed cells, a hash for the
// cycle detector), and how the hash is made, so that every pass that measures gives the same values.
#pragma once

#include <cstdint>

// Exact integer sums, from which the means follow.
struct WorldMeasure {
    std::int64_t SumRed = 0, SumGreen = 0, SumBlue = 0; // over all 40,000 cells of the current planes
    std::int32_t ChangedCells = 0; // cells where any channel of next differed from current (commit only)
    std::uint64_t Hash = 0;        // WorldHash of the current planes
};

// Which figures a measuring commit computes; the others stay 0.
enum class MeasureParts {
    Statistics, // SumRed, SumGreen, SumBlue, ChangedCells
    Hash,       // Hash
    All,
};

// The hash runs in HashLanes lanes: cell i (its index in the planes) goes to lane i % HashLanes, and
// each lane folds its cells in increasing i as h = (h + word) * HashMultiplier, word = red | green << 8
// | blue << 16 (values are 0..255, so different cells give different words, and moving a value changes
// the hash). FinishHash folds the lanes, in lane order, into the 64-bit hash.
constexpr int HashLanes = 16;
constexpr std::uint32_t HashMultiplier = 0x9E3779B1u; // odd, so no bit of a difference is lost
std::uint64_t FinishHash(const std::uint32_t (&lanes)[HashLanes]);
