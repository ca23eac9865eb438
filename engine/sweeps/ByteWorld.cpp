// SPDX-License-Identifier: MIT
// The byte world: its planes, taken from and given back to a TWorld or to a picture's cells, and its
// step on the vector path SweepPath.h chose, in bands of columns on its threads. The step itself is
// ByteWorldSweep.h's, built once per path.
#include "ByteWorld.h"

#include "BlockedSweep.h"
#include "ByteWorldPaths.h"
#include "CustomStep.h"
#include "Division.h"
#include "SweepPath.h"
#include "SweepThreads.h"
#include "UsableCores.h"

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

ByteFactor ByteFactorOf(std::int32_t divisor) {
    const Division d = MakeDivision(divisor);
    if (d.identity != 0)
        return {static_cast<std::int16_t>(1 << 15), 3};
    return {static_cast<std::int16_t>(d.m), 4 + d.shift};
}

bool NextIs(const TWorld& w, bool zero) {
    for (int c = 0; c < 3; ++c) {
        const Plane& next = c == 0 ? w.NextRed : c == 1 ? w.NextGreen : w.NextBlue;
        const Plane& current = c == 0 ? w.CurrentRed : c == 1 ? w.CurrentGreen : w.CurrentBlue;
        for (int i = 0; i < CellCount; ++i)
            if (next[i] != (zero ? 0 : current[i]))
                return false;
    }
    return true;
}

const Plane& CurrentPlane(const TWorld& w, int c) {
    return c == 0 ? w.CurrentRed : c == 1 ? w.CurrentGreen : w.CurrentBlue;
}

// The copies of the first and last rows that keep the sums from wrapping.
void CopyEdges(std::uint8_t* plane, WorldSize size, int stride) {
    for (int x = 0; x < size.Width; ++x) {
        std::uint8_t* column = plane + std::ptrdiff_t{x} * stride;
        column[0] = column[size.Height];
        column[size.Height + 1] = column[1];
    }
}

using SweepFunction = void (*)(const BytePlanes&, int, int, std::int32_t, bool, const ByteFactor (&)[3],
                               std::uint32_t*);

SweepFunction SweepOf(SweepPath path) {
#if defined(CHROMATA_VECTOR_PATHS)
    if (path == SweepPath::Avx512)
        return Avx512ByteSweep;
    if (path == SweepPath::Avx2)
        return Avx2ByteSweep;
#endif
    (void)path;
    return BaselineByteSweep;
}

// The sums of columns [first, end) and the cells among them that differ from `before` (when given).
WorldMeasure MeasureColumns(const std::uint8_t* const (&current)[3], const std::uint8_t* const (&before)[3],
                            int height, int stride, int first, int end) {
    WorldMeasure m;
    std::int64_t* sums[3] = {&m.SumRed, &m.SumGreen, &m.SumBlue};
    std::vector<std::uint8_t> changed(static_cast<std::size_t>(height));
    for (int x = first; x < end; ++x) {
        std::fill(changed.begin(), changed.end(), 0);
        for (int c = 0; c < 3; ++c) {
            const std::uint8_t* now = current[c] + std::ptrdiff_t{x} * stride + 1;
            std::int32_t sum = 0;
            for (int y = 0; y < height; ++y)
                sum += now[y];
            *sums[c] += sum;
            if (before[c] != nullptr) {
                const std::uint8_t* then = before[c] + std::ptrdiff_t{x} * stride + 1;
                for (int y = 0; y < height; ++y)
                    changed[static_cast<std::size_t>(y)] |= now[y] ^ then[y];
            }
        }
        for (int y = 0; y < height; ++y)
            m.ChangedCells += changed[static_cast<std::size_t>(y)] != 0;
    }
    return m;
}

// Columns [first, end) of band `band` of `bands`: whole blocks of the hash, shared out evenly.
struct Band {
    int first, end, blocks;
};
Band BandOf(int width, int band, int bands) {
    const int blocks = (width + ByteHashBlock - 1) / ByteHashBlock;
    const int b0 = blocks * band / bands, b1 = blocks * (band + 1) / bands;
    return {b0 * ByteHashBlock, b1 * ByteHashBlock < width ? b1 * ByteHashBlock : width, b1 - b0};
}

