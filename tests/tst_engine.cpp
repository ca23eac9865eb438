// SPDX-License-Identifier: MIT
// The world engine: wrap-around, neighbourhood sums, the built-in rules and the generation step.
#include "ByteWorld.h"
#include "Division.h"
#include "Generation.h"
#include "Measure.h"
#include "Neighbours.h"
#include "PathFixtures.h"
#include "ReferenceGeneration.h"
#include "SplitStep.h"
#include "Statistics.h"
#include "SweepPath.h"
#include "WorldFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace {

void SetCell(TWorld& w, int x, int y, int r, int g, int b) {
    const int i = PlaneIndex(x, y);
    w.CurrentRed[i] = r;
    w.CurrentGreen[i] = g;
    w.CurrentBlue[i] = b;
}

} // namespace

TEST(WrapIndex, IsAFloorModuloForEveryInt) {
    const std::pair<std::int32_t, std::int32_t> cases[] = {
        {-1, 199}, {200, 0}, {199, 199}, {0, 0}, {-200, 0}, {399, 199}, {-201, 199}, {-800, 0}, {-1001, 199}};
    for (auto [a, expected] : cases)
        EXPECT_EQ(WrapIndex(a), expected) << a;
    for (std::int32_t a = -200; a <= 1000; ++a)
        ASSERT_EQ(WrapIndex(a), (a + 200) % 200) << a;
    for (std::int32_t a : {INT_MIN, INT_MIN + 1, INT_MAX, -1'000'000'007})
        EXPECT_TRUE(WrapIndex(a) >= 0 && WrapIndex(a) < GridSize) << a;
}

TEST(Neighbours, OfTheCornerCellWrapAroundTheTorus) {
    auto w = NewWorld();
    // Give each cell a distinct value so the sum names exactly which cells were read.
    const std::set<std::pair<int, int>> expected = {{199, 199}, {199, 0}, {199, 1}, {0, 199},
                                                    {0, 1},     {1, 199}, {1, 0},   {1, 1}};
    for (auto [x, y] : expected)
        SetCell(*w, x, y, 1, 2, 3);
    SetCell(*w, 0, 0, 100, 100, 100); // the centre is never counted
    w->CellX = 0;
    w->CellY = 0;
    SumAllNeighbours(*w);
    EXPECT_EQ(std::make_tuple(w->SumRed, w->SumGreen, w->SumBlue), std::make_tuple(8, 16, 24));
}

TEST(Neighbours, UniformWorldsGiveTheExtremes) {
    auto w = NewWorld();
    for (int v : {0, 255}) {
        FillUniform(*w, v, v, v);
        for (auto [x, y] : {std::pair{0, 0}, {199, 199}, {57, 3}}) {
            w->CellX = x;
            w->CellY = y;
            SumAllNeighbours(*w);
            SumLeftRight(*w);
            EXPECT_EQ(std::make_tuple(w->SumRed, w->SumGreen, w->SumBlue),
                      std::make_tuple(8 * v, 8 * v, 8 * v));
            for (std::int32_t s :
                 {w->LeftRed, w->LeftGreen, w->LeftBlue, w->RightRed, w->RightGreen, w->RightBlue})
                EXPECT_EQ(s, 5 * v);
        }
    }
}

TEST(Neighbours, ASingleBrightCellCountsInTheRightNeighbourhoods) {
    auto w = NewWorld();
    SetCell(*w, 5, 5, 1, 0, 0);
    const std::set<std::pair<int, int>> inLeft = {{6, 4}, {6, 5}, {6, 6}, {5, 4}, {5, 6}};
    const std::set<std::pair<int, int>> inRight = {{4, 4}, {4, 5}, {4, 6}, {5, 4}, {5, 6}};
    for (int x = 2; x <= 8; ++x)
        for (int y = 2; y <= 8; ++y) {
            w->CellX = x;
            w->CellY = y;
            SumAllNeighbours(*w);
            SumLeftRight(*w);
            const bool neighbour = std::abs(x - 5) <= 1 && std::abs(y - 5) <= 1 && !(x == 5 && y == 5);
            EXPECT_EQ(w->SumRed, neighbour ? 1 : 0) << x << "," << y;
            EXPECT_EQ(w->LeftRed, inLeft.count({x, y}) ? 1 : 0) << x << "," << y;
            EXPECT_EQ(w->RightRed, inRight.count({x, y}) ? 1 : 0) << x << "," << y;
        }
}

TEST(Neighbours, RightMinusLeftIsTheDifferenceOfTheSideColumns) {
    auto w = NewWorld();
    FillRandom(*w, 7);
    for (auto [x, y] : {std::pair{0, 0}, {199, 0}, {0, 199}, {100, 37}, {199, 199}}) {
        w->CellX = x;
        w->CellY = y;
        SumLeftRight(*w);
        auto column = [&](const Plane& p, int cx) {
            int s = 0;
            for (int dy = -1; dy <= 1; ++dy)
                s += p[PlaneIndex(WrapIndex(cx), WrapIndex(y + dy))];
            return s;
        };
        EXPECT_EQ(w->RightRed - w->LeftRed, column(w->CurrentRed, x + 1) - column(w->CurrentRed, x - 1));
        EXPECT_EQ(w->RightGreen - w->LeftGreen,
                  column(w->CurrentGreen, x + 1) - column(w->CurrentGreen, x - 1));
        EXPECT_EQ(w->RightBlue - w->LeftBlue, column(w->CurrentBlue, x + 1) - column(w->CurrentBlue, x - 1));
    }
}

TEST(Neighbours, OfAnyIntCellAreThoseOfTheWrappedCell) {
    auto w = NewWorld();
    FillRandom(*w, 5);
    const std::pair<std::int32_t, std::int32_t> cells[] = {{INT_MAX, INT_MAX}, {INT_MIN, INT_MIN},
                                                           {INT_MAX, INT_MIN}, {INT_MIN + 1, INT_MAX - 1},
                                                           {-1, 200},          {-201, 400}};
    for (auto [x, y] : cells) {
        SCOPED_TRACE(testing::Message() << x << "," << y);
        auto wrapped = std::make_unique<TWorld>(*w);
        wrapped->CellX = WrapIndex(x);
        wrapped->CellY = WrapIndex(y);
        SumAllNeighbours(*wrapped);
        SumLeftRight(*wrapped);
        w->CellX = x;
        w->CellY = y;
        SumAllNeighbours(*w);
        SumLeftRight(*w);
        EXPECT_EQ(std::make_tuple(w->SumRed, w->SumGreen, w->SumBlue),
                  std::make_tuple(wrapped->SumRed, wrapped->SumGreen, wrapped->SumBlue));
        EXPECT_EQ(
            std::make_tuple(w->LeftRed, w->LeftGreen, w->LeftBlue, w->RightRed, w->RightGreen, w->RightBlue),
            std::make_tuple(wrapped->LeftRed, wrapped->LeftGreen, wrapped->LeftBlue, wrapped->RightRed,
                            wrapped->RightGreen, wrapped->RightBlue));
        EXPECT_EQ(std::make_pair(w->CellX, w->CellY), std::make_pair(x, y)); // the probe's cell stays as set
    }
}

// One cell's next values after one generation of a world that is uniform but for that cell's
// neighbourhood; each case is a rule's edge from the rule table.
struct RuleCase {
    const char* name;
    int rule;
    int divisorRed, divisorGreen, divisorBlue;
    int r, g, b;             // uniform current value of the world
    int nextBefore;          // every next value before the pass
    int nextR, nextG, nextB; // expected next values of every cell
};

void PrintTo(const RuleCase& c, std::ostream* os) {
    *os << c.name << ": rule " << c.rule << ", divisors " << c.divisorRed << "/" << c.divisorGreen << "/"
        << c.divisorBlue;
}

class RuleTable : public testing::TestWithParam<RuleCase> {};

TEST_P(RuleTable, GivesTheAmountsOfTheRule) {
    const RuleCase& c = GetParam();
    auto w = NewWorld();
    w->Rule = RuleChoice::BuiltIn(c.rule);
    w->DivisorRed = c.divisorRed;
    w->DivisorGreen = c.divisorGreen;
    w->DivisorBlue = c.divisorBlue;
    FillUniform(*w, c.r, c.g, c.b);
    w->NextRed.fill(c.nextBefore);
    w->NextGreen.fill(c.nextBefore);
    w->NextBlue.fill(c.nextBefore);
    ComputeNextGeneration(*w);
    for (int i : {0, 12345, CellCount - 1}) {
        EXPECT_EQ(w->NextRed[i], c.nextR) << i;
        EXPECT_EQ(w->NextGreen[i], c.nextG) << i;
        EXPECT_EQ(w->NextBlue[i], c.nextB) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, RuleTable,
    testing::Values(
        // The first generation after a reset adds onto 0: (2040 + 2040) div 180 = 22, div 185 = 22, div 190
        // = 21.
        RuleCase{"Rule0WhiteAfterReset", 0, 180, 185, 190, 255, 255, 255, 0, 22, 22, 21},
        // Grey with equal divisors stays grey: 8*100*2 div 50 = 32 on top of 100.
        RuleCase{"Rule0GreyEqualDivisors", 0, 50, 50, 50, 100, 100, 100, 100, 132, 132, 132},
        // Divisor 1: 100 + (800 + 800) exceeds 255, so the value drops to 0.
        RuleCase{"Rule0DivisorOneOverflows", 0, 1, 200, 200, 100, 100, 100, 100, 0, 108, 108},
        RuleCase{"Rule1", 1, 7, 200, 3, 10, 20, 30, 0, 2 * 160 / 7, 2 * 240 / 200, 2 * 80 / 3},
        // Rule 2 on grey: all sums equal, nothing added; from a reset the world turns black.
        RuleCase{"Rule2Grey", 2, 180, 185, 190, 90, 90, 90, 0, 0, 0, 0},
        // Red is smallest, green in the middle, blue largest: red 7 and green 13, blue nothing.
        RuleCase{"Rule2Ordered", 2, 180, 185, 190, 1, 2, 3, 10, 17, 23, 10},
        // From 250: red gets 64 div 12 = 5 and stays at 255; blue gets 24 div 4 = 6 and drops to 0.
        RuleCase{"DropOnlyAbove255", 0, 12, 200, 4, 0, 3, 5, 250, 255, 250, 0},
        RuleCase{"Rule3Grey", 3, 180, 185, 190, 90, 90, 90, 0, 0, 0, 0},
        RuleCase{"Rule3Ordered", 3, 180, 185, 190, 1, 2, 3, 0, 3, 7, 0},
        RuleCase{"NoRuleAfterReset", -1, 180, 185, 190, 200, 100, 50, 0, 0, 0, 0},
        RuleCase{"NoRuleKeepsTheWorld", -1, 180, 185, 190, 200, 100, 50, 77, 77, 77, 77},
        RuleCase{"UnknownRule", 4, 180, 185, 190, 200, 100, 50, 77, 77, 77, 77}),
    [](const testing::TestParamInfo<RuleCase>& info) { return std::string(info.param.name); });

TEST(Rules, Rule3ComparesRightSumsForRedAndLeftSumsForGreenAndBlue) {
    // Right block: red 300, green 100, blue 100. Left block: red 100, green 200, blue 300.
    auto w = NewWorld();
    w->Rule = RuleChoice::BuiltIn(3);
    const int x = 50, y = 50;
    // Column x+1 gives the right block, column x-1 the left; the shared cells above and below stay 0.
    auto column = [&](int cx, int r, int g, int b) {
        for (int dy = -1; dy <= 1; ++dy)
            SetCell(*w, cx, y + dy, r, g, b);
    };
    column(x + 1, 100, 33, 33);
    SetCell(*w, x + 1, y, 100, 34, 34);
    column(x - 1, 33, 66, 100);
    SetCell(*w, x - 1, y, 34, 68, 100);
    w->CellX = x;
    w->CellY = y;
    SumLeftRight(*w);
    ASSERT_EQ(std::make_tuple(w->RightRed, w->RightGreen, w->RightBlue), std::make_tuple(300, 100, 100));
    ASSERT_EQ(std::make_tuple(w->LeftRed, w->LeftGreen, w->LeftBlue), std::make_tuple(100, 200, 300));
    ComputeNextGeneration(*w);
    const int i = PlaneIndex(x, y);
    EXPECT_EQ(std::make_tuple(w->NextRed[i], w->NextGreen[i], w->NextBlue[i]), std::make_tuple(0, 7, 0));
}

TEST(Commit, MakesTheNextPlanesCurrentAndKeepsThem) {
    auto w = NewWorld();
    FillRandom(*w, 3);
    w->NextRed = w->CurrentGreen;
    w->NextGreen = w->CurrentBlue;
    w->NextBlue = w->CurrentRed;
    const Plane r = w->NextRed, g = w->NextGreen, b = w->NextBlue;
    CommitGeneration(*w);
    EXPECT_EQ(w->CurrentRed, r);
    EXPECT_EQ(w->CurrentGreen, g);
    EXPECT_EQ(w->CurrentBlue, b);
    EXPECT_EQ(w->NextRed, r);
    EXPECT_EQ(w->NextBlue, b);
}

// The fast pass must give exactly what walking the grid cell by cell gives, generation after
// generation, for every rule and a spread of divisors, starting from a reset (next planes 0).
struct Equivalence {
    int rule;
    int red, green, blue;
    bool pictureLike;
};

std::string EquivalenceName(const Equivalence& e) {
    return (e.rule < 0 ? std::string("NoRule") : "Rule" + std::to_string(e.rule)) + "_Divisors" +
           std::to_string(e.red) + "_" + std::to_string(e.green) + "_" + std::to_string(e.blue) +
           (e.pictureLike ? "_PictureLike" : "_Random");
}

void PrintTo(const Equivalence& e, std::ostream* os) {
    *os << EquivalenceName(e);
}

class FastPassEquivalence : public testing::TestWithParam<std::tuple<Equivalence, SweepPath>> {};

TEST_P(FastPassEquivalence, MatchesThePerCellWalk) {
    const auto& [e, path] = GetParam();
    const OnPath on(path);
    if (!on.Runs())
        GTEST_SKIP() << "no " << SweepPathName(path) << " here";
    auto fast = NewWorld();
    auto slow = NewWorld();
    for (TWorld* w : {fast.get(), slow.get()}) {
        if (e.pictureLike)
            FillPictureLike(*w, 11);
        else
            FillRandom(*w, 11);
        w->Rule = RuleChoice::BuiltIn(e.rule);
        w->DivisorRed = e.red;
        w->DivisorGreen = e.green;
        w->DivisorBlue = e.blue;
        ClearNextPlanes(*w);
    }
    for (int generation = 1; generation <= 300; ++generation) {
        ComputeNextGeneration(*fast);
        ReferenceComputeNextGeneration(*slow);
        ASSERT_EQ(fast->NextRed, slow->NextRed) << "generation " << generation;
        ASSERT_EQ(fast->NextGreen, slow->NextGreen) << "generation " << generation;
        ASSERT_EQ(fast->NextBlue, slow->NextBlue) << "generation " << generation;
        CommitGeneration(*fast);
        CommitGeneration(*slow);
    }
}

INSTANTIATE_TEST_SUITE_P(
    AllRules, FastPassEquivalence,
    testing::Combine(testing::Values(Equivalence{0, 180, 185, 190, true}, Equivalence{0, 1, 7, 200, false},
                                     Equivalence{0, 2, 3, 64, true}, Equivalence{1, 180, 185, 190, false},
                                     Equivalence{1, 1, 7, 200, true}, Equivalence{1, 129, 5, 128, false},
                                     Equivalence{2, 180, 185, 190, true}, Equivalence{2, 1, 1, 1, false},
                                     Equivalence{3, 180, 185, 190, true}, Equivalence{3, 7, 7, 7, false},
                                     Equivalence{-1, 180, 185, 190, true}),
                     testing::ValuesIn(Paths)),
    [](const auto& info) {
        return EquivalenceName(std::get<0>(info.param)) + "_" + SweepPathName(std::get<1>(info.param));
    });

// A step (compute and commit in one sweep, measuring on its way) leaves exactly the planes of a
// compute and a commit, and measures exactly what the measuring commit does, generation after
// generation: from a reset (next planes 0) and from next planes unlike the current ones.
struct StepCase {
    int rule;
    bool nextCleared;
    SweepPath path;
};

std::string StepCaseName(const StepCase& c) {
    return (c.rule < 0 ? std::string("NoRule") : "Rule" + std::to_string(c.rule)) +
           (c.nextCleared ? "_FromAReset_" : "_FromOtherNextPlanes_") + SweepPathName(c.path);
}

void PrintTo(const StepCase& c, std::ostream* os) {
    *os << StepCaseName(c);
}

class StepSweep : public testing::TestWithParam<StepCase> {};

TEST_P(StepSweep, IsAComputeAndAMeasuringCommit) {
    const StepCase& c = GetParam();
    const OnPath on(c.path);
    if (!on.Runs())
        GTEST_SKIP() << "no " << SweepPathName(c.path) << " here";
    auto start = NewWorld();
    FillRandom(*start, 6); // next planes random when not cleared
    start->NextRed = start->CurrentGreen;
    start->NextGreen = start->CurrentBlue;
    start->NextBlue = start->CurrentRed;
    FillPictureLike(*start, 5);
    if (c.nextCleared)
        ClearNextPlanes(*start);
    start->Rule = RuleChoice::BuiltIn(c.rule);
    start->DivisorRed = 3;
    start->DivisorGreen = 7;
    start->DivisorBlue = 200;
    // No parts: StepGeneration; else StepAndMeasure of those parts, or the stepper split between two
    // threads, the right half taken in turn by the helper, by the stepping thread, and by the first.
    struct Way {
        std::optional<MeasureParts> parts;
        bool split = false;
    };
    constexpr SplitStepper::Taker takers[] = {SplitStepper::Taker::Helper, SplitStepper::Taker::Stepper,
                                              SplitStepper::Taker::Either};
    SplitStepper stepper;
    int splitSteps = 0;
    for (const Way way :
         {Way{}, Way{MeasureParts::All}, Way{MeasureParts::Statistics}, Way{MeasureParts::Hash},
          Way{MeasureParts::All, true}, Way{MeasureParts::Statistics, true}, Way{MeasureParts::Hash, true}}) {
        const std::optional<MeasureParts> parts = way.parts;
        SCOPED_TRACE(!parts ? "StepGeneration"
                            : std::string(way.split ? "SplitStepper" : "StepAndMeasure") + ", parts " +
                                  std::to_string(static_cast<int>(*parts)));
        auto stepped = std::make_unique<TWorld>(*start);
        auto plain = std::make_unique<TWorld>(*start);
        for (int generation = 1; generation <= 12; ++generation) {
            ComputeNextGeneration(*plain);
            if (!parts) {
                StepGeneration(*stepped);
                CommitGeneration(*plain);
            } else {
                stepper.SteerForTest(takers[generation % 3]);
                splitSteps += way.split;
                const WorldMeasure got =
                    way.split ? stepper.Step(*stepped, *parts) : StepAndMeasure(*stepped, *parts);
                const WorldMeasure want = MeasureAndCommit(*plain, *parts);
                ASSERT_EQ(got.SumRed, want.SumRed) << "generation " << generation;
                ASSERT_EQ(got.SumGreen, want.SumGreen) << "generation " << generation;
                ASSERT_EQ(got.SumBlue, want.SumBlue) << "generation " << generation;
                ASSERT_EQ(got.ChangedCells, want.ChangedCells) << "generation " << generation;
                ASSERT_EQ(got.Hash, want.Hash) << "generation " << generation;
            }
            ASSERT_EQ(stepped->CurrentRed, plain->CurrentRed) << "generation " << generation;
            ASSERT_EQ(stepped->CurrentGreen, plain->CurrentGreen) << "generation " << generation;
            ASSERT_EQ(stepped->CurrentBlue, plain->CurrentBlue) << "generation " << generation;
            ASSERT_EQ(stepped->NextRed, plain->NextRed) << "generation " << generation;
            ASSERT_EQ(stepped->NextGreen, plain->NextGreen) << "generation " << generation;
            ASSERT_EQ(stepped->NextBlue, plain->NextBlue) << "generation " << generation;
        }
    }
    // Both threads stepped right halves: a third of the split steps each, steered, and the rest
    // whichever claimed them first. A world without a rule is never split.
    const SplitStepper::Paths taken = stepper.Taken();
    if (!stepper.HasHelper() || !HasRule(*start)) {
        EXPECT_EQ(taken.Helper + taken.Stepper, 0u);
        return;
    }
    EXPECT_GE(taken.Helper, static_cast<std::uint64_t>(splitSteps / 3));
    EXPECT_GE(taken.Stepper, static_cast<std::uint64_t>(splitSteps / 3));
    EXPECT_EQ(taken.Helper + taken.Stepper, static_cast<std::uint64_t>(splitSteps));
}

std::vector<StepCase> StepCases() {
    std::vector<StepCase> cases;
    for (SweepPath path : Paths)
        for (auto [rule, nextCleared] : {std::pair{0, true},
                                         {0, false},
                                         {1, true},
                                         {1, false},
                                         {2, true},
                                         {2, false},
                                         {3, true},
                                         {3, false},
                                         {-1, true}})
            cases.push_back({rule, nextCleared, path});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(AllRules, StepSweep, testing::ValuesIn(StepCases()),
                         [](const auto& info) { return StepCaseName(info.param); });

// Stepped, then destroyed, again and again: before its helper has run, while the helper still spins
// after the step it took, and once it sleeps. Every step is StepAndMeasure's.
TEST(SplitStep, IsMadeUsedAndDestroyedWithItsHelperAwakeOrAsleep) {
    auto split = NewWorld();
    FillPictureLike(*split, 8);
    split->Rule = RuleChoice::BuiltIn(3);
    auto alone = std::make_unique<TWorld>(*split);
    for (int round = 0; round < 90; ++round) {
        SplitStepper stepper;
        const int steps = round % 3; // none, one taken by the helper, one by each thread
        for (int s = 0; s < steps; ++s) {
            stepper.SteerForTest(s == 0 ? SplitStepper::Taker::Helper : SplitStepper::Taker::Stepper);
            const WorldMeasure got = stepper.Step(*split);
            const WorldMeasure want = StepAndMeasure(*alone);
            ASSERT_EQ(std::tie(got.SumRed, got.SumGreen, got.SumBlue, got.ChangedCells, got.Hash),
                      std::tie(want.SumRed, want.SumGreen, want.SumBlue, want.ChangedCells, want.Hash))
                << "round " << round;
            ASSERT_EQ(split->CurrentRed, alone->CurrentRed) << "round " << round;
            ASSERT_EQ(split->CurrentGreen, alone->CurrentGreen) << "round " << round;
            ASSERT_EQ(split->CurrentBlue, alone->CurrentBlue) << "round " << round;
        }
        if (stepper.HasHelper()) {
            EXPECT_EQ(stepper.Taken().Helper, steps > 0 ? 1u : 0u) << "round " << round;
        }
        if (round % 6 >= 3) // twenty times the helper's spin: it has gone to sleep
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The division the pass uses, against plain integer division: every divisor the track bars give
// against every amount a rule can make (at most 2 * 8 * 255 = 4080).
TEST(Division, IsExactForEveryDivisorAndEveryAmount) {
    for (std::int32_t d = 1; d <= 200; ++d) {
        const Division division = MakeDivision(d);
        for (int s = 0; s <= 4080; ++s)
            ASSERT_EQ(Divide(static_cast<DivisionLane>(s), division), s / d) << s << " div " << d;
    }
    // Below 1 nothing is divided.
    for (std::int32_t d : {1, 0, -1, INT_MIN})
        for (int s = 0; s <= 4080; ++s)
            ASSERT_EQ(Divide(static_cast<DivisionLane>(s), MakeDivision(d)), s) << s << " div " << d;
}

// The pass feeds each channel its own amount and divisor: the largest amounts (a white world) and
// a random spread, one generation each, under both dividing rules.
class FastPass : public testing::TestWithParam<SweepPath> {};

TEST_P(FastPass, DividesEachChannelLikeThePerCellWalk) {
    const OnPath on(GetParam());
    if (!on.Runs())
        GTEST_SKIP() << "no " << SweepPathName(GetParam()) << " here";
    const std::tuple<int, int, int> divisors[] = {{1, 200, 129}, {128, 3, 2}, {199, 127, 64}};
    auto fast = NewWorld();
    auto slow = NewWorld();
    for (int rule : {0, 1})
        for (bool white : {true, false})
            for (auto [red, green, blue] : divisors) {
                for (TWorld* w : {fast.get(), slow.get()}) {
                    if (white)
                        FillUniform(*w, 255, 255, 255);
                    else
                        FillRandom(*w, static_cast<std::uint32_t>(red + rule));
                    w->Rule = RuleChoice::BuiltIn(rule);
                    w->DivisorRed = red;
                    w->DivisorGreen = green;
                    w->DivisorBlue = blue;
                    ClearNextPlanes(*w);
                }
                ComputeNextGeneration(*fast);
                ReferenceComputeNextGeneration(*slow);
                SCOPED_TRACE(testing::Message() << "rule " << rule << (white ? ", white" : ", random")
                                                << ", divisors " << red << "/" << green << "/" << blue);
                ASSERT_EQ(fast->NextRed, slow->NextRed);
                ASSERT_EQ(fast->NextGreen, slow->NextGreen);
                ASSERT_EQ(fast->NextBlue, slow->NextBlue);
            }
}

// A compute that finds the cells it changes computes the same next planes as one that does not, and
// finds exactly the cells a comparison of the planes finds: few of them (bright cells on the edges and
// corners of a dark world, and a whole row, whose neighbourhoods wrap around) or most (a random world),
// over a few generations of every rule. Under no rule it finds nothing and leaves the map of no world.
TEST_P(FastPass, FindsExactlyTheCellsItChanges) {
    const OnPath on(GetParam());
    if (!on.Runs())
        GTEST_SKIP() << "no " << SweepPathName(GetParam()) << " here";
    const auto seeded = [](TWorld& w) {
        for (auto [x, y] : {std::pair{0, 0}, {199, 0}, {0, 199}, {199, 199}, {0, 77}, {123, 199}, {64, 100}})
            w.CurrentRed[PlaneIndex(x, y)] = w.CurrentGreen[PlaneIndex(x, y)] =
                w.CurrentBlue[PlaneIndex(x, y)] = 255;
        for (int x = 0; x < GridSize; ++x)
            w.CurrentGreen[PlaneIndex(x, 150)] = 240;
    };
    auto w = NewWorld();
    auto plain = NewWorld();
    static ChangedCells found, compared;
    for (int rule = 0; rule < BuiltInRuleCount; ++rule)
        for (bool random : {false, true}) {
            *w = TWorld{};
            if (random)
                FillRandom(*w, static_cast<std::uint32_t>(rule + 1));
            else
                seeded(*w);
            w->Rule = RuleChoice::BuiltIn(rule);
            w->DivisorRed = 2;
            w->DivisorGreen = 9;
            w->DivisorBlue = 1;
            for (int generation = 1; generation <= 3; ++generation) {
                SCOPED_TRACE(testing::Message() << "rule " << rule << (random ? ", random" : ", seeded")
                                                << ", generation " << generation);
                *plain = *w;
                ComputeNextGeneration(*plain);
                ComputeNextGeneration(*w, found);
                ASSERT_EQ(w->NextRed, plain->NextRed);
                ASSERT_EQ(w->NextGreen, plain->NextGreen);
                ASSERT_EQ(w->NextBlue, plain->NextBlue);
                ASSERT_TRUE(found.Of(*w));
                ASSERT_FALSE(found.Of(*plain));
                FindChangedCells(*w, compared);
                ASSERT_TRUE(
                    std::equal(found.Words(), found.Words() + ChangedCells::WordCount, compared.Words()));
                if (!random) { // some change, not all
                    ASSERT_NE(std::count(compared.Words(), compared.Words() + ChangedCells::WordCount, 0),
                              ChangedCells::WordCount);
                }
                CommitGeneration(*w);
            }
        }
    w->Rule = RuleChoice::None();
    ComputeNextGeneration(*w, found);
    EXPECT_FALSE(found.Of(*w));
}

INSTANTIATE_TEST_SUITE_P(Paths, FastPass, testing::ValuesIn(Paths),
                         [](const auto& info) { return std::string(SweepPathName(info.param)); });

// CHROMATA_CPU: the path it names where the machine has it, else the widest there is and a line
// saying why.
TEST(SweepPath, FollowsTheNamedPathOrFallsBackToTheBestWithALine) {
    using enum SweepPath;
    const struct {
        const char* value;
        SweepPath best;
        bool vectorBuild;
        SweepPath path;
        const char* warning;
    } cases[] = {
        {nullptr, Avx512, true, Avx512, ""},
        {"", Avx2, true, Avx2, ""},
        {"baseline", Avx512, true, Baseline, ""},
        {"avx2", Avx512, true, Avx2, ""},
        {"avx512", Avx512, true, Avx512, ""},
        {"avx2", Avx2, true, Avx2, ""},
        {"avx512", Avx2, true, Avx2,
         "chromata: CHROMATA_CPU=avx512: this processor has no AVX-512; using avx2"},
        {"avx512", Baseline, true, Baseline,
         "chromata: CHROMATA_CPU=avx512: this processor has no AVX-512; using baseline"},
        {"avx2", Baseline, true, Baseline,
         "chromata: CHROMATA_CPU=avx2: this processor has no AVX2; using baseline"},
        {"avx2", Baseline, false, Baseline,
         "chromata: CHROMATA_CPU=avx2: this build has no AVX2 code; using baseline"},
        {"sse9", Avx512, true, Avx512,
         "chromata: CHROMATA_CPU=sse9: unknown (baseline, avx2 or avx512); using avx512"},
        {"AVX2", Avx2, true, Avx2,
         "chromata: CHROMATA_CPU=AVX2: unknown (baseline, avx2 or avx512); using avx2"},
        {"avx2 ", Avx512, true, Avx512,
         "chromata: CHROMATA_CPU=avx2 : unknown (baseline, avx2 or avx512); using avx512"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.value ? c.value : "(not set)") << " on " << SweepPathName(c.best));
        const SweepPathChoice choice = ChooseSweepPath(c.value, c.best, c.vectorBuild);
        EXPECT_EQ(choice.path, c.path);
        EXPECT_EQ(choice.warning, c.warning);
    }
    // Forcing a path this machine lacks changes nothing.
    const SweepPath active = ActiveSweepPath();
    for (SweepPath path : Paths)
        EXPECT_EQ(ForceSweepPath(path), path <= BestSweepPath());
    ForceSweepPath(active);
}

// Run by the next test in a process of its own, with CHROMATA_CPU set: the sweep runs what the variable
// chose when the program started.
TEST(SweepPath, RunsWhatTheEnvironmentChoseAtStart) {
    EXPECT_EQ(ActiveSweepPath(), ChooseSweepPath(std::getenv("CHROMATA_CPU"), BestSweepPath()).path);
}

// This test program again, with CHROMATA_CPU set: its warning, and only that, on stderr, before any test.
TEST(SweepPath, IsReadFromTheEnvironmentWhenTheProgramStarts) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    for (const char* value : {"baseline", "avx2", "avx512", "sse9", ""}) {
        SCOPED_TRACE(value);
        const std::string command =
            "CHROMATA_CPU='" + std::string(value) + "' '" + self +
            "' --gtest_filter=SweepPath.RunsWhatTheEnvironmentChoseAtStart 2>&1 >/dev/null";
        FILE* child = popen(command.c_str(), "r");
        ASSERT_NE(child, nullptr);
        std::string err;
        char buffer[256];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, child)) > 0;)
            err.append(buffer, n);
        EXPECT_EQ(pclose(child), 0) << err;
        const std::string warning = ChooseSweepPath(value, BestSweepPath(), VectorSweepBuild()).warning;
        EXPECT_EQ(err, warning.empty() ? warning : warning + "\n");
    }
}

// The byte world's hash as ByteWorld.h defines it, cell by cell, from the current planes.
std::uint64_t ByteHashByDefinition(const TWorld& w) {
    std::uint32_t values[ByteHashValues] = {};
    const Plane* planes[3] = {&w.CurrentRed, &w.CurrentGreen, &w.CurrentBlue};
    for (int c = 0; c < 3; ++c)
        for (int j = 0; j < ByteHashGroups; ++j) {
            std::uint32_t h = 0, chain = 0;
            for (int x = 0; x < GridSize; ++x) {
                std::uint32_t word = 0;
                for (int k = 0; k < 4; ++k)
                    word |= static_cast<std::uint32_t>((*planes[c])[PlaneIndex(x, 4 * j + k)]) << (8 * k);
                chain = std::rotl(chain, HashTurn) + word;
                if ((x + 1) % ByteHashBlock == 0) {
                    h = h * HashMultiplier + chain;
                    chain = 0;
                }
            }
            values[c * ByteHashGroups + j] = h;
        }
    return FinishByteHash(values);
}

struct ByteCase {
    int rule;
    int red, green, blue;
    bool nextCleared; // a reset's world; else one a step left (next planes equal to the current)
};

std::string ByteCaseName(const ByteCase& b) {
    return "Rule" + std::to_string(b.rule) + "_Divisors" + std::to_string(b.red) + "_" +
           std::to_string(b.green) + "_" + std::to_string(b.blue) +
           (b.nextCleared ? "_AfterReset" : "_AfterStep");
}

void PrintTo(const ByteCase& b, std::ostream* os) {
    *os << ByteCaseName(b);
}

class ByteWorldSteps : public testing::TestWithParam<std::tuple<ByteCase, SweepPath>> {};

// Generation after generation the byte world holds the per-cell walk's world, hashes it as defined and
// measures it as the engine does.
TEST_P(ByteWorldSteps, MatchThePerCellWalk) {
    const auto& [b, path] = GetParam();
    const OnPath on(path);
    if (!on.Runs())
        GTEST_SKIP() << "no " << SweepPathName(path) << " here";
    auto slow = NewWorld();
    FillPictureLike(*slow, 5);
    for (int i = 0; i < CellCount; i += 7) // a little noise everywhere, for the rules that settle
        slow->CurrentGreen[i] = (slow->CurrentGreen[i] * 13 + i) % 256;
    slow->Rule = RuleChoice::BuiltIn(b.rule);
    slow->DivisorRed = b.red;
    slow->DivisorGreen = b.green;
    slow->DivisorBlue = b.blue;
    slow->NextRed = slow->CurrentRed;
    slow->NextGreen = slow->CurrentGreen;
    slow->NextBlue = slow->CurrentBlue;
    if (b.nextCleared)
        ClearNextPlanes(*slow);
    bool cleared = false;
    ASSERT_TRUE(ByteWorld::Holds(*slow, cleared));
    EXPECT_EQ(cleared, b.nextCleared);
    auto bytes = std::make_unique<ByteWorld>();
    bytes->Take(*slow);
    auto given = NewWorld();
    for (int generation = 1; generation <= 120; ++generation) {
        ReferenceComputeNextGeneration(*slow);
        const WorldMeasure want = MeasureAndCommit(*slow);
        const std::uint64_t hash = bytes->Step();
        bytes->Give(*given);
        ASSERT_EQ(given->CurrentRed, slow->CurrentRed) << "generation " << generation;
        ASSERT_EQ(given->CurrentGreen, slow->CurrentGreen) << "generation " << generation;
        ASSERT_EQ(given->CurrentBlue, slow->CurrentBlue) << "generation " << generation;
        ASSERT_EQ(given->NextRed, slow->NextRed) << "generation " << generation;
        ASSERT_EQ(given->NextBlue, slow->NextBlue) << "generation " << generation;
        ASSERT_EQ(hash, ByteHashByDefinition(*slow)) << "generation " << generation;
        const WorldMeasure got = bytes->Measure();
        ASSERT_EQ(std::tie(got.SumRed, got.SumGreen, got.SumBlue, got.ChangedCells),
                  std::tie(want.SumRed, want.SumGreen, want.SumBlue, want.ChangedCells))
            << "generation " << generation;
    }
}

INSTANTIATE_TEST_SUITE_P(
    AllRules, ByteWorldSteps,
    testing::Combine(testing::Values(ByteCase{0, 180, 185, 190, true}, ByteCase{0, 1, 7, 200, false},
                                     ByteCase{0, 2, 3, 64, true}, ByteCase{1, 180, 185, 190, false},
                                     ByteCase{1, 1, 7, 200, true}, ByteCase{1, 129, 5, 128, false},
                                     ByteCase{2, 180, 185, 190, true}, ByteCase{2, 1, 1, 1, false},
                                     ByteCase{3, 180, 185, 190, false}, ByteCase{3, 7, 7, 7, true}),
                     testing::ValuesIn(Paths)),
    [](const auto& info) {
        return ByteCaseName(std::get<0>(info.param)) + "_" + SweepPathName(std::get<1>(info.param));
    });

// Every divisor under both dividing rules, on random worlds (the largest sums): the engine's worlds.
TEST_P(FastPass, ByteWorldDividesByEveryDivisorAsTheEngine) {
    const OnPath on(GetParam());
    if (!on.Runs())
        GTEST_SKIP() << "no " << SweepPathName(GetParam()) << " here";
    auto engine = NewWorld();
    auto given = NewWorld();
    auto bytes = std::make_unique<ByteWorld>();
    for (int rule : {0, 1})
        for (int d = 1; d <= 200; ++d) {
            FillRandom(*engine, static_cast<std::uint32_t>(d));
            engine->Rule = RuleChoice::BuiltIn(rule);
            engine->DivisorRed = d;
            engine->DivisorGreen = 201 - d;
            engine->DivisorBlue = 1 + (d * 37) % 200;
            ClearNextPlanes(*engine);
            bytes->Take(*engine);
            for (int generation = 1; generation <= 3; ++generation) {
                StepGeneration(*engine);
                bytes->Step();
            }
            bytes->Give(*given);
            ASSERT_EQ(given->CurrentRed, engine->CurrentRed) << "rule " << rule << ", divisor " << d;
            ASSERT_EQ(given->CurrentGreen, engine->CurrentGreen) << "rule " << rule << ", divisor " << d;
            ASSERT_EQ(given->CurrentBlue, engine->CurrentBlue) << "rule " << rule << ", divisor " << d;
        }
}

// A start read by many runs stays as it was; a value moved to another cell changes the hash: within a
// group of four rows, to another group, to the next column, to another block of columns, and 32 columns
// on (where a rotation by HashTurn comes round again).
TEST(ByteWorld, RestartsFromAStartItLeavesAloneAndHashesWhereValuesAre) {
    auto w = NewWorld();
    FillRandom(*w, 21);
    w->Rule = RuleChoice::BuiltIn(2);
    ClearNextPlanes(*w);
    auto start = std::make_unique<ByteWorld>();
    start->Take(*w);
    auto run = std::make_unique<ByteWorld>();
    std::uint64_t first = 0;
    for (int round = 0; round < 3; ++round) {
        run->Restart(*start, *w);
        const std::uint64_t h = run->Step();
        run->Step();
        if (round == 0)
            first = h;
        EXPECT_EQ(h, first) << "round " << round;
    }
    auto given = NewWorld();
    start->Give(*given);
    EXPECT_EQ(given->CurrentRed, w->CurrentRed);
    for (const int to : {1, 4, GridSize, ByteHashBlock * GridSize, 32 * GridSize}) {
        auto before = std::make_unique<TWorld>(*w), moved = std::make_unique<TWorld>(*w);
        before->CurrentRed[0] = moved->CurrentRed[to] = 200;
        before->CurrentRed[to] = moved->CurrentRed[0] = 10;
        EXPECT_NE(ByteHashByDefinition(*moved), ByteHashByDefinition(*before)) << to;
    }
}
