// SPDX-License-Identifier: MIT
// Strokes painted by hand into the timeline: undone one at a time in both planes, followed by the
// generations after them, starting the cycle detection afresh, and forgotten past their bound.
#include "Generation.h"
#include "HistoryFixtures.h"
#include "Measure.h"
#include "Statistics.h"
#include "Timeline.h"

#include <gtest/gtest.h>

#include <cstdint>

// Strokes painted by hand: each is one step of Step Back (the generation stays), undone exactly in both
// planes, and the generations after it are made from the painted world even after the history has thinned
// its checkpoints around it.
TEST(Strokes, AreUndoneOneAtATimeAndLaterGenerationsFollowThePaintedWorld) {
    auto w = NewWorld();
    FillPictureLike(*w, 5);
    w->Rule = RuleChoice::BuiltIn(1);
    Timeline timeline;
    timeline.Start(*w);
    constexpr int Painted = 300, After = 600;
    for (int g = 1; g <= Painted; ++g) {
        ComputeNextGeneration(*w);
        timeline.Commit(*w);
    }
    const TWorld unpainted = *w;
    const int first[] = {0, 1, PlaneIndex(199, 199)};
    timeline.Paint(*w, first, 255, 200, 0);
    timeline.EndStroke();
    const TWorld once = *w;
    const int second[] = {1, 2};
    timeline.Paint(*w, second, 10, 20, 30);
    timeline.Paint(*w, second, 40, 50, 60); // the same stroke again: its undo keeps the cells' first values
    timeline.EndStroke();
    const TWorld twice = *w;
    ASSERT_EQ(timeline.Generation(), Painted);
    EXPECT_EQ(w->CurrentRed[1], 40);
    EXPECT_EQ(w->NextBlue[2], 60);
    EXPECT_EQ(timeline.Statistics().Rows().back().MeanRed,
              StatisticsOf(Painted, MeasureWorld(twice)).MeanRed);

    TWorld reference = twice;
    StepGeneration(reference);
    for (int g = Painted + 1; g <= After; ++g) {
        ComputeNextGeneration(*w);
        timeline.Commit(*w);
    }
    while (timeline.Generation() > Painted + 1)
        ASSERT_TRUE(timeline.StepBack(*w));
    EXPECT_TRUE(SamePlanes(*w, reference)) << "generation after the strokes";

    const TWorld* expected[] = {&twice, &once, &unpainted};
    for (const TWorld* world : expected) {
        ASSERT_TRUE(timeline.StepBack(*w));
        EXPECT_EQ(timeline.Generation(), Painted);
        EXPECT_TRUE(SamePlanes(*w, *world)) << "after " << (world - &twice) << " undos";
    }
    ASSERT_TRUE(timeline.StepBack(*w));
    EXPECT_EQ(timeline.Generation(), Painted - 1);
}

// Generation 0 after a reset has next planes of zero: a stroke sets them for its cells, and its undo
// clears them again; then the start is reached.
TEST(Strokes, OnTheStartingWorldAreUndoneInBothPlanes) {
    auto w = NewWorld();
    FillPictureLike(*w, 3);
    Timeline timeline;
    timeline.Start(*w);
    const TWorld start = *w;
    const int cells[] = {PlaneIndex(5, 7)};
    timeline.Paint(*w, cells, 1, 2, 3);
    EXPECT_EQ(w->NextGreen[cells[0]], 2);
    ASSERT_TRUE(timeline.StepBack(*w));
    EXPECT_TRUE(SamePlanes(*w, start));
    EXPECT_FALSE(timeline.StepBack(*w));
}