// Band `band`'s share of the measure of the generation just made in `planes`' next planes, when asked.
void MeasureBand(const BytePlanes& planes, const Band& b, WorldMeasure* parts, int band) {
    if (parts == nullptr)
        return;
    const std::uint8_t* const now[3] = {planes.next[0], planes.next[1], planes.next[2]};
    parts[band] = MeasureColumns(now, planes.current, planes.height, planes.stride, b.first, b.end);
}

// One generation as the threads share it: each band its columns and values of its own.
struct StepJob {
    SweepFunction sweep;
    BytePlanes planes;
    std::int32_t rule;
    bool fromZero;
    ByteFactor factor[3];
    int bands;
    std::uint32_t* values; // band b's at values + b * valuesEach
    std::size_t valuesEach;
    WorldMeasure* parts; // band b's measure at parts[b], taken while its columns are in the cache; or null

    static void Run(void* context, int band) {
        const StepJob& job = *static_cast<const StepJob*>(context);
        const Band b = BandOf(job.planes.width, band, job.bands);
        if (b.first < b.end)
            job.sweep(job.planes, b.first, b.end, job.rule, job.fromZero, job.factor,
                      job.values + static_cast<std::size_t>(band) * job.valuesEach);
        MeasureBand(job.planes, b, job.parts, band);
    }
};

// Several generations as the threads share them: each band its columns, its tiles' borders read from
// the bands beside it in the current world, which no band writes.
struct BlockedJob {
    SweepFunction sweep;
    BytePlanes planes;
    int generations;
    std::int32_t rule;
    bool fromZero;
    ByteFactor factor[3];
    int bands;
    std::uint32_t* values; // band b's at values + b * valuesEach
    std::size_t valuesEach;
    std::uint8_t* scratch; // band b's at scratch + b * scratchEach
    std::size_t scratchEach;

    static void Run(void* context, int band) {
        const BlockedJob& job = *static_cast<const BlockedJob*>(context);
        const Band b = BandOf(job.planes.width, band, job.bands);
        if (b.first < b.end)
            BlockedSweep(job.sweep, job.planes, b.first, b.end, job.generations, job.rule, job.fromZero,
                         job.factor, job.values + static_cast<std::size_t>(band) * job.valuesEach,
                         job.scratch + static_cast<std::size_t>(band) * job.scratchEach);
    }
};

// Worlds smaller than this are stepped by one thread: a generation of them takes about as long as
// waking another.
constexpr std::int64_t OneThreadBelow = 256 * 256;

// ReadOut copies columns into rows in tiles of this many of each: a tile's columns of the three planes
// and its rows of the picture stay in the second-level cache together (48 KiB); smaller tiles leave the
// reads of a column too short, larger ones spill.
constexpr int ReadOutTile = 128;
// Below this many cells ReadOut uses one thread: quicker than starting others.
constexpr std::int64_t ReadOutOneThreadBelow = std::int64_t{1} << 20;

// Above this the planes go on huge pages where the system allows them: a column is a page apart from
// the next, and a chunk of them would otherwise miss the TLB on every column.
constexpr std::size_t HugePage = std::size_t{2} << 20;

// A column's bytes: its rows and their two edge copies, rounded up to 32 (a block's loads and stores then
// split a cache line half as often) where that keeps the planes within 8 bytes a cell, to 8 where that
// does, else nothing.
int StrideFor(int height) {
    for (const int multiple : {32, 8, 1}) {
        const int stride = (height + 2 + multiple - 1) / multiple * multiple;
        if (6 * stride <= 8 * height || multiple == 1)
            return stride;
    }
    return height + 2;
}

