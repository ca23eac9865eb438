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

GenerationStatistics StatisticsOf(std::int64_t generation, const WorldMeasure& m);

// The statistics of every generation since the last reset, oldest first, in 16 bytes a row. Past
// MaxRows rows it keeps every second row (then every fourth, ...) so a run of any length stays within
// MaxRows * 16 bytes (16 MB); Stride() says how far apart the kept generations are.
class StatisticsSeries {
public:
    static constexpr std::size_t MaxRows = std::size_t{1} << 20;

    // Forgets everything; the series restarts with the world of generation 0.
    void Start(const WorldMeasure& start);
    // Adds the generation after the last one added (kept when it falls on the stride).
    void Add(std::int64_t generation, const WorldMeasure& m);
    // Drops every generation after `generation` (a Step Back).
    void TruncateAfter(std::int64_t generation);

    std::size_t Size() const { return rows_.size(); }
    GenerationStatistics Row(std::size_t i) const;
    std::vector<GenerationStatistics> Rows() const;
    std::int64_t Stride() const { return stride_; }
    std::size_t Bytes() const { return rows_.capacity() * sizeof(Packed); }

private:
    // Sums fit in 24 bits (40,000 x 255), the changed count in 16; the generation is the row's
    // position times the stride.
    struct Packed {
        std::uint32_t red, green, blue, changed;
    };
    std::vector<Packed> rows_;
    std::int64_t stride_ = 1;
};

// The CSV text: a header line "generation,mean_red,mean_green,mean_blue,changed_percent", then one
// line per row, '\n' line ends. Numbers in the shortest plain decimal that reads back as the same double
// (a mean is a sum over 40,000, so that is its exact value: 127.5, 0.000025; never an exponent).
std::string StatisticsCsv(const std::vector<GenerationStatistics>& rows);