// A painted world continues none before it: the repeat found before is forgotten, and one found after
// starts at the stroke, also when the stroke brings back an earlier world.
TEST(Strokes, StartTheCycleDetectionAfresh) {
    auto w = NewWorld();
    FillPictureLike(*w, 11);
    NextAsCurrent(*w);
    w->Rule = RuleChoice::None(); // adds nothing: the world stays as it is
    Timeline timeline;
    timeline.Start(*w);
    auto step = [&] {
        ComputeNextGeneration(*w);
        timeline.Commit(*w);
    };
    step();
    step();
    ASSERT_EQ(timeline.Cycle(), (CycleState{CycleKind::Still, 0, 1}));
    const int cell[] = {PlaneIndex(3, 4)};
    const std::int32_t was[] = {w->CurrentRed[cell[0]], w->CurrentGreen[cell[0]], w->CurrentBlue[cell[0]]};
    timeline.Paint(*w, cell, was[0] ^ 255, 0, 0);
    timeline.EndStroke();
    EXPECT_EQ(timeline.Cycle(), CycleState{});
    step();
    EXPECT_EQ(timeline.Cycle(), (CycleState{CycleKind::Still, 2, 1}));
    timeline.Paint(*w, cell, was[0], was[1], was[2]); // generation 0's world again
    EXPECT_EQ(timeline.Cycle(), CycleState{});
    step();
    EXPECT_EQ(timeline.Cycle(), (CycleState{CycleKind::Still, 3, 1}));
}

// Past MaxStrokes the oldest stroke is forgotten with every generation before it: Step Back undoes the
// strokes kept and steps back to the forgotten stroke's world, which is then the start.
TEST(Strokes, PastTheirBoundForgetTheOldestWithTheGenerationsBeforeIt) {
    auto w = NewWorld();
    FillPictureLike(*w, 7);
    w->Rule = RuleChoice::BuiltIn(2);
    Timeline timeline;
    timeline.Start(*w);
    constexpr int Strokes = static_cast<int>(Timeline::MaxStrokes) + 1;
    TWorld firstPainted{};
    for (int k = 0; k < Strokes; ++k) {
        ComputeNextGeneration(*w);
        timeline.Commit(*w);
        const int cell[] = {k};
        timeline.Paint(*w, cell, 9, 9, 9);
        timeline.EndStroke();
        if (k == 0)
            firstPainted = *w;
    }
    EXPECT_EQ(timeline.StrokeCount(), Timeline::MaxStrokes);
    int steps = 0;
    while (timeline.StepBack(*w))
        ++steps;
    EXPECT_EQ(steps, 2 * (Strokes - 1));
    EXPECT_EQ(timeline.Generation(), 1);
    EXPECT_TRUE(SamePlanes(*w, firstPainted));
}

// Past MaxStrokes on one generation the oldest stroke's paint stays with that generation's world, and
// Step Back still goes on to the generations before it, exact.
TEST(Strokes, PastTheirBoundOnOneGenerationKeepTheGenerationsBefore) {
    auto w = NewWorld();
    FillPictureLike(*w, 8);
    w->Rule = RuleChoice::BuiltIn(2);
    Timeline timeline;
    timeline.Start(*w);
    const TWorld start = *w;
    constexpr int Generations = 3;
    for (int g = 1; g <= Generations; ++g) {
        ComputeNextGeneration(*w);
        timeline.Commit(*w);
    }
    constexpr int Strokes = static_cast<int>(Timeline::MaxStrokes) + 1;
    TWorld firstPainted{};
    for (int k = 0; k < Strokes; ++k) {
        const int cell[] = {k};
        timeline.Paint(*w, cell, 9, 9, 9);
        timeline.EndStroke();
        if (k == 0)
            firstPainted = *w;
    }
    ComputeNextGeneration(*w); // and one generation from the painted world, so its checkpoint is needed
    timeline.Commit(*w);
    ASSERT_TRUE(timeline.StepBack(*w));
    for (int k = 0; k < Strokes - 1; ++k)
        ASSERT_TRUE(timeline.StepBack(*w));
    EXPECT_EQ(timeline.Generation(), Generations);
    EXPECT_TRUE(SamePlanes(*w, firstPainted));
    int steps = 0;
    while (timeline.StepBack(*w))
        ++steps;
    EXPECT_EQ(steps, Generations);
    EXPECT_TRUE(SamePlanes(*w, start));
}
