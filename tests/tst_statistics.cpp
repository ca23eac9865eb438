// SPDX-License-Identifier: MIT
// The statistics against hand counts: the measuring commit, the means and the changed share, the
// timeline's rows, the series past its cap and the CSV text.
#include "Generation.h"
#include "HistoryFixtures.h"
#include "Measure.h"
#include "Statistics.h"
#include "Timeline.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <tuple>
#include <vector>

// The hash as WorldMeasure.h defines it, cell by cell.
std::uint64_t HashByDefinition(const TWorld& w) {
    std::uint32_t lanes[HashLanes] = {};
    for (int x = 0; x < GridSize; ++x) {
        std::uint32_t column[HashLanes] = {};
        for (int i = x * GridSize; i < (x + 1) * GridSize; ++i) {
            const auto word =
                static_cast<std::uint32_t>(w.CurrentRed[i] | w.CurrentGreen[i] << 8 | w.CurrentBlue[i] << 16);
            column[i % HashLanes] = std::rotl(column[i % HashLanes], HashTurn) + word;
        }
        for (int l = 0; l < HashLanes; ++l)
            lanes[l] = lanes[l] * HashMultiplier + column[l];
    }
    return FinishHash(lanes);
}

// The measuring commit leaves the world exactly as CommitGeneration does and measures it right.
TEST(Statistics, MeasureAndCommitIsACommitThatCounts) {
    auto w = NewWorld();
    FillRandom(*w, 9);
    auto plain = std::make_unique<TWorld>(*w);
    w->Rule = plain->Rule = RuleChoice::BuiltIn(1);
    ComputeNextGeneration(*w);
    ComputeNextGeneration(*plain);
    std::int64_t red = 0, green = 0, blue = 0;
    int changed = 0;
    for (int i = 0; i < CellCount; ++i) {
        red += w->NextRed[i];
        green += w->NextGreen[i];
        blue += w->NextBlue[i];
        changed += w->NextRed[i] != w->CurrentRed[i] || w->NextGreen[i] != w->CurrentGreen[i] ||
                   w->NextBlue[i] != w->CurrentBlue[i];
    }
    const WorldMeasure m = MeasureAndCommit(*w);
    CommitGeneration(*plain);
    EXPECT_TRUE(SamePlanes(*w, *plain));
    EXPECT_EQ(m.SumRed, red);
    EXPECT_EQ(m.SumGreen, green);
    EXPECT_EQ(m.SumBlue, blue);
    EXPECT_EQ(m.ChangedCells, changed);
    EXPECT_EQ(m.Hash, HashByDefinition(*w));
    EXPECT_EQ(WorldHash(*w), m.Hash);
    EXPECT_EQ(MeasureWorld(*w).Hash, m.Hash);
    // A value moved to another cell: to another lane, along its lane in the column, to another column
    // of the lane. A different hash each time (a sum of cells would not see it).
    for (const int to : {1, 16, 2 * GridSize}) {
        auto before = std::make_unique<TWorld>(*w), moved = std::make_unique<TWorld>(*w);
        before->CurrentRed[0] = moved->CurrentRed[to] = 200;
        before->CurrentRed[to] = moved->CurrentRed[0] = 10;
        EXPECT_NE(WorldHash(*moved), WorldHash(*before)) << to;
    }
}

TEST(Statistics, MeansAndChangedShareOfSmallWorlds) {
    auto w = NewWorld();
    FillUniform(*w, 10, 20, 30);
    NextAsCurrent(*w);
    // 400 cells (1 %) change: red 10 -> 50 in the first two columns.
    for (int i = 0; i < 2 * GridSize; ++i)
        w->NextRed[i] = 50;
    const GenerationStatistics s = StatisticsOf(7, MeasureAndCommit(*w));
    EXPECT_EQ(s.Generation, 7);
    EXPECT_DOUBLE_EQ(s.MeanRed, 10.0 + 40.0 * 400 / CellCount);
    EXPECT_DOUBLE_EQ(s.MeanGreen, 20.0);
    EXPECT_DOUBLE_EQ(s.MeanBlue, 30.0);
    EXPECT_DOUBLE_EQ(s.ChangedPercent, 1.0);
    FillUniform(*w, 255, 0, 255);
    const GenerationStatistics start = StatisticsOf(0, MeasureWorld(*w));
    EXPECT_EQ(std::make_tuple(start.MeanRed, start.MeanGreen, start.MeanBlue, start.ChangedPercent),
              std::make_tuple(255.0, 0.0, 255.0, 0.0));
}

TEST(Statistics, TimelineKeepsARowPerGenerationAndDropsTheUndone) {
    auto w = NewWorld();
    FillPictureLike(*w, 4);
    Timeline timeline;
    timeline.Start(*w);
    for (int g = 1; g <= 10; ++g) {
        ComputeNextGeneration(*w);
        timeline.Commit(*w);
    }
    ASSERT_EQ(timeline.Statistics().Size(), 11u);
    // The first generation after a reset replaces every cell of a picture-like world.
    EXPECT_DOUBLE_EQ(timeline.Statistics().Row(1).ChangedPercent, 100.0);
    for (int k = 0; k < 3; ++k)
        ASSERT_TRUE(timeline.StepBack(*w));
    const auto rows = timeline.Statistics().Rows();
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows.back().Generation, 7);
    EXPECT_EQ(rows.back().MeanRed, StatisticsOf(7, MeasureWorld(*w)).MeanRed);
}

TEST(Statistics, LongSeriesKeepEveryOtherRowPastTheCap) {
    StatisticsSeries series;
    WorldMeasure m;
    series.Start(m);
    const auto total = static_cast<std::int64_t>(StatisticsSeries::MaxRows) + 10;
    for (std::int64_t g = 1; g <= total; ++g) {
        m.SumRed = g % 1000;
        series.Add(g, m);
    }
    EXPECT_EQ(series.Stride(), 2);
    EXPECT_LE(series.Size(), StatisticsSeries::MaxRows);
    EXPECT_LE(series.Bytes(), StatisticsSeries::MaxRows * 16);
    const GenerationStatistics last = series.Row(series.Size() - 1);
    EXPECT_EQ(last.Generation, total / 2 * 2);
    EXPECT_DOUBLE_EQ(last.MeanRed, static_cast<double>(last.Generation % 1000) / CellCount);
}

TEST(Statistics, CsvText) {
    const std::vector<GenerationStatistics> rows = {
        {0, 127.5, 0, 255, 0}, {1, 0.000025, 12.34, 3, 100}, {12, 1.0 / 3, 2, 2, 0.0025}};
    EXPECT_EQ(StatisticsCsv(rows), "generation,mean_red,mean_green,mean_blue,changed_percent\n"
                                   "0,127.5,0,255,0\n"
                                   "1,0.000025,12.34,3,100\n"
                                   "12,0.3333333333333333,2,2,0.0025\n");
    EXPECT_EQ(StatisticsCsv({}), "generation,mean_red,mean_green,mean_blue,changed_percent\n");
}
