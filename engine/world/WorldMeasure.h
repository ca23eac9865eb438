// SPDX-License-Identifier: MIT
// The figures of one world that the commit measures on its way (means, changed cells, a hash for the
// cycle detector), and how the hash is made, so that every pass that measures gives the same values.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>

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

// The hash runs in HashLanes lanes: cell i (its index in the planes) goes to lane i % HashLanes. Within
// each column a lane chains its cells in increasing i as c = rotl(c, HashTurn) + word, word = red |
// green << 8 | blue << 16 (values are 0..255, so different cells give different words, and moving a
// value changes the hash); across the columns, in order, it folds the chains as h = h * HashMultiplier
// + c. FinishHash folds the lanes, in lane order, into the 64-bit hash. A rotation is cheaper in the
// sweep than a multiply a cell; a column holds at most 13 cells of a lane, and turns of 11 bits give
// each of them its own rotation. A hash is only a hint: the detector confirms every match.
constexpr int HashLanes = 16;
constexpr int HashTurn = 11;
constexpr std::uint32_t HashMultiplier = 0x9E3779B1u; // odd, so no bit of a difference is lost
std::uint64_t FinishHash(const std::uint32_t (&lanes)[HashLanes]);

// One cell into its lane's chain, and one column's chain into the lane: for a lane as a std::uint32_t
// or for lanes side by side in a vector of them (by reference: a vector by value would change the
// calling convention of code built for an older processor).
template <typename Lanes> [[gnu::always_inline]] inline void ChainCell(Lanes& chain, const Lanes& word) {
    chain = (chain << HashTurn | chain >> (32 - HashTurn)) + word;
}
template <typename Lanes> [[gnu::always_inline]] inline void FoldColumn(Lanes& hash, const Lanes& chain) {
    hash = hash * HashMultiplier + chain;
}

// The lanes as a pass keeps them that takes each column's cells in order, eight at a time, in vectors of
// eight lanes: `low` for lanes 0..7 and `high` for 8..15. Chunk after chunk goes to the other chain; a
// column's 25 chunks leave the chains the other way round, so an odd column starts in lanes 8..15 (cell
// i = 200x + y is in lane i % 16: an even column starts in lane 0, an odd one in lane 8).
template <typename Eight> struct EightLaneHash {
    Eight low{}, high{};
    Eight chain{}, otherChain{}; // `chain` takes the next chunk

    [[gnu::always_inline]] inline void Add(const Eight& word) {
        ChainCell(chain, word);
        std::swap(chain, otherChain);
    }
    // After the column's last chunk.
    template <bool Odd> [[gnu::always_inline]] inline void EndColumn() {
        if constexpr (Odd) {
            FoldColumn(low, chain);
            FoldColumn(high, otherChain);
        } else {
            FoldColumn(low, otherChain);
            FoldColumn(high, chain);
        }
        chain = otherChain = Eight{};
    }
    void Lanes(std::uint32_t (&lanes)[HashLanes]) const {
        static_assert(sizeof(Eight) == 8 * sizeof(std::uint32_t));
        std::memcpy(lanes, &low, sizeof low);
        std::memcpy(lanes + 8, &high, sizeof high);
    }
};
