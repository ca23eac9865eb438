// SPDX-License-Identifier: MIT
// The byte world at every size: against the per-cell walk on every vector path and thread count, its
// torus's edges, its cells in and out, its hash, its memory, and the processors it counts.
#include "ByteNeighbours.h"
#include "ByteWorld.h"
#include "CustomStep.h"
#include "Neighbours.h"
#include "PathFixtures.h"
#include "PerCellRule.h"
#include "ReferenceGeneration.h"
#include "RuleLanguage.h"
#include "SizedWorldFixtures.h"
#include "SweepPath.h"
#include "SweepThreads.h"
#include "UsableCores.h"
#include "WorldFixtures.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

// The hash as ByteWorld.h defines it, cell by cell.
std::uint64_t HashByDefinition(const ReferenceWorld& w) {
    const int groups = (w.Height + 3) / 4;
    std::vector<std::uint32_t> values;
    for (int c = 0; c < 3; ++c)
        for (int j = 0; j < groups; ++j) {
            std::uint32_t h = 0, chain = 0;
            for (int x = 0; x < w.Width; ++x) {
                std::uint32_t word = 0;
                for (int k = 0; k < 4; ++k)
                    if (4 * j + k < w.Height)
                        word |= static_cast<std::uint32_t>(
                                    w.Current[c][static_cast<std::size_t>(x * w.Height + 4 * j + k)])
                                << (8 * k);
                chain = std::rotl(chain, HashTurn) + word;
                if ((x + 1) % 25 == 0 || x + 1 == w.Width) {
                    h = h * HashMultiplier + chain;
                    chain = 0;
                }
            }
            values.push_back(h);
        }
    return FinishByteHash(values);
}

void ExpectSameWorld(const ByteWorld& bytes, const ReferenceWorld& want, const std::string& where) {
    std::vector<std::uint8_t> got(3 * static_cast<std::size_t>(want.Width * want.Height));
    ASSERT_TRUE(bytes.ReadOut(got));
    const std::vector<std::uint8_t> expected = RgbOf(want);
    for (std::size_t i = 0; i < got.size(); ++i) {
        const int cell = static_cast<int>(i / 3);
        ASSERT_EQ(got[i], expected[i])
            << where << ": cell (" << cell % want.Width << ", " << cell / want.Width << ") channel " << i % 3;
    }
}

struct Size {
    int width, height;
};

void PrintTo(const Size& s, std::ostream* os) {
    *os << s.width << "x" << s.height;
}

// "257x129_avx2_7Threads".
std::string SizePathThreadsName(const testing::TestParamInfo<std::tuple<Size, SweepPath, int>>& info) {
    const Size s = std::get<0>(info.param);
    return std::to_string(s.width) + "x" + std::to_string(s.height) + "_" +
           SweepPathName(std::get<1>(info.param)) + "_" + std::to_string(std::get<2>(info.param)) + "Threads";
}

} // namespace

