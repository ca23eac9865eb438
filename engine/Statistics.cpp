// The measure rides on the commit's copy: the planes are read once, 32 cells at a time in independent
// lanes, so the compiler keeps every sum and hash chain in vector registers.
#include "Statistics.h"

#include <charconv>

namespace {

constexpr int Lanes = 32; // divides CellCount; enough independent multiply chains to hide their latency
constexpr std::uint32_t HashMultiplier = 0x9E3779B1u; // odd, so no bit of a difference is lost

static_assert(CellCount % Lanes == 0);

// A cell's three channels in one word; values are 0..255, so different cells give different words.
[[gnu::always_inline]] inline std::uint32_t PackCell(std::int32_t r, std::int32_t g, std::int32_t b) {
    return static_cast<std::uint32_t>(r) | static_cast<std::uint32_t>(g) << 8 | static_cast<std::uint32_t>(b) << 16;
}

// Each lane is a polynomial hash of its cells in plane order, so moving a value changes the hash.
std::uint64_t FinishHash(const std::uint32_t (&lanes)[Lanes]) {
    std::uint64_t x = 0x243F6A8885A308D3ull;
    for (std::uint32_t h : lanes) {
        x = (x ^ h) * 0x9E3779B97F4A7C15ull;
        x ^= x >> 29;
    }
    return x;
}

#if defined(__x86_64__) && !defined(CHROMATA_NO_DISPATCH)
__attribute__((target_clones("avx2", "default")))
#endif
std::uint64_t HashPlanes(const TWorld& w) {
    std::uint32_t h[Lanes] = {};
    for (int i = 0; i < CellCount; i += Lanes)
        for (int l = 0; l < Lanes; ++l)
            h[l] = (h[l] + PackCell(w.CurrentRed[i + l], w.CurrentGreen[i + l], w.CurrentBlue[i + l])) *
                   HashMultiplier;
    return FinishHash(h);
}

// Reads the next planes and commits them when Commit, else reads the current planes (w may be const).
template <bool Commit, class AnyWorld>
[[gnu::always_inline]] inline WorldMeasure Measure(AnyWorld& w) {
    std::uint32_t h[Lanes] = {};
    std::int32_t red[Lanes] = {}, green[Lanes] = {}, blue[Lanes] = {}, changed[Lanes] = {};
    for (int i = 0; i < CellCount; i += Lanes)
        for (int l = 0; l < Lanes; ++l) {
            const std::int32_t r = Commit ? w.NextRed[i + l] : w.CurrentRed[i + l];
            const std::int32_t g = Commit ? w.NextGreen[i + l] : w.CurrentGreen[i + l];
            const std::int32_t b = Commit ? w.NextBlue[i + l] : w.CurrentBlue[i + l];
            if constexpr (Commit) {
                changed[l] += (r != w.CurrentRed[i + l]) | (g != w.CurrentGreen[i + l]) |
                              (b != w.CurrentBlue[i + l]);
                w.CurrentRed[i + l] = r;
                w.CurrentGreen[i + l] = g;
                w.CurrentBlue[i + l] = b;
            }
            red[l] += r;
            green[l] += g;
            blue[l] += b;
            h[l] = (h[l] + PackCell(r, g, b)) * HashMultiplier;
        }
    WorldMeasure m;
    for (int l = 0; l < Lanes; ++l) {
        m.SumRed += red[l];
        m.SumGreen += green[l];
        m.SumBlue += blue[l];
        m.ChangedCells += changed[l];
    }
    m.Hash = FinishHash(h);
    return m;
}

#if defined(__x86_64__) && !defined(CHROMATA_NO_DISPATCH)
__attribute__((target_clones("avx2", "default")))
#endif
WorldMeasure CommitPass(TWorld& w) {
    return Measure<true>(w);
}

} // namespace

std::uint64_t WorldHash(const TWorld& w) {
    return HashPlanes(w);
}

WorldMeasure MeasureWorld(const TWorld& w) {
    return Measure<false>(w);
}

WorldMeasure MeasureAndCommit(TWorld& w) {
    return CommitPass(w);
}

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
