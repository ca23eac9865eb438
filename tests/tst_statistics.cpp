// SPDX-License-Identifier: MIT
// The statistics against hand counts: the measuring commit, the means and the changed share, the
// timeline's rows, the series past its cap and the CSV text.
#include "Generation.h"
#include "HistoryFixtures.h"
#include "Measure.h"
#include "SizedWorldFixtures.h"
#include "Statistics.h"
#include "Timeline.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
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

namespace {

class SizedStatistics : public testing::TestWithParam<SizedCase> {};

// A ByteWorld's timeline: every row is the reference's sums and changed cells over its own cells,
// across a change of rule, after a Step Back drops the later rows and as the run goes on.
TEST_P(SizedStatistics, RowsAreTheReferenceSumsOverTheWorldsCells) {
    const SizedCase size = GetParam();
    const std::int64_t cells = std::int64_t{size.width} * size.height;
    ReferenceWorld slow(size.width, size.height);
    FillBusy(slow, 21);
    slow.Rule = 1;
    slow.Divisor[0] = 129;
    ByteWorld world({size.width, size.height});
    ASSERT_TRUE(LoadReference(world, slow, true));
    SizedTimeline timeline;
    timeline.Start(world, true);
    std::vector<GenerationStatistics> want{StatisticsOf(0, ReferenceMeasure(slow, nullptr), cells)};
    auto step = [&](int g) {
        const ReferenceWorld before = slow;
        ReferenceStep(slow);
        timeline.Step(world);
        want.resize(static_cast<std::size_t>(g));
        want.push_back(StatisticsOf(g, ReferenceMeasure(slow, &before), cells));
    };
    for (int g = 1; g <= 30; ++g) {
        if (g == 12) {
            slow.Rule = 0;
            ASSERT_TRUE(world.SetRule(0, 129, 185, 190));
        }
        step(g);
    }
    for (int k = 0; k < 6; ++k)
        ASSERT_TRUE(timeline.StepBack(world));
    // The reference goes back to generation 24 the long way: from the start, under the same rules.
    slow = ReferenceWorld(size.width, size.height);
    FillBusy(slow, 21);
    slow.Rule = 1;
    slow.Divisor[0] = 129;
    for (int g = 1; g <= 24; ++g) {
        if (g == 12)
            slow.Rule = 0;
        ReferenceStep(slow);
    }
    for (int g = 25; g <= 28; ++g)
        step(g);
    const std::vector<GenerationStatistics> rows = timeline.Statistics().Rows();
    ASSERT_EQ(rows.size(), want.size());
    for (std::size_t g = 0; g < rows.size(); ++g) {
        SCOPED_TRACE(testing::Message() << "generation " << g);
        EXPECT_EQ(rows[g].Generation, want[g].Generation);
        EXPECT_EQ(rows[g].MeanRed, want[g].MeanRed);
        EXPECT_EQ(rows[g].MeanGreen, want[g].MeanGreen);
        EXPECT_EQ(rows[g].MeanBlue, want[g].MeanBlue);
        EXPECT_EQ(rows[g].ChangedPercent, want[g].ChangedPercent);
    }
    EXPECT_GT(want.back().ChangedPercent, 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SizedStatistics, testing::ValuesIn(SizedCases), SizedName);

} // namespace

// A world of 8192 x 8192 cells: sums past 32 bits and a changed count past 16 kept exact, and the CSV's
// means the shortest plain decimals that read back as the same doubles.
TEST(Statistics, RowsOfTheBiggestWorldsKeepTheirSumsExact) {
    constexpr std::int64_t cells = std::int64_t{8192} * 8192;
    StatisticsSeries series;
    WorldMeasure m;
    m.SumRed = 255 * cells; // every cell white
    m.SumGreen = (std::int64_t{1} << 32) + 1;
    m.SumBlue = 3;
    series.Start(m, cells);
    m.ChangedCells = static_cast<std::int32_t>(cells - 1);
    series.Add(1, m);
    ASSERT_EQ(series.Size(), 2u);
    const GenerationStatistics row = series.Row(1);
    EXPECT_EQ(row.MeanRed, 255.0);
    EXPECT_EQ(row.MeanGreen, static_cast<double>((std::int64_t{1} << 32) + 1) / static_cast<double>(cells));
    EXPECT_EQ(row.MeanBlue, 3.0 / static_cast<double>(cells));
    EXPECT_EQ(row.ChangedPercent, static_cast<double>(cells - 1) * 100.0 / static_cast<double>(cells));
    EXPECT_EQ(series.Row(0).ChangedPercent, 0);

    const std::string csv = StatisticsCsv(series.Rows());
    const std::string line = csv.substr(csv.rfind('\n', csv.size() - 2) + 1);
    EXPECT_EQ(line.find_first_of("eE"), std::string::npos) << line;
    const double values[] = {row.MeanRed, row.MeanGreen, row.MeanBlue, row.ChangedPercent};
    const char* at = line.data() + line.find(',') + 1;
    for (const double v : values) {
        double read = 0;
        const auto [end, error] = std::from_chars(at, line.data() + line.size(), read);
        ASSERT_EQ(error, std::errc{});
        EXPECT_EQ(read, v);
        // Shortest: one digit less does not read back the same.
        const std::string text(at, end);
        if (text.find('.') != std::string::npos && text.size() > 2) {
            double shorter = 0;
            std::from_chars(text.data(), text.data() + text.size() - 1, shorter);
            EXPECT_NE(shorter, v) << text;
        }
        at = end + 1;
    }
}