// The hash's values of columns x0..x1-1 (whole blocks of it, but for the last) of planes whose column x
// of channel c holds rows 0..height-1 from planes[c] + x * stride + 1: 3 * ByteHashGroupsOf(height) of
// them, channel by channel and group by group, as if the columns were the whole world.
void HashColumns(const std::uint8_t* const (&planes)[3], WorldSize size, int stride, int x0, int x1,
                 std::uint32_t* values) {
    const int groups = ByteHashGroupsOf(size.Height);
    for (int c = 0; c < 3; ++c)
        for (int j = 0; j < groups; ++j) {
            std::uint32_t h = 0, chain = 0;
            for (int x = x0; x < x1; ++x) {
                const std::uint8_t* column = planes[c] + std::ptrdiff_t{x} * stride + 1;
                std::uint32_t word = 0;
                for (int k = 0; k < 4 && 4 * j + k < size.Height; ++k)
                    word |= std::uint32_t{column[4 * j + k]} << (8 * k);
                chain = std::rotl(chain, HashTurn) + word;
                if ((x + 1) % ByteHashBlock == 0 || x + 1 == x1) {
                    h = h * HashMultiplier + chain;
                    chain = 0;
                }
            }
            values[c * groups + j] = h;
        }
}

// One generation of a rule of the user's own, shared out as the built-in sweep's bands: each band runs
// the program over its columns, refreshes their edge copies and hashes them.
struct CustomJob {
    BytePlanes planes;
    const CustomRule* rule;
    std::int32_t divisors[3];
    bool fromZero;
    int bands;
    std::uint32_t* values;
    std::size_t valuesEach;
    WorldMeasure* parts; // as StepJob's

    static void Run(void* context, int band) {
        const CustomJob& job = *static_cast<const CustomJob*>(context);
        const Band b = BandOf(job.planes.width, band, job.bands);
        if (b.first >= b.end)
            return;
        const BytePlanes& p = job.planes;
        StepCustomBytes(p, *job.rule, job.divisors, job.fromZero, b.first, b.end);
        for (int c = 0; c < 3; ++c)
            for (int x = b.first; x < b.end; ++x) {
                std::uint8_t* column = p.next[c] + std::ptrdiff_t{x} * p.stride;
                column[0] = column[p.height];
                column[p.height + 1] = column[1];
            }
        const std::uint8_t* const next[3] = {p.next[0], p.next[1], p.next[2]};
        HashColumns(next, {p.width, p.height}, p.stride, b.first, b.end,
                    job.values + static_cast<std::size_t>(band) * job.valuesEach);
        MeasureBand(p, b, job.parts, band);
    }
};

} // namespace

std::uint64_t FinishByteHash(std::span<const std::uint32_t> values) {
    std::uint64_t x = 0x243F6A8885A308D3ull;
    for (std::size_t i = 0; i < values.size(); i += 2) {
        const std::uint64_t high = i + 1 < values.size() ? values[i + 1] : 0;
        x = (x ^ (values[i] | high << 32)) * 0x9E3779B97F4A7C15ull;
        x ^= x >> 29;
    }
    return x;
}

std::uint64_t FinishByteHash(const std::uint32_t (&values)[ByteHashValues]) {
    return FinishByteHash(std::span<const std::uint32_t>(values));
}

void ByteWorld::Free::operator()(std::uint8_t* p) const {
    std::free(p);
}

ByteWorld::ByteWorld(WorldSize size) {
    if (!IsWorldSize(size))
        throw std::invalid_argument("a world of " + std::to_string(size.Width) + " x " +
                                    std::to_string(size.Height) + " cells is outside 8..16384 a side or " +
                                    std::to_string(MaxWorldCells) + " cells");
    Allocate(size);
}

ByteWorld::~ByteWorld() = default;

void ByteWorld::Allocate(WorldSize size) {
    const int stride = StrideFor(size.Height);
    const std::size_t plane = static_cast<std::size_t>(size.Width) * static_cast<std::size_t>(stride);
    const std::size_t bytes = 6 * plane;
    const std::size_t align = bytes >= 2 * HugePage ? HugePage : 64;
    const std::size_t rounded = (bytes + align - 1) / align * align;
    auto* memory = static_cast<std::uint8_t*>(std::aligned_alloc(align, rounded));
    if (memory == nullptr)
        throw std::bad_alloc();
    if (align == HugePage)
        madvise(memory, rounded, MADV_HUGEPAGE); // only a hint: small pages where it is refused
    std::memset(memory, 0, rounded);
    memory_.reset(memory);
    size_ = size;
    stride_ = stride;
    bytes_ = bytes;
    for (int g = 0; g < 2; ++g)
        for (int c = 0; c < 3; ++c)
            planes_[g][c] = memory + (3 * g + c) * plane;
    for (int c = 0; c < 3; ++c) {
        current_[c] = planes_[0][c];
        before_[c] = nullptr;
    }
    own_ = 0;
    values_.clear();
}

