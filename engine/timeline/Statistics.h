// SPDX-License-Identifier: MIT
// The statistics of a run over time: the mean of each channel and the share of cells that changed in
// each generation since the last reset (from the measures of Measure.h), and their CSV text. Plain C++,
// so the window and the runner share it.
#pragma once

#include "WorldMeasure.h"

#include <cstdint>
#include <string>
#include <vector>

// One row of the statistics: generation, the mean of each channel (0..255) and the share of cells
// that changed in that generation (0..100; 0 for the starting world).
struct GenerationStatistics {
    std::int64_t Generation = 0;
    double MeanRed = 0, MeanGreen = 0, MeanBlue = 0;
    double ChangedPercent = 0;
};

// The row of a world of `cells` cells (the window's 40,000 unless said).
GenerationStatistics StatisticsOf(std::int64_t generation, const WorldMeasure& m);
GenerationStatistics StatisticsOf(std::int64_t generation, const WorldMeasure& m, std::int64_t cells);

// The statistics of every generation since the last reset, oldest first, in 16 bytes a row (28 for a
// world above 16,843,009 cells, whose sums need more than 32 bits). Past MaxRows rows it keeps every
// second row (then every fourth, ...) so a run of any length stays within MaxRows rows (16 MB, 28 MB);
// Stride() says how far apart the kept generations are.
class StatisticsSeries {
public:
    static constexpr std::size_t MaxRows = std::size_t{1} << 20;

    // Forgets everything; the series restarts with the world of generation 0, of `cells` cells.
    void Start(const WorldMeasure& start, std::int64_t cells = CellsOfTheWindow);
    // Adds the generation after the last one added (kept when it falls on the stride).
    void Add(std::int64_t generation, const WorldMeasure& m);
    // Drops every generation after `generation` (a Step Back).
    void TruncateAfter(std::int64_t generation);

    std::size_t Size() const { return rows_.size() / words_; }
    std::int64_t Cells() const { return cells_; }
    GenerationStatistics Row(std::size_t i) const;
    std::vector<GenerationStatistics> Rows() const;
    std::int64_t Stride() const { return stride_; }
    std::size_t Bytes() const { return rows_.capacity() * sizeof(rows_[0]); }

private:
    static constexpr std::int64_t CellsOfTheWindow = 40'000;
    // A row is `words_` words: the three sums and the changed count, a word each while the sums fit
    // in 32 bits (every world up to 16,843,009 cells), else each sum in two (low word first); the
    // changed count always fits one. The generation is the row's position times the stride.
    std::vector<std::uint32_t> rows_;
    std::size_t words_ = 4;
    std::int64_t cells_ = CellsOfTheWindow;
    std::int64_t stride_ = 1;
};

// The CSV text: a header line "generation,mean_red,mean_green,mean_blue,changed_percent", then one
// line per row, '\n' line ends. Numbers in the shortest plain decimal that reads back as the same double
// (a mean of the window's world is a sum over 40,000, so that is its exact value: 127.5, 0.000025; of
// a bigger world, the shortest one that reads back as the same double; never an exponent).
std::string StatisticsCsv(const std::vector<GenerationStatistics>& rows);