namespace {

class ByteWorldStepMany : public testing::TestWithParam<std::tuple<Size, SweepPath, int>> {};

// Several generations in one pass over the planes are the world that many single steps make, cell for
// cell and hash for hash, under every rule from a reset and not, past a pass's most generations too; and
// the step after them reads edge copies as a step leaves them.
TEST_P(ByteWorldStepMany, IsThatManySteps) {
    const auto& [size, path, threads] = GetParam();
    const OnPath on(path);
    if (!on.Runs())
        GTEST_SKIP() << "no " << SweepPathName(path) << " here";
    ByteWorld many({size.width, size.height}), steps({size.width, size.height});
    many.SetThreads(threads);
    steps.SetThreads(threads);
    for (const int rule : {0, 1, 2, 3, -1})
        for (const bool reset : {true, false}) {
            ReferenceWorld start(size.width, size.height);
            FillBusy(start, static_cast<std::uint32_t>(3 * rule + size.width + 5 * size.height));
            const std::vector<std::uint8_t> cells = RgbOf(start);
            for (int generations = 1; generations <= 5; ++generations) {
                const std::string where = "rule " + std::to_string(rule) + (reset ? " after a reset" : "") +
                                          ", " + std::to_string(generations) + " generations";
                for (ByteWorld* w : {&many, &steps}) {
                    ASSERT_TRUE(w->Load({size.width, size.height}, cells, reset));
                    ASSERT_TRUE(w->SetRule(rule, rule == 1 ? 129 : 7, 100, 1 + size.height % 200));
                }
                std::uint64_t want = 0;
                for (int g = 0; g < generations; ++g)
                    want = steps.Step();
                ASSERT_EQ(many.StepMany(generations), want) << where;
                ASSERT_FALSE(many.NextFromZero()) << where;
                for (const bool after : {false, true}) {
                    std::vector<std::uint8_t> got(cells.size()), expected(cells.size());
                    ASSERT_TRUE(many.ReadOut(got));
                    ASSERT_TRUE(steps.ReadOut(expected));
                    ASSERT_EQ(got, expected) << where << (after ? ", and a step" : "");
                    ASSERT_EQ(many.Step(), steps.Step()) << where;
                }
            }
        }
}

INSTANTIATE_TEST_SUITE_P(EverySize, ByteWorldStepMany,
                         // 130 x 2000: columns so tall that a tile is a block or two, several to a band.
                         testing::Combine(testing::Values(Size{9, 13}, Size{257, 129}, Size{1000, 8},
                                                          Size{200, 200}, Size{130, 2000}),
                                          testing::ValuesIn(Paths), testing::Values(1, 2, 7)),
                         SizePathThreadsName);

} // namespace