bool ByteWorld::Holds(const TWorld& w, bool& nextCleared) {
    for (int c = 0; c < 3; ++c)
        for (const std::int32_t v : CurrentPlane(w, c))
            if (v < 0 || v > 255)
                return false;
    nextCleared = NextIs(w, true);
    return nextCleared || NextIs(w, false);
}

void ByteWorld::UseRules(const TWorld& rules) {
    rule_ = rules.Rule.Number();
    custom_ = rules.Rule.SharedCompiled();
    divisors_[0] = rules.DivisorRed;
    divisors_[1] = rules.DivisorGreen;
    divisors_[2] = rules.DivisorBlue;
}

bool ByteWorld::SetRule(std::int32_t rule, std::int32_t divisorRed, std::int32_t divisorGreen,
                        std::int32_t divisorBlue) {
    const std::int32_t divisors[3] = {divisorRed, divisorGreen, divisorBlue};
    if (rule != -1 && !IsBuiltInRuleNumber(rule))
        return false;
    for (const std::int32_t d : divisors)
        if (d < 1 || d > 200)
            return false;
    rule_ = rule;
    custom_.reset();
    std::memcpy(divisors_, divisors, sizeof divisors_);
    return true;
}

bool ByteWorld::SetRule(const RuleChoice& rule, std::int32_t divisorRed, std::int32_t divisorGreen,
                        std::int32_t divisorBlue) {
    if (!SetRule(rule.Number(), divisorRed, divisorGreen, divisorBlue))
        return false;
    custom_ = rule.SharedCompiled();
    return true;
}

RuleChoice ByteWorld::Rule() const {
    return custom_ ? RuleChoice::Custom(custom_) : RuleChoice::BuiltIn(rule_);
}

void ByteWorld::Take(const TWorld& w) {
    if (size_ != WorldSize{})
        Allocate(WorldSize{});
    fromZero_ = NextIs(w, true);
    for (int c = 0; c < 3; ++c) {
        current_[c] = planes_[0][c];
        before_[c] = nullptr;
    }
    own_ = 0;
    UseRules(w);
    for (int c = 0; c < 3; ++c) {
        const Plane& plane = CurrentPlane(w, c);
        for (int x = 0; x < GridSize; ++x) {
            std::uint8_t* column = planes_[0][c] + x * stride_;
            for (int y = 0; y < GridSize; ++y)
                column[y + 1] = static_cast<std::uint8_t>(plane[PlaneIndex(x, y)]);
        }
        CopyEdges(planes_[0][c], size_, stride_);
    }
}

void ByteWorld::Restart(const ByteWorld& start, const TWorld& rules) {
    if (size_ != start.size_)
        Allocate(start.size_);
    for (int c = 0; c < 3; ++c) {
        current_[c] = start.current_[c];
        before_[c] = nullptr;
    }
    own_ = -1;
    fromZero_ = start.fromZero_;
    UseRules(rules);
}

bool ByteWorld::Load(WorldSize size, std::span<const std::uint8_t> rgb, bool nextCleared) {
    if (!IsWorldSize(size) || rgb.size() != 3 * static_cast<std::size_t>(CellsOf(size)))
        return false;
    if (size_ != size)
        Allocate(size);
    for (int c = 0; c < 3; ++c) {
        current_[c] = planes_[0][c];
        before_[c] = nullptr;
    }
    own_ = 0;
    fromZero_ = nextCleared;
    const std::size_t row = 3 * static_cast<std::size_t>(size.Width);
    for (int c = 0; c < 3; ++c) {
        for (int x = 0; x < size.Width; ++x) {
            std::uint8_t* column = planes_[0][c] + std::ptrdiff_t{x} * stride_ + 1;
            const std::uint8_t* from = rgb.data() + 3 * static_cast<std::size_t>(x) + c;
            for (int y = 0; y < size.Height; ++y)
                column[y] = from[static_cast<std::size_t>(y) * row];
        }
        CopyEdges(planes_[0][c], size_, stride_);
    }
    return true;
}

