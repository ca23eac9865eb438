// SPDX-License-Identifier: MIT
// A world kept in 8-bit planes and stepped in 16-bit lanes, for runs that look at nothing but each
// generation's hash until they stop (the survey) and for worlds of any size (WorldSize.h): a quarter of
// TWorld's bytes, twice the lanes a vector, and the same worlds as StepGeneration, cell for cell, under
// the built-in rules and under none. A big world is stepped by several threads, each always the same
// band of columns (the caches stay warm), the same world bit for bit for any number of them. Bands of
// columns, not rows: a band is then one run of each plane's bytes, two threads share at most the cache
// line where their bands meet, each writes its own columns' edge copies, and the hash, which chains
// blocks of columns, is folded from the bands' own values (h = h * HashMultiplier^blocks + the next
// band's) as if one thread had made it.
//
// Every value is 0..255 and every sum (at most 2040, two of them 4080) and next value (at most 4335)
// fits in 16 bits, so nothing is lost; the division is Division.h's multiply-and-shift as a 16-bit
// high-half product.
#pragma once

#include "BytePlanes.h"
#include "RuleChoice.h"
#include "World.h"
#include "WorldMeasure.h"
#include "WorldSize.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

// The hash of a ByteWorld of W x H cells: for each channel (red, green, blue) and each group j of four
// rows 4j..4j+3 (j = 0..ByteHashGroupsOf(H)-1; rows past H-1 count as 0), the columns x = 0..W-1 in
// blocks of 25 (the last one shorter where 25 does not divide W; each cell of a block its own rotation);
// within a block c = rotl(c, HashTurn) + word from c = 0, word the group's four values as the bytes of a
// little-endian 32-bit number, lowest row first; after each block h = h * HashMultiplier + c, from h = 0.
// The values of h, channel by channel and group by group, fold two at a time as FinishByteHash does (an
// odd last one with 0). It is not WorldHash: only a ByteWorld's own hashes are compared with each other.
constexpr int ByteHashBlock = 25;
constexpr int ByteHashGroupsOf(int height) {
    return (height + 3) / 4;
}
std::uint64_t FinishByteHash(std::span<const std::uint32_t> values);
// The 200 x 200 world's: 150 values.
constexpr int ByteHashGroups = ByteHashGroupsOf(GridSize);
constexpr int ByteHashValues = 3 * ByteHashGroups;
std::uint64_t FinishByteHash(const std::uint32_t (&values)[ByteHashValues]);

class SweepThreads;

class ByteWorld {
public:
    // A world of `size` cells (IsWorldSize: else std::invalid_argument), all 0, under rule 0 with
    // divisors 1. Its planes are allocated here, once: at most 8 bytes a cell.
    explicit ByteWorld(WorldSize size = {});
    ~ByteWorld();
    ByteWorld(const ByteWorld&) = delete;
    ByteWorld& operator=(const ByteWorld&) = delete;

    WorldSize Size() const { return size_; }
    // The bytes the planes take, both generations.
    std::size_t Bytes() const { return bytes_; }

    // Whether StepGeneration of `w` can go on here from its planes: values 0..255, and next planes that
    // are all 0 (as a reset leaves them: `nextCleared`) or equal to the current planes (as every step
    // leaves them). The rule is checked apart (HasBuiltInRule): one start serves many rules.
    static bool Holds(const TWorld& w, bool& nextCleared);
    // The planes of `w`, which Holds accepts, and its rule and divisors; the world becomes 200 x 200 if
    // it was not.
    void Take(const TWorld& w);
    // The world `start` holds, with the rule and divisors of `rules`; this world
    // takes start's size. `start` is read, not copied: it stays as it is until the next Step here has run.
    void Restart(const ByteWorld& start, const TWorld& rules);

    // A world of `size` from its cells as a picture holds them, row by row from the top, each row from the
    // left, three bytes a cell (red, green, blue): `rgb` is 3 * Width * Height bytes. `nextCleared`: as a
    // reset leaves it (the first step adds to 0), else as a step leaves it. False, and nothing changes,
    // for a size that IsWorldSize refuses or bytes of another count.
    bool Load(WorldSize size, std::span<const std::uint8_t> rgb, bool nextCleared);
    // The current world's cells in Load's order; false, and nothing written, unless `rgb` is
    // 3 * Width * Height bytes. The planes hold columns, the picture rows: the copy goes in tiles that stay
    // in the cache, and a big world's (a million cells or more) in bands of rows on as many threads as
    // SetThreads gives its steps (0: every core), started for the call.
    bool ReadOut(std::span<std::uint8_t> rgb) const;
    // The rule the next steps make: a built-in one or -1 (none), each channel's divisor 1..200. False,
    // and nothing changes, for any other.
    bool SetRule(std::int32_t rule, std::int32_t divisorRed, std::int32_t divisorGreen,
                 std::int32_t divisorBlue);
    // Any rule: a built-in one, none, or a rule of the user's own, whose program then runs over these
    // planes in the same bands of columns (CustomStep.h); the world shares the rule while it runs it.
    bool SetRule(const RuleChoice& rule, std::int32_t divisorRed, std::int32_t divisorGreen,
                 std::int32_t divisorBlue);
    // The rule and divisors the next steps make, as a world's controls hold them.
    RuleChoice Rule() const;
    std::int32_t Divisor(int channel) const { return divisors_[channel]; }