namespace {

class SizedByteWorld : public testing::TestWithParam<std::tuple<Size, SweepPath, int>> {};

// Every rule, from a reset's world and from a step's, generation after generation: the per-cell walk's
// cells, the hash by definition, the walk's sums and changed cells.
TEST_P(SizedByteWorld, MatchesThePerCellWalk) {
    const auto& [size, path, threads] = GetParam();
    const OnPath on(path);
    if (!on.Runs())
        GTEST_SKIP() << "no " << SweepPathName(path) << " here";
    ByteWorld bytes({size.width, size.height});
    bytes.SetThreads(threads);
    const int blocks = (size.width + 24) / 25;
    EXPECT_EQ(bytes.StepThreads(), threads < blocks ? threads : blocks);
    for (const int rule : {0, 1, 2, 3, -1})
        for (const bool reset : {true, false}) {
            ReferenceWorld slow(size.width, size.height);
            FillBusy(slow, static_cast<std::uint32_t>(rule + 7 * size.width + size.height));
            slow.Rule = rule;
            slow.Divisor[0] = rule == 1 ? 129 : 7;
            slow.Divisor[1] = 100;
            slow.Divisor[2] = 1 + size.width % 200;
            for (int c = 0; c < 3; ++c)
                slow.Next[c] = reset ? std::vector<std::int32_t>(slow.Current[c].size(), 0) : slow.Current[c];
            ASSERT_TRUE(bytes.Load({size.width, size.height}, RgbOf(slow), reset));
            ASSERT_TRUE(bytes.SetRule(rule, slow.Divisor[0], slow.Divisor[1], slow.Divisor[2]));
            for (int generation = 1; generation <= 4; ++generation) {
                const std::string where = "rule " + std::to_string(rule) + (reset ? " after a reset" : "") +
                                          ", generation " + std::to_string(generation);
                const std::vector<std::int32_t> before[3] = {slow.Current[0], slow.Current[1],
                                                             slow.Current[2]};
                ReferenceStep(slow);
                // Every other generation measured on the way, by the bands themselves.
                const std::optional<WorldMeasure> measured =
                    generation % 2 == 0 ? std::optional(bytes.StepAndMeasure()) : std::nullopt;
                const std::uint64_t hash = measured ? measured->Hash : bytes.Step();
                ExpectSameWorld(bytes, slow, where);
                if (HasFatalFailure())
                    return;
                ASSERT_EQ(hash, HashByDefinition(slow)) << where;
                ASSERT_EQ(bytes.Hash(), hash) << where;
                std::int64_t sums[3] = {};
                std::int32_t changed = 0;
                for (std::size_t i = 0; i < slow.Current[0].size(); ++i) {
                    bool differs = false;
                    for (int c = 0; c < 3; ++c) {
                        sums[c] += slow.Current[c][i];
                        differs = differs || slow.Current[c][i] != before[c][i];
                    }
                    changed += differs;
                }
                for (const WorldMeasure& m : {bytes.Measure(), measured.value_or(bytes.Measure())})
                    ASSERT_EQ(std::tie(m.SumRed, m.SumGreen, m.SumBlue, m.ChangedCells),
                              std::tie(sums[0], sums[1], sums[2], changed))
                        << where;
                if (rule == -1 && reset && generation == 1) {
                    ASSERT_EQ(sums[0] + sums[1] + sums[2], 0) << "no rule after a reset: a black world";
                }
            }
        }
}

INSTANTIATE_TEST_SUITE_P(EverySize, SizedByteWorld,
                         testing::Combine(testing::Values(Size{8, 8}, Size{9, 13}, Size{1000, 8},
                                                          Size{257, 129}, Size{200, 200}),
                                          testing::ValuesIn(Paths), testing::Values(1, 2, 7)),
                         SizePathThreadsName);

class SizedByteWorldCustom : public testing::TestWithParam<std::tuple<Size, SweepPath, int>> {};

// A rule of the user's own run by the world's own Step, its program over the same bands of columns as
// the built-in sweep's: the per-cell reading's cells (x, y and offsets across every edge), after a reset
// and not, generation after generation, and the hash by definition.
TEST_P(SizedByteWorldCustom, MatchesThePerCellReading) {
    const auto& [size, path, threads] = GetParam();
    const OnPath on(path);
    if (!on.Runs())
        GTEST_SKIP() << "no " << SweepPathName(path) << " here";
    const std::string text = "red = (green(0, 1) + blue(-3, -1) + sum_red) / 3 + x % 7\n"
                             "green += red(2, -1) - green(-1, 3) - 9\n"
                             "blue = (sum_green + sum_blue) / 17 + y % 5\n";
    const RuleCompilation compiled = CompileRule(text);
    ASSERT_FALSE(compiled.Error) << compiled.Error->Text();
    const std::optional<PerCellRule> reading = PerCellRule::Read(text);
    ASSERT_TRUE(reading);
    ByteWorld bytes({size.width, size.height});
    bytes.SetThreads(threads);
    for (const bool reset : {true, false}) {
        ReferenceWorld slow(size.width, size.height);
        FillBusy(slow, static_cast<std::uint32_t>(size.width * 31 + size.height + reset));
        ASSERT_TRUE(bytes.Load({size.width, size.height}, RgbOf(slow), reset));
        ASSERT_TRUE(bytes.SetRule(RuleChoice::Custom(compiled.Rule), 7, 100, 190));
        ASSERT_TRUE(bytes.Rule() == RuleChoice::Custom(compiled.Rule));
        SizedCells cells;
        cells.width = size.width;
        cells.height = size.height;
        cells.divisors[0] = 7, cells.divisors[1] = 100, cells.divisors[2] = 190;
        for (int c = 0; c < 3; ++c) {
            cells.current[static_cast<std::size_t>(c)] = slow.Current[c];
            cells.next[static_cast<std::size_t>(c)] =
                reset ? std::vector<std::int32_t>(slow.Current[c].size(), 0) : slow.Current[c];
        }
        for (int generation = 1; generation <= 3; ++generation) {
            std::array<std::vector<std::int32_t>, 3> next = reading->Next(cells);
            for (std::size_t c = 0; c < 3; ++c) {
                for (std::int32_t& v : next[c])
                    v = v < 0 || v > 255 ? 0 : v;
                cells.current[c] = cells.next[c] = next[c];
                slow.Current[c] = next[c];
            }
            const std::string where = (reset ? std::string("after a reset, ") : std::string()) +
                                      "generation " + std::to_string(generation);
            std::uint64_t hash = 0;
            if (generation % 2 == 0) { // measured on the way, by the bands themselves
                const WorldMeasure m = bytes.StepAndMeasure(), again = bytes.Measure();
                hash = m.Hash;
                ASSERT_EQ(std::tie(m.SumRed, m.SumGreen, m.SumBlue, m.ChangedCells),
                          std::tie(again.SumRed, again.SumGreen, again.SumBlue, again.ChangedCells))
                    << where;
            } else {
                hash = bytes.Step();
            }
            ExpectSameWorld(bytes, slow, where);
            if (HasFatalFailure())
                return;
            ASSERT_EQ(hash, HashByDefinition(slow)) << where;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EverySize, SizedByteWorldCustom,
                         testing::Combine(testing::Values(Size{8, 8}, Size{9, 13}, Size{257, 129},
                                                          Size{200, 200}),
                                          testing::ValuesIn(Paths), testing::Values(1, 2, 7)),
                         SizePathThreadsName);

// One lit cell at each corner and edge: rule 0 with divisors 1 gives each neighbour the sum it sees,
// across the edges (x wraps modulo the width, y modulo the height), on the widest path and on two bands.
TEST(ByteWorldTorus, ALitCellReachesItsNeighboursAcrossEveryEdge) {
    for (const Size size : {Size{9, 13}, Size{257, 129}})
        for (const auto& [x, y] :
             {std::pair{0, 0}, std::pair{size.width - 1, size.height - 1}, std::pair{size.width - 1, 0},
              std::pair{0, size.height - 1}, std::pair{size.width / 2, 0}, std::pair{0, size.height / 2}}) {
            ReferenceWorld slow(size.width, size.height);
            slow.At(1, x, y) = 90;
            slow.Divisor[0] = slow.Divisor[1] = slow.Divisor[2] = 1;
            ByteWorld bytes({size.width, size.height});
            bytes.SetThreads(2);
            ASSERT_TRUE(bytes.Load({size.width, size.height}, RgbOf(slow), true));
            ASSERT_TRUE(bytes.SetRule(0, 1, 1, 1));
            ReferenceStep(slow);
            bytes.Step();
            const std::string where = std::to_string(size.width) + "x" + std::to_string(size.height) +
                                      " lit at (" + std::to_string(x) + ", " + std::to_string(y) + ")";
            ASSERT_EQ(slow.At(0, (x + size.width - 1) % size.width, (y + 1) % size.height), 90) << where;
            ExpectSameWorld(bytes, slow, where);
        }
}

// A cell set by hand at each edge reaches its neighbours across the edges at the next step, after a
// reset and not; a world restarted from another's planes takes its own copy first, leaving the other's.
TEST(ByteWorldCells, ASetCellIsSteppedFromItsEdgeCopiesAndLeavesAStartAlone) {
    for (const bool reset : {true, false})
        for (const auto& [x, y] : {std::pair{0, 0}, std::pair{8, 12}, std::pair{3, 0}, std::pair{0, 12}}) {
            const std::string where =
                "(" + std::to_string(x) + ", " + std::to_string(y) + ")" + (reset ? " after a reset" : "");
            ReferenceWorld slow(9, 13);
            FillBusy(slow, 5);
            ByteWorld start({9, 13});
            ASSERT_TRUE(start.Load({9, 13}, RgbOf(slow), reset));
            ByteWorld bytes;
            auto rules = NewWorld();
            rules->Rule = RuleChoice::BuiltIn(0);
            rules->DivisorRed = rules->DivisorGreen = rules->DivisorBlue = 7;
            bytes.Restart(start, *rules);
            const std::uint8_t colour[3] = {250, 0, 131};
            bytes.SetCell(x, y, colour);
            bytes.SetCell(9, 0, colour); // outside: nothing
            EXPECT_EQ(bytes.NextFromZero(), reset) << where;
            ExpectSameWorld(start, slow, where + ": the start");
            for (int c = 0; c < 3; ++c)
                slow.At(c, x, y) = colour[c];
            ExpectSameWorld(bytes, slow, where);
            slow.Rule = 0;
            slow.Divisor[0] = slow.Divisor[1] = slow.Divisor[2] = 7;
            for (int c = 0; c < 3; ++c)
                slow.Next[c] = reset ? std::vector<std::int32_t>(slow.Current[c].size(), 0) : slow.Current[c];
            ReferenceStep(slow);
            bytes.Step();
            ExpectSameWorld(bytes, slow, where + ", stepped");
        }
}

// The probe's sums: the window's own at 200 x 200 for any int cell, and the neighbours counted round
// the torus at 9 x 13.
TEST(ByteWorldProbe, SumsTheNeighboursRoundTheTorus) {
    auto w = NewWorld();
    ::FillRandom(*w, 11);
    ClearNextPlanes(*w);
    ByteWorld bytes;
    bytes.Take(*w);
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{199, 199}, std::pair{-1, 200}, std::pair{57, 0},
                               std::pair{INT32_MIN, INT32_MAX}, std::pair{INT32_MAX, -7}}) {
        w->CellX = x, w->CellY = y;
        SumAllNeighbours(*w);
        SumLeftRight(*w);
        const ProbeSums s = ProbeSumsOf(bytes, x, y);
        const std::string where = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
        EXPECT_EQ(std::vector<std::int32_t>(s.All, s.All + 3),
                  (std::vector<std::int32_t>{w->SumRed, w->SumGreen, w->SumBlue}))
            << where;
        EXPECT_EQ(std::vector<std::int32_t>(s.Left, s.Left + 3),
                  (std::vector<std::int32_t>{w->LeftRed, w->LeftGreen, w->LeftBlue}))
            << where;
        EXPECT_EQ(std::vector<std::int32_t>(s.Right, s.Right + 3),
                  (std::vector<std::int32_t>{w->RightRed, w->RightGreen, w->RightBlue}))
            << where;
    }
    ReferenceWorld slow(9, 13);
    FillBusy(slow, 12);
    ASSERT_TRUE(bytes.Load({9, 13}, RgbOf(slow), true));
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{8, 12}, std::pair{8, 0}, std::pair{4, 6}}) {
        ProbeSums want;
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                if (dx != 0 || dy != 0)
                    for (int c = 0; c < 3; ++c) {
                        const std::int32_t v = slow.At(c, (x + dx + 9) % 9, (y + dy + 13) % 13);
                        want.All[c] += v;
                        want.Left[c] += dx <= 0 ? v : 0;
                        want.Right[c] += dx >= 0 ? v : 0;
                    }
        EXPECT_TRUE(ProbeSumsOf(bytes, x, y) == want) << "(" << x << ", " << y << ") of 9 x 13";
        EXPECT_TRUE(ProbeSumsOf(bytes, x + 9, y - 13) == want) << "(" << x << ", " << y << ") wrapped";
    }
}