bool ByteWorld::ReadOut(std::span<std::uint8_t> rgb) const {
    if (rgb.size() != 3 * static_cast<std::size_t>(CellsOf(size_)))
        return false;
    const int tiles = (size_.Height + ReadOutTile - 1) / ReadOutTile;
    // As many threads as the steps are given, but bands of rows: a narrow world's too.
    const int wanted = threads_ > 0 ? threads_ : UsableCores();
    const int bands = CellsOf(size_) < ReadOutOneThreadBelow ? 1 : std::clamp(wanted, 1, tiles);
    const auto rows = [&](int band) {
        ReadOutRows(rgb.data(), std::min(size_.Height, tiles * band / bands * ReadOutTile),
                    std::min(size_.Height, tiles * (band + 1) / bands * ReadOutTile));
    };
    // Bands of whole tiles of rows, each row written by one thread. Threads of this call's own, not the
    // steps' pool: a read is const and may run beside another read of the same world.
    std::vector<std::jthread> threads;
    for (int band = 1; band < bands; ++band)
        try {
            threads.emplace_back(rows, band);
        } catch (const std::system_error&) {
            rows(band); // no thread to be had: this one reads the band
        }
    rows(0);
    return true;
}

void ByteWorld::ReadOutRows(std::uint8_t* rgb, int firstRow, int endRow) const {
    const std::size_t row = 3 * static_cast<std::size_t>(size_.Width);
    for (int y0 = firstRow; y0 < endRow; y0 += ReadOutTile) {
        const int y1 = std::min(y0 + ReadOutTile, endRow);
        for (int x0 = 0; x0 < size_.Width; x0 += ReadOutTile) {
            const int x1 = std::min(x0 + ReadOutTile, size_.Width);
            const std::uint8_t* columns[3][ReadOutTile];
            for (int x = x0; x < x1; ++x)
                for (int c = 0; c < 3; ++c)
                    columns[c][x - x0] = Column(c, x);
            for (int y = y0; y < y1; ++y) {
                std::uint8_t* to = rgb + static_cast<std::size_t>(y) * row + 3 * static_cast<std::size_t>(x0);
                for (int i = 0; i < x1 - x0; ++i) {
                    to[3 * i] = columns[0][i][y];
                    to[3 * i + 1] = columns[1][i][y];
                    to[3 * i + 2] = columns[2][i][y];
                }
            }
        }
    }
}

void ByteWorld::SetThreads(int count) {
    threads_ = count > 0 ? count : 0;
}

int ByteWorld::StepThreads() const {
    if (threads_ == 0 && CellsOf(size_) < OneThreadBelow)
        return 1;
    const int blocks = (size_.Width + ByteHashBlock - 1) / ByteHashBlock;
    const int wanted = threads_ > 0 ? threads_ : UsableCores();
    return wanted < blocks ? wanted : blocks;
}

int ByteWorld::Bands() {
    const int bands = StepThreads();
    if (bands > 1 && (pool_ == nullptr || pool_->Bands() != bands)) {
        pool_.reset();
        pool_ = std::make_unique<SweepThreads>(bands);
    }
    return bands;
}

void ByteWorld::FoldBands(int bands, std::size_t each) {
    // h over the whole width from the bands' own: each band's blocks of the hash come after the bands
    // before it, h = h * HashMultiplier^blocks + the band's.
    for (int band = 1; band < bands; ++band) {
        std::uint32_t multiplier = 1;
        for (int b = 0; b < BandOf(size_.Width, band, bands).blocks; ++b)
            multiplier *= HashMultiplier;
        const std::uint32_t* theirs = values_.data() + static_cast<std::size_t>(band) * each;
        for (std::size_t i = 0; i < each; ++i)
            values_[i] = values_[i] * multiplier + theirs[i];
    }
}

