// SPDX-License-Identifier: MIT
// The series of a run's statistics, packed, and its CSV text.
#include "Statistics.h"

#include "World.h"

#include <algorithm>
#include <charconv>

// Turns the measures of a run into means and percentages, holds them as rows of 32-bit words and
// writes them out as CSV. Start fixes the row width and stores generation 0; Add appends, halving
// the rows when they are full. A row stores no generation: Row derives it from position and
// stride, which holds while generations are added in order without gaps. The series keeps integer
// sums and divides them when a row is read.
static_assert(CellCount == 40'000, "the series' rows of the window's world");

GenerationStatistics StatisticsOf(std::int64_t generation, const WorldMeasure& m) {
    return StatisticsOf(generation, m, CellCount);
}

GenerationStatistics StatisticsOf(std::int64_t generation, const WorldMeasure& m, std::int64_t count) {
    const auto cells = static_cast<double>(count);
    return {generation, static_cast<double>(m.SumRed) / cells, static_cast<double>(m.SumGreen) / cells,
            static_cast<double>(m.SumBlue) / cells, static_cast<double>(m.ChangedCells) * 100.0 / cells};
}

void StatisticsSeries::Start(const WorldMeasure& start, std::int64_t cells) {
    rows_.clear();
    cells_ = cells > 0 ? cells : CellsOfTheWindow;
    // A channel's sum can reach 255 times the cells, so the width is settled from that before Add
    // writes the first row.
    words_ = cells_ * 255 <= std::int64_t{0xFFFFFFFF} ? 4 : 7;
    stride_ = 1;
    Add(0, start);
}

void StatisticsSeries::Add(std::int64_t generation, const WorldMeasure& m) {
    // The rows are halved before the new generation is tested, so it meets the doubled stride. At
    // stride 1, generation 1,048,576 finds the series full: 524,288 rows stay, the stride becomes
    // 2, and 1,048,576 / 2 equals the new size, so it is appended.
    if (Size() == MaxRows) {
        // Keeps the rows of even position: every other generation of those kept so far.
        for (std::size_t i = 0; i < MaxRows / 2; ++i)
            std::copy_n(rows_.begin() + static_cast<std::ptrdiff_t>(2 * i * words_), words_,
                        rows_.begin() + static_cast<std::ptrdiff_t>(i * words_));
        rows_.resize(MaxRows / 2 * words_);
        stride_ *= 2;
    }
    if (generation % stride_ != 0 || generation / stride_ != static_cast<std::int64_t>(Size()))
        return;
    if (rows_.size() + words_ > rows_.capacity()) // grown by doubling up to the bound, never past it
        rows_.reserve(std::min(std::max(2 * rows_.capacity(), 64 * words_), MaxRows * words_));
    if (words_ == 4) {
        for (const std::int64_t v : {m.SumRed, m.SumGreen, m.SumBlue})
            rows_.push_back(static_cast<std::uint32_t>(v));
    } else {
        for (const std::int64_t v : {m.SumRed, m.SumGreen, m.SumBlue}) {
            rows_.push_back(static_cast<std::uint32_t>(v));
            rows_.push_back(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v) >> 32));
        }
    }
    rows_.push_back(static_cast<std::uint32_t>(m.ChangedCells));
}

void StatisticsSeries::TruncateAfter(std::int64_t generation) {
    // At stride 4, generation 10 keeps 10 / 4 + 1 = 3 rows: 0, 4 and 8. A negative generation
    // needs its own branch, since -1 / 4 is 0 in C++ and would keep row 0.
    const auto keep = generation < 0 ? 0 : static_cast<std::size_t>(generation / stride_ + 1);
    if (keep < Size())
        rows_.resize(keep * words_);
}

GenerationStatistics StatisticsSeries::Row(std::size_t i) const {
    const std::uint32_t* p = rows_.data() + i * words_;
    WorldMeasure m;
    std::int64_t* sums[3] = {&m.SumRed, &m.SumGreen, &m.SumBlue};
    for (int c = 0; c < 3; ++c)
        *sums[c] =
            words_ == 4 ? p[c] : static_cast<std::int64_t>(p[2 * c] | std::uint64_t{p[2 * c + 1]} << 32);
    m.ChangedCells = static_cast<std::int32_t>(p[words_ - 1]);
    return StatisticsOf(static_cast<std::int64_t>(i) * stride_, m, cells_);
}

std::vector<GenerationStatistics> StatisticsSeries::Rows() const {
    std::vector<GenerationStatistics> out;
    out.reserve(Size());
    for (std::size_t i = 0; i < Size(); ++i)
        out.push_back(Row(i));
    return out;
}

namespace {

void AppendNumber(std::string& out, double v) {
    char buffer[64];
    // to_chars ignores the locale, so the decimal sign stays a point, and it writes no terminating
    // zero: the length comes from result.ptr.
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