// Cells in and out: a TWorld taken and given back, a picture's cells loaded and read out at any size,
// and what Load, ReadOut and SetRule refuse, which changes nothing.
TEST(ByteWorldCells, GoInAndComeOutAsTheyWere) {
    auto w = NewWorld();
    ::FillRandom(*w, 3);
    ClearNextPlanes(*w);
    ByteWorld bytes({9, 13});
    bytes.Take(*w);
    EXPECT_EQ(bytes.Size(), (WorldSize{GridSize, GridSize}));
    auto given = NewWorld();
    bytes.Give(*given);
    EXPECT_EQ(given->CurrentRed, w->CurrentRed);
    EXPECT_EQ(given->CurrentGreen, w->CurrentGreen);
    EXPECT_EQ(given->CurrentBlue, w->CurrentBlue);
    EXPECT_EQ(given->NextBlue, w->CurrentBlue);

    for (const Size size : {Size{9, 13}, Size{1000, 8}, Size{8, 300}}) {
        ReferenceWorld cells(size.width, size.height);
        FillBusy(cells, 11);
        const std::vector<std::uint8_t> rgb = RgbOf(cells);
        ASSERT_TRUE(bytes.Load({size.width, size.height}, rgb, false));
        std::vector<std::uint8_t> out(rgb.size());
        ASSERT_TRUE(bytes.ReadOut(out));
        EXPECT_EQ(out, rgb) << size.width << "x" << size.height;
        EXPECT_EQ(bytes.Hash(), HashByDefinition(cells));
    }
    const std::uint64_t hash = bytes.Hash();
    const std::vector<std::uint8_t> wrongCount(3 * 8 * 300 - 1);
    EXPECT_FALSE(bytes.Load({8, 300}, wrongCount, false));
    EXPECT_FALSE(bytes.Load({7, 300}, std::vector<std::uint8_t>(3 * 7 * 300), false));
    std::vector<std::uint8_t> small(10, 42);
    EXPECT_FALSE(bytes.ReadOut(small));
    EXPECT_EQ(small, std::vector<std::uint8_t>(10, 42));
    EXPECT_FALSE(bytes.SetRule(4, 1, 1, 1));
    EXPECT_FALSE(bytes.SetRule(0, 0, 1, 1));
    EXPECT_FALSE(bytes.SetRule(0, 1, 201, 1));
    EXPECT_EQ(bytes.Size(), (WorldSize{8, 300}));
    EXPECT_EQ(bytes.Hash(), hash);
    bytes.Give(*given); // not 200 x 200: nothing written
    EXPECT_EQ(given->CurrentRed, w->CurrentRed);
}