template <typename Job> std::uint64_t ByteWorld::RunBands(Job& job, int bands, std::size_t each) {
    if (bands == 1)
        Job::Run(&job, 0);
    else
        pool_->Run(&Job::Run, &job);
    FoldBands(bands, each);
    Flip();
    return FinishByteHash(std::span<const std::uint32_t>(values_.data(), each));
}

std::uint64_t ByteWorld::Step() {
    return StepWith(nullptr);
}

WorldMeasure ByteWorld::StepAndMeasure() {
    const int bands = StepThreads();
    std::vector<WorldMeasure> parts(static_cast<std::size_t>(bands));
    const std::uint64_t hash = StepWith(parts.data());
    WorldMeasure m;
    for (const WorldMeasure& part : parts) {
        m.SumRed += part.SumRed;
        m.SumGreen += part.SumGreen;
        m.SumBlue += part.SumBlue;
        m.ChangedCells += part.ChangedCells;
    }
    m.Hash = hash;
    return m;
}

std::uint64_t ByteWorld::StepWith(WorldMeasure* parts) {
    if (custom_)
        return StepCustomRule(parts);
    const int bands = Bands();
    const std::size_t each = 3 * static_cast<std::size_t>(ByteHashGroupsOf(size_.Height));
    values_.assign(each * static_cast<std::size_t>(bands), 0);
    StepJob job{SweepOf(ActiveSweepPath()),
                NextPlanes(),
                rule_,
                fromZero_,
                {ByteFactorOf(divisors_[0]), ByteFactorOf(divisors_[1]), ByteFactorOf(divisors_[2])},
                bands,
                values_.data(),
                each,
                parts};
    return RunBands(job, bands, each);
}

std::uint64_t ByteWorld::StepMany(int generations) {
    if (generations <= 0)
        return Hash();
    std::uint64_t hash = 0;
    while (generations > 0) {
        const int pass = custom_ ? 1 : std::min(generations, BlockedGenerations);
        hash = pass == 1 ? Step() : StepBlocked(pass);
        generations -= pass;
    }
    return hash;
}

std::uint64_t ByteWorld::StepBlocked(int generations) {
    const int bands = Bands();
    const std::size_t each = 3 * static_cast<std::size_t>(ByteHashGroupsOf(size_.Height));
    values_.assign(each * static_cast<std::size_t>(bands), 0);
    // Each band's scratch a whole number of cache lines from the next: no two threads share one.
    const std::size_t scratchEach = (BlockedScratchBytes(size_.Height, stride_, generations) + 63) / 64 * 64;
    if (scratch_.size() < scratchEach * static_cast<std::size_t>(bands) + 64)
        scratch_.resize(scratchEach * static_cast<std::size_t>(bands) + 64);
    std::uint8_t* scratch =
        scratch_.data() + (64 - reinterpret_cast<std::uintptr_t>(scratch_.data()) % 64) % 64;
    BlockedJob job{SweepOf(ActiveSweepPath()),
                   NextPlanes(),
                   generations,
                   rule_,
                   fromZero_,
                   {ByteFactorOf(divisors_[0]), ByteFactorOf(divisors_[1]), ByteFactorOf(divisors_[2])},
                   bands,
                   values_.data(),
                   each,
                   scratch,
                   scratchEach};
    return RunBands(job, bands, each);
}

std::uint64_t ByteWorld::StepCustomRule(WorldMeasure* parts) {
    const int bands = Bands();
    const std::size_t each = 3 * static_cast<std::size_t>(ByteHashGroupsOf(size_.Height));
    values_.assign(each * static_cast<std::size_t>(bands), 0);
    CustomJob job{NextPlanes(), custom_.get(), {divisors_[0], divisors_[1], divisors_[2]},
                  fromZero_,    bands,         values_.data(),
                  each,         parts};
    return RunBands(job, bands, each);
}

