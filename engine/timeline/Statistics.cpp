// SPDX-License-Identifier: MIT
// The series of a run's statistics, packed, and its CSV text.
#include "Statistics.h"

#include "World.h"

#include <charconv>

GenerationStatistics StatisticsOf(std::int64_t generation, const WorldMeasure& m) {
    constexpr double cells = CellCount;
    return {generation, static_cast<double>(m.SumRed) / cells, static_cast<double>(m.SumGreen) / cells,
            static_cast<double>(m.SumBlue) / cells, static_cast<double>(m.ChangedCells) * 100.0 / cells};
}

void StatisticsSeries::Start(const WorldMeasure& start) {
    rows_.clear();
    stride_ = 1;
    Add(0, start);
}

void StatisticsSeries::Add(std::int64_t generation, const WorldMeasure& m) {
    if (rows_.size() == MaxRows) {
        // Keeps the rows of even position: every other generation of those kept so far.
        for (std::size_t i = 0; i < MaxRows / 2; ++i)
            rows_[i] = rows_[2 * i];
        rows_.resize(MaxRows / 2);
        stride_ *= 2;
    }
    if (generation % stride_ != 0 || generation / stride_ != static_cast<std::int64_t>(rows_.size()))
        return;
    rows_.push_back({static_cast<std::uint32_t>(m.SumRed), static_cast<std::uint32_t>(m.SumGreen),
                     static_cast<std::uint32_t>(m.SumBlue), static_cast<std::uint32_t>(m.ChangedCells)});
}

void StatisticsSeries::TruncateAfter(std::int64_t generation) {
    const auto keep = generation < 0 ? 0 : static_cast<std::size_t>(generation / stride_ + 1);
    if (keep < rows_.size())
        rows_.resize(keep);
}

GenerationStatistics StatisticsSeries::Row(std::size_t i) const {
    const Packed& p = rows_[i];
    WorldMeasure m;
    m.SumRed = p.red;
    m.SumGreen = p.green;
    m.SumBlue = p.blue;
    m.ChangedCells = static_cast<std::int32_t>(p.changed);
    return StatisticsOf(static_cast<std::int64_t>(i) * stride_, m);
}

std::vector<GenerationStatistics> StatisticsSeries::Rows() const {
    std::vector<GenerationStatistics> out;
    out.reserve(rows_.size());
    for (std::size_t i = 0; i < rows_.size(); ++i)
        out.push_back(Row(i));
    return out;
}

namespace {

void AppendNumber(std::string& out, double v) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed);
    out.append(buffer, result.ptr);
}

} // namespace

std::string StatisticsCsv(const std::vector<GenerationStatistics>& rows) {
    std::string out = "generation,mean_red,mean_green,mean_blue,changed_percent\n";
    out.reserve(out.size() + rows.size() * 48);
    for (const GenerationStatistics& r : rows) {
        out += std::to_string(r.Generation);
        for (double v : {r.MeanRed, r.MeanGreen, r.MeanBlue, r.ChangedPercent}) {
            out += ',';
            AppendNumber(out, v);
        }
        out += '\n';
    }
    return out;
}