// A big world's cells read out in tiles and in bands of rows on threads: tiles cut short at the right
// and bottom edges, bands of an uneven count of tiles, a narrow world's rows, one thread or several.
TEST(ByteWorldReadOut, GivesTheCellsLoadedAtAnySizeOnAnyThreads) {
    for (const Size size : {Size{129, 257}, Size{1100, 1030}, Size{72, 16383}})
        for (const int threads : {1, 3, 4, 0}) {
            ReferenceWorld cells(size.width, size.height);
            FillBusy(cells, 5);
            const std::vector<std::uint8_t> rgb = RgbOf(cells);
            ByteWorld bytes({size.width, size.height});
            bytes.SetThreads(threads);
            ASSERT_TRUE(bytes.Load({size.width, size.height}, rgb, false));
            std::vector<std::uint8_t> out(rgb.size(), 0xA5);
            ASSERT_TRUE(bytes.ReadOut(out));
            EXPECT_TRUE(out == rgb) << size.width << "x" << size.height << " on " << threads << " threads";
        }
}

// Equal worlds hash alike however they were made and stepped; a value moved to another cell does not.
TEST(ByteWorldHash, FollowsTheCellsAlone) {
    ReferenceWorld cells(257, 129);
    FillBusy(cells, 5);
    ByteWorld one({257, 129}), other({8, 8});
    ASSERT_TRUE(one.Load({257, 129}, RgbOf(cells), true));
    ASSERT_TRUE(other.Load({257, 129}, RgbOf(cells), true));
    one.SetThreads(1);
    other.SetThreads(7);
    EXPECT_EQ(one.Hash(), other.Hash());
    for (int generation = 0; generation < 3; ++generation)
        EXPECT_EQ(one.Step(), other.Step()) << generation;
    // Within a group of four rows, to the next group, to the next column, past a block of 25 columns,
    // 32 columns on (where a rotation comes round again), to the last row.
    for (const auto& [x, y] : {std::pair{0, 1}, std::pair{0, 4}, std::pair{1, 0}, std::pair{25, 0},
                               std::pair{32, 0}, std::pair{0, 128}}) {
        ReferenceWorld moved = cells;
        moved.At(0, 0, 0) = 200;
        moved.At(0, x, y) = 10;
        ReferenceWorld before = cells;
        before.At(0, 0, 0) = 10;
        before.At(0, x, y) = 200;
        EXPECT_NE(HashByDefinition(moved), HashByDefinition(before)) << x << ", " << y;
    }
}