BytePlanes ByteWorld::NextPlanes() {
    const int to = NextOwn();
    return {{current_[0], current_[1], current_[2]},
            {planes_[to][0], planes_[to][1], planes_[to][2]},
            size_.Width,
            size_.Height,
            stride_};
}

void ByteWorld::Advance() {
    const int to = NextOwn();
    for (int c = 0; c < 3; ++c)
        CopyEdges(planes_[to][c], size_, stride_);
    Flip();
}

void ByteWorld::Flip() {
    const int to = NextOwn();
    for (int c = 0; c < 3; ++c) {
        before_[c] = current_[c];
        current_[c] = planes_[to][c];
    }
    own_ = to;
    fromZero_ = false;
}

void ByteWorld::Give(TWorld& w) const {
    if (size_ != WorldSize{})
        return;
    Plane* current[3] = {&w.CurrentRed, &w.CurrentGreen, &w.CurrentBlue};
    Plane* next[3] = {&w.NextRed, &w.NextGreen, &w.NextBlue};
    for (int c = 0; c < 3; ++c) {
        for (int x = 0; x < GridSize; ++x) {
            const std::uint8_t* column = Column(c, x);
            std::int32_t* to = &(*current[c])[PlaneIndex(x, 0)];
            for (int y = 0; y < GridSize; ++y)
                to[y] = column[y];
        }
        *next[c] = *current[c];
    }
}

namespace {

// A measure shared out as the step is: each band its columns, added up afterwards.
struct MeasureJob {
    const std::uint8_t* current[3];
    const std::uint8_t* before[3];
    WorldSize size;
    int stride, bands;
    WorldMeasure* parts;

    static void Run(void* context, int band) {
        const MeasureJob& job = *static_cast<const MeasureJob*>(context);
        const Band b = BandOf(job.size.Width, band, job.bands);
        job.parts[band] =
            MeasureColumns(job.current, job.before, job.size.Height, job.stride, b.first, b.end);
    }
};

} // namespace

WorldMeasure ByteWorld::Measure() const {
    // The pool is there once a Step has used it; before that, or for a world one thread steps, this one.
    const int bands = pool_ != nullptr && pool_->Bands() == StepThreads() ? pool_->Bands() : 1;
    std::vector<WorldMeasure> parts(static_cast<std::size_t>(bands));
    MeasureJob job{{current_[0], current_[1], current_[2]},
                   {before_[0], before_[1], before_[2]},
                   size_,
                   stride_,
                   bands,
                   parts.data()};
    if (bands == 1)
        MeasureJob::Run(&job, 0);
    else
        pool_->Run(&MeasureJob::Run, &job);
    WorldMeasure m;
    for (const WorldMeasure& part : parts) {
        m.SumRed += part.SumRed;
        m.SumGreen += part.SumGreen;
        m.SumBlue += part.SumBlue;
        m.ChangedCells += part.ChangedCells;
    }
    return m;
}

void ByteWorld::SetCell(int x, int y, const std::uint8_t (&rgb)[3]) {
    if (x < 0 || x >= size_.Width || y < 0 || y >= size_.Height)
        return;
    if (own_ < 0) { // the planes are another world's (Restart): this world takes a copy of its own first
        const std::size_t plane = static_cast<std::size_t>(size_.Width) * static_cast<std::size_t>(stride_);
        for (int c = 0; c < 3; ++c) {
            std::memcpy(planes_[0][c], current_[c], plane);
            current_[c] = planes_[0][c];
        }
        own_ = 0;
    }
    for (int c = 0; c < 3; ++c) {
        std::uint8_t* column = planes_[own_][c] + std::ptrdiff_t{x} * stride_;
        column[y + 1] = rgb[c];
        if (y == 0)
            column[size_.Height + 1] = rgb[c];
        if (y == size_.Height - 1)
            column[0] = rgb[c];
    }
}

std::uint64_t ByteWorld::Hash() const {
    std::vector<std::uint32_t> values(3 * static_cast<std::size_t>(ByteHashGroupsOf(size_.Height)));
    HashColumns({current_[0], current_[1], current_[2]}, size_, stride_, 0, size_.Width, values.data());
    return FinishByteHash(values);
}