    // How many threads step this world: 0 (as it starts) for every processor this process may use
    // (UsableCores.h), except that a world under 256 x 256 cells is then stepped by this thread alone;
    // no world by more threads than it has blocks of 25 columns. Each band's threads are started at the
    // first Step that needs them and kept.
    void SetThreads(int count);
    // The threads the next Step uses.
    int StepThreads() const;

    // One generation, as StepGeneration (or StepCustom) under the rule; returns the new world's hash.
    std::uint64_t Step();
    // Step and then Measure, with the hash, in the same pass: each band measures its columns while they
    // are in its cache.
    WorldMeasure StepAndMeasure();
    // `generations` of them (none for 0 or less), the same world bit for bit, for a run that looks at
    // nothing but the last: under a built-in rule or none, up to BlockedGenerations at a time in one pass
    // over the planes (BlockedSweep.h), else Step after Step. Returns the last world's hash (Hash for
    // none). Measure's changed cells are then those that differ from the world at the last pass's start.
    std::uint64_t StepMany(int generations);
    // The most generations StepMany makes in one pass: more step more borders again for little less
    // memory moved.
    static constexpr int BlockedGenerations = 4;
    // Above this many bytes of planes (Bytes) StepMany outruns Step after Step: both generations then
    // outgrow a last-level cache, and below that the cache holds the world anyway, the tiles' borders and
    // copies costing about what they save.
    static constexpr std::size_t BlockedAbove = std::size_t{32} << 20;
    // The current world into w's current and next planes, as StepGeneration leaves them: a 200 x 200
    // world only (the survey's), else nothing is written.
    void Give(TWorld& w) const;
    // The sums of the current world, and the cells the last Step changed (0 before any), on the step's
    // threads.
    WorldMeasure Measure() const;
    // Whether the next Step adds to 0, as just after a reset (Load with nextCleared), not to the current
    // values.
    bool NextFromZero() const { return fromZero_; }
    // Sets cell (x, y) of the current world (x and y within the size, else nothing changes), as painting
    // does: the cell alone, in place, and its edge copies; what the next Step adds to stays as it was.
    void SetCell(int x, int y, const std::uint8_t (&rgb)[3]);
    // The hash Step returns, of the current world.
    std::uint64_t Hash() const;
    // Channel c (0 red, 1 green, 2 blue) of column x of the current world, rows 0..Height-1.
    const std::uint8_t* Column(int c, int x) const { return current_[c] + std::ptrdiff_t{x} * stride_ + 1; }
    int Stride() const { return stride_; }

    // For a sweep of its own (a custom rule's): the current planes, and the planes the next generation
    // goes into, whose rows 0..Height-1 it writes; then Advance refreshes their copies of the edge rows
    // (BytePlanes.h) and makes them the current world.
    BytePlanes NextPlanes();
    void Advance();

private:
    void Allocate(WorldSize size);
    // ReadOut's rows firstRow..endRow-1, tile by tile.
    void ReadOutRows(std::uint8_t* rgb, int firstRow, int endRow) const;
    int Bands();
    // The bands' hash values folded into band 0's, as if one thread had made them all.
    void FoldBands(int bands, std::size_t each);
    // Runs `job` on the bands (Job::Run(context, band)), folds their hashes and makes the next planes
    // the current world; returns the hash.
    template <typename Job> std::uint64_t RunBands(Job& job, int bands, std::size_t each);
    std::uint64_t StepCustomRule(WorldMeasure* parts);
    // Step, each band's measure into parts[band] when given.
    std::uint64_t StepWith(WorldMeasure* parts);
    std::uint64_t StepBlocked(int generations);
    void UseRules(const TWorld& rules);
    int NextOwn() const { return own_ == 0 ? 1 : 0; }
    void Flip(); // the next planes become the current world

    struct Free {
        void operator()(std::uint8_t* p) const;
    };
    WorldSize size_;
    int stride_ = 0;
    std::size_t bytes_ = 0;
    std::unique_ptr<std::uint8_t, Free> memory_;
    std::uint8_t* planes_[2][3] = {};
    const std::uint8_t* current_[3] = {};
    const std::uint8_t* before_[3] = {}; // the world before the last Step, or null
    int own_ = 0;                        // which of planes_ is current_; -1 for another world's (Restart)
    bool fromZero_ = false;              // the next step adds to 0, not to the current values (after a reset)
    std::int32_t rule_ = 0;
    std::shared_ptr<const CustomRule> custom_; // the rule of the user's own it runs, or null
    std::int32_t divisors_[3] = {1, 1, 1};
    int threads_ = 0;
    std::unique_ptr<SweepThreads> pool_;
    std::vector<std::uint32_t> values_; // the hash's values, 3 * ByteHashGroupsOf(Height) for each band
    std::vector<std::uint8_t> scratch_; // StepMany's tiles, BlockedScratchBytes for each band
};