// Sizes: the limits refused, the planes within 8 bytes a cell.
TEST(ByteWorldSize, KeepsToItsLimitsAndEightBytesACell) {
    for (const WorldSize bad :
         {WorldSize{7, 8}, WorldSize{8, 7}, WorldSize{16385, 8}, WorldSize{8, 16385}, WorldSize{8192, 8193}})
        EXPECT_THROW(ByteWorld{bad}, std::invalid_argument) << bad.Width << "x" << bad.Height;
    EXPECT_TRUE(IsWorldSize({8192, 8192}));
    EXPECT_TRUE(IsWorldSize({16384, 4096}));
    for (const WorldSize size :
         {WorldSize{8, 8}, WorldSize{9, 13}, WorldSize{1000, 8}, WorldSize{200, 200}, WorldSize{16384, 8}})
        EXPECT_LE(ByteWorld(size).Bytes(), 8 * static_cast<std::size_t>(CellsOf(size)))
            << size.Width << "x" << size.Height;
}

// A world under 256 x 256 on one thread by default; a bigger one on every processor it may use.
TEST(ByteWorldThreads, DefaultToEveryUsableCoreForBigWorlds) {
    EXPECT_EQ(ByteWorld({255, 256}).StepThreads(), 1);
    const int cores = UsableCores();
    EXPECT_EQ(ByteWorld({1000, 1000}).StepThreads(), cores < 40 ? cores : 40);
}

