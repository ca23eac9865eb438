// SPDX-License-Identifier: MIT
// A world kept in 8-bit planes and stepped in 16-bit lanes, for runs that look at nothing but each
// generation's hash until they stop (the survey): a quarter of TWorld's bytes, twice the lanes a
// vector, and the same worlds as StepGeneration, cell for cell, under the built-in rules.
//
// Every value is 0..255 and every sum (at most 2040, two of them 4080) and next value (at most 4335)
// fits in 16 bits, so nothing is lost; the division is Division.h's multiply-and-shift as a 16-bit
// high-half product.
#pragma once

#include "World.h"
#include "WorldMeasure.h"

#include <cstdint>

// The hash of a ByteWorld: for each channel (red, green, blue) and each group j of four rows 4j..4j+3
// (j = 0..49), the columns x = 0..199 in blocks of 25 (each cell of a block its own rotation); within
// a block c = rotl(c, HashTurn) + word from c = 0, word the group's four values as the bytes of a
// little-endian 32-bit number, lowest row first; after each block h = h * HashMultiplier + c. The 150
// values of h, channel by channel and group by group, fold two at a time as FinishByteHash does. It is
// not WorldHash: only a ByteWorld's own hashes are compared with each other.
constexpr int ByteHashGroups = GridSize / 4;
constexpr int ByteHashBlock = 25;
constexpr int ByteHashValues = 3 * ByteHashGroups;
std::uint64_t FinishByteHash(const std::uint32_t (&values)[ByteHashValues]);

class ByteWorld {
public:
    // Whether StepGeneration of `w` can go on here from its planes: values 0..255, and next planes that
    // are all 0 (as a reset leaves them: `nextCleared`) or equal to the current planes (as every step
    // leaves them). The rule is checked apart (HasBuiltInRule): one start serves many rules.
    static bool Holds(const TWorld& w, bool& nextCleared);
    // The planes of `w`, which Holds accepts, and its rule (a built-in one) and divisors.
    void Take(const TWorld& w);
    // The world `start` holds, with the rule (a built-in one) and divisors of `rules`. `start` is read, not
    // copied: it stays as it is until the next Step here has run.
    void Restart(const ByteWorld& start, const TWorld& rules);
    // One generation, as StepGeneration; returns the new world's hash.
    std::uint64_t Step();
    // The current world into w's current and next planes, as StepGeneration leaves them.
    void Give(TWorld& w) const;
    // The sums of the current world, and the cells the last Step changed (0 before any).
    WorldMeasure Measure() const;
    // Channel c (0 red, 1 green, 2 blue) of column x of the current world, rows 0..199.
    const std::uint8_t* Column(int c, int x) const { return &(*current_)[c][x * Stride + 1]; }

    // A column's bytes: row 199, rows 0..199, row 0 (so the vertical sums never wrap), then room for
    // the last block of rows to read and write past row 199.
    static constexpr int Stride = 224;
    using Planes = std::uint8_t[3][GridSize * Stride];

private:
    void UseRules(const TWorld& rules);

    alignas(64) Planes planes_[2] = {};
    const Planes* current_ = &planes_[0];
    const Planes* before_ = nullptr; // the world before the last Step
    bool fromZero_ = false;          // the next step adds to 0, not to the current values (after a reset)
    std::int32_t rule_ = 0;
    std::int32_t divisors_[3] = {1, 1, 1};
};