// Job after job, every band runs once, each on the same thread as before, band 0 on the caller's; the
// pool starts its threads once.
TEST(SweepThreads, RunEveryBandOncePerJobOnTheSameThreads) {
    struct Tally {
        std::atomic<int> runs[5] = {};
        std::mutex mutex;
        std::set<std::pair<int, std::thread::id>> where;
    } tally;
    SweepThreads pool(5);
    ASSERT_EQ(pool.Bands(), 5);
    for (int job = 1; job <= 200; ++job) {
        pool.Run(
            [](void* context, int band) {
                auto& t = *static_cast<Tally*>(context);
                t.runs[band].fetch_add(1, std::memory_order_relaxed);
                const std::lock_guard lock(t.mutex);
                t.where.emplace(band, std::this_thread::get_id());
            },
            &tally);
        for (int band = 0; band < 5; ++band)
            ASSERT_EQ(tally.runs[band].load(std::memory_order_relaxed), job) << "band " << band;
    }
    ASSERT_EQ(tally.where.size(), 5u) << "one thread a band, the same every job";
    EXPECT_EQ(tally.where.begin()->second, std::this_thread::get_id());
    std::set<std::thread::id> threads;
    for (const auto& [band, id] : tally.where)
        threads.insert(id);
    EXPECT_EQ(threads.size(), 5u);
}

// The processors of the affinity mask, not of the machine.
TEST(UsableCores, CountsTheAffinityMask) {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(UsableCores(), CPU_COUNT(&all));
    int first = 0;
    while (!CPU_ISSET(first, &all))
        ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const int counted = UsableCores();
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(counted, 1);
}

} // namespace

// A custom rule stepped through the byte world's own planes: the sweep writes the rows alone, so the
// second generation reads the copies of the edge rows that Advance refreshed, as the window's world
// reads its wrapped rows.
TEST(ByteWorldCustom, GenerationsThroughItsPlanesGoOnAsTheWindowsWorldDoes) {
    const RuleCompilation c = CompileRule("red = (green(0, 1) + blue(0, -1) + sum_red) / 3\n"
                                          "green += red(1, -1) - green(-1, 1) - 9\n"
                                          "blue = (sum_green + sum_blue) / 17 + y % 5\n");
    ASSERT_FALSE(c.Error) << c.Error->Text();
    auto w = NewWorld();
    FillRandom(*w, 33);
    w->NextRed = w->CurrentRed, w->NextGreen = w->CurrentGreen, w->NextBlue = w->CurrentBlue;
    w->Rule = RuleChoice::Custom(c.Rule);
    ByteWorld bytes;
    bytes.Take(*w);
    const std::int32_t divisors[3] = {w->DivisorRed, w->DivisorGreen, w->DivisorBlue};
    for (int generation = 1; generation <= 3; ++generation) {
        StepCustom(*w);
        StepCustomBytes(bytes.NextPlanes(), *c.Rule, divisors, false, 0, GridSize);
        bytes.Advance();
        auto out = NewWorld();
        bytes.Give(*out);
        ASSERT_TRUE(out->CurrentRed == w->CurrentRed && out->CurrentGreen == w->CurrentGreen &&
                    out->CurrentBlue == w->CurrentBlue)
            << "generation " << generation;
    }
}
