// SPDX-License-Identifier: MIT
// The view's two walks over its band of display rows. From one pixel a cell up, each row of cells is
// made once from the cells' columns, a cell's pixel spread over its run of display columns, and every
// further display row of the same cells is a copy of the first. Below it, sixteen display columns at a
// time, plane by plane, each display column's blocks are summed down the block's columns, the way the
// planes lie, straight from the bytes on the sweep's vector path (BlockSums.h): the band's rows of each
// cell read once. A block that wraps round the world's bottom edge is summed apart, from its cells or,
// where many do (a small world tiled), from one column of 16-bit sums of the block's columns (at most
// 64 x 255, so nothing is lost). The bands only split the display rows: every pixel is made the same way
// whoever makes it.
#include "ViewDrawing.h"

#include "BlockSums.h"
#include "Exception.h"
#include "SweepThreads.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

constexpr std::uint32_t Black = 0xFF000000u;

// A byte world's current planes, column by column.
struct ByteColumns {
    const ByteWorld& world;
    const std::uint8_t* Column(int c, int x) const { return world.Column(c, x); }
};

// The 200 x 200 world's current planes, column by column; a cell's channel is the low byte of its value.
struct PlaneColumns {
    const Plane* planes[3];
    const std::int32_t* Column(int c, int x) const { return planes[c]->data() + PlaneIndex(x, 0); }
};

// Display columns left..left+count-1 show cell column x (-1: black).
struct ColumnRun {
    int left, count, x;
};

template <class Source> struct Job {
    Source source;
    WorldSize world;
    int zoom;
    int width, height; // the area's
    std::uint8_t* top;
    qsizetype stride;
    std::vector<int> columns, rows; // WorldView::ColumnAt, RowAt
    std::vector<ColumnRun> runs;
    int bands;
    BlockSumsFunction blockSums; // the path's, for a byte world's blocks
    bool blackKept;              // the image is black already wherever this drawing would make it black

    std::uint32_t* Row(int y) const { return reinterpret_cast<std::uint32_t*>(top + y * stride); }
};

template <class Value> std::uint32_t Pixel(Value r, Value g, Value b) {
    return Black | (std::uint32_t{static_cast<std::uint8_t>(r)} << 16) |
           (std::uint32_t{static_cast<std::uint8_t>(g)} << 8) | std::uint32_t{static_cast<std::uint8_t>(b)};
}

// Display rows first..end-1 from one pixel a cell up.
template <class Source> void DrawCells(const Job<Source>& job, int first, int end) {
    const std::size_t rowBytes = static_cast<std::size_t>(job.width) * sizeof(std::uint32_t);
    for (int py = first; py < end; ++py) {
        std::uint32_t* const out = job.Row(py);
        const int y = job.rows[py];
        if (y < 0) {
            if (!job.blackKept)
                std::fill_n(out, job.width, Black);
            continue;
        }
        if (py > first && job.rows[py - 1] == y) {
            std::memcpy(out, job.Row(py - 1), rowBytes);
            continue;
        }
        for (const ColumnRun& run : job.runs) {
            if (run.x < 0) {
                if (!job.blackKept)
                    std::fill_n(out + run.left, run.count, Black);
                continue;
            }
            const std::uint32_t pixel = Pixel(job.source.Column(0, run.x)[y], job.source.Column(1, run.x)[y],
                                              job.source.Column(2, run.x)[y]);
            std::fill_n(out + run.left, run.count, pixel);
        }
    }
}

// Rows [from, to) of a column, one of at most two runs of the world's rows a band reads.
struct RowRun {
    int from, to;
};

// Blocks first..first+count-1 of a band, whose rows start + (k - first) * Block lie within the column.
struct BlockRun {
    int first, count, start;
};

// sums[y] (+)= the low bytes of columns[0..N-1][y] for the rows of `runs`.
template <int N, bool First, class Value>
void AddColumns(std::uint16_t* sums, const Value* const* columns, const RowRun* runs, int runCount) {
    for (int r = 0; r < runCount; ++r)
        for (int y = runs[r].from; y < runs[r].to; ++y) {
            unsigned s = First ? 0u : sums[y];
            for (int k = 0; k < N; ++k)
                s += static_cast<std::uint8_t>(columns[k][y]);
            sums[y] = static_cast<std::uint16_t>(s);
        }
}

// The sum of `Block` entries of `sums` from row `start`, round the column's `height` rows, `total` all of
// them (a block taller than the world holds each row once a lap).
template <int Block>
std::uint32_t BlockSum(const std::uint16_t* sums, int start, int height, std::uint32_t total) {
    std::uint32_t sum = 0;
    if (start + Block <= height) {
        for (int k = 0; k < Block; ++k)
            sum += sums[start + k];
        return sum;
    }
    sum = Block / height * total;
    for (int k = 0, y = start; k < Block % height; ++k, y = y + 1 == height ? 0 : y + 1)
        sum += sums[y];
    return sum;
}

// Display rows first..end-1 below one pixel a cell: `Block` x `Block` cells a pixel. A byte world's
// blocks that lie within the columns are summed from the bytes (BlockSums.h); the others, and every block
// of the window's world, from the columns' 16-bit sums of the block's columns.
template <int Block, class Source> void DrawBlocks(const Job<Source>& job, int first, int end) {
    using Value = std::remove_cv_t<std::remove_pointer_t<decltype(job.source.Column(0, 0))>>;
    constexpr bool FromBytes = std::is_same_v<Value, std::uint8_t>;
    constexpr int Shift = 2 * std::countr_zero(unsigned{Block});
    constexpr std::uint32_t Half = Block * Block / 2; // halves round up
    const int width = job.world.Width, height = job.world.Height;
    // The shown rows of a band are one run: the frame's or all of them.
    for (; first < end && job.rows[first] < 0; ++first)
        if (!job.blackKept)
            std::fill_n(job.Row(first), job.width, Black);
    for (; end > first && job.rows[end - 1] < 0; --end)
        if (!job.blackKept)
            std::fill_n(job.Row(end - 1), job.width, Black);
    if (first == end)
        return;
    const int count = end - first;
    const int y0 = job.rows[first];
    // The world's rows the band's blocks cover: all of them, or one run that may wrap to the top.
    RowRun rowRuns[2];
    int rowRunCount = 1;
    if (std::int64_t{count} * Block >= height) {
        rowRuns[0] = {0, height};
    } else {
        const int last = y0 + count * Block;
        rowRuns[0] = {y0, std::min(last, height)};
        if (last > height)
            rowRuns[rowRunCount++] = {0, last - height};
    }
    thread_local std::vector<std::uint16_t> columnSums;
    thread_local std::vector<std::uint32_t> sums;
    thread_local std::vector<int> starts, wrapped;
    thread_local std::vector<BlockRun> blockRuns;
    thread_local std::vector<std::uint64_t> scratch;
    scratch.resize(static_cast<std::size_t>(height) / 8 + 8);
    columnSums.resize(static_cast<std::size_t>(height));
    sums.resize(static_cast<std::size_t>(count));
    starts.resize(static_cast<std::size_t>(count));
    wrapped.clear();
    blockRuns.clear();
    for (int k = 0; k < count; ++k) {
        const int start = static_cast<int>((y0 + std::int64_t{k} * Block) % height);
        starts[k] = start;
        if (!FromBytes || start + Block > height)
            wrapped.push_back(k);
        else if (!blockRuns.empty() && blockRuns.back().first + blockRuns.back().count == k &&
                 starts[k - 1] + Block == start)
            ++blockRuns.back().count;
        else
            blockRuns.push_back({k, 1, start});
    }
    // The blocks round the edge, each from its cells or all from the columns' sums, whichever reads less.
    const bool fromColumnSums =
        !FromBytes || std::int64_t{Block} * static_cast<std::int64_t>(wrapped.size()) > height;
    constexpr int Group = Block >= 4 ? 4 : 2; // columns added in one pass over the columns' sums
    // Sixteen display columns (a cache line of each row) are made into `tile`, column by column, and then
    // written a row at a time: a pixel stored down a column of the image would touch a line of it each.
    constexpr int Tile = 16;
    thread_local std::vector<std::uint32_t> tile;
    tile.resize(static_cast<std::size_t>(count) * Tile);
    for (const ColumnRun& black : job.runs) {
        if (black.x >= 0 || job.blackKept)
            continue;
        for (int k = 0; k < count; ++k)
            std::fill_n(job.Row(first + k) + black.left, black.count, Black);
    }
    for (const ColumnRun& shown : job.runs) {
        if (shown.x < 0)
            continue;
        for (int left = shown.left; left < shown.left + shown.count; left += Tile) {
            const int columnsInTile = std::min(Tile, shown.left + shown.count - left);
            // A plane at a time: the tile's columns of a plane lie one after another in memory.
            for (int c = 0; c < 3; ++c) {
                const int shift = 16 - 8 * c;
                for (int g = 0; g < columnsInTile; ++g) {
                    const Value* columns[Block];
                    for (int j = 0, x = job.columns[left + g]; j < Block; ++j, x = x + 1 == width ? 0 : x + 1)
                        columns[j] = job.source.Column(c, x);
                    if constexpr (FromBytes)
                        for (const BlockRun& run : blockRuns)
                            job.blockSums(Block, columns, run.start, run.count, sums.data() + run.first,
                                          scratch.data());
                    if (!wrapped.empty() && fromColumnSums) {
                        AddColumns<Group, true>(columnSums.data(), columns, rowRuns, rowRunCount);
                        for (int j = Group; j < Block; j += Group)
                            AddColumns<Group, false>(columnSums.data(), columns + j, rowRuns, rowRunCount);
                        std::uint32_t total = 0;
                        if (Block > height)
                            for (int y = 0; y < height; ++y)
                                total += columnSums[y];
                        for (const int k : wrapped)
                            sums[k] = BlockSum<Block>(columnSums.data(), starts[k], height, total);
                    } else {
                        for (const int k : wrapped) {
                            std::uint32_t sum = 0;
                            for (int j = 0; j < Block; ++j)
                                for (int r = 0, y = starts[k]; r < Block;
                                     ++r, y = y + 1 == height ? 0 : y + 1)
                                    sum += static_cast<std::uint8_t>(columns[j][y]);
                            sums[k] = sum;
                        }
                    }
                    std::uint32_t* const to = tile.data() + static_cast<std::size_t>(g) * count;
                    if (c == 0)
                        for (int k = 0; k < count; ++k)
                            to[k] = Black | (sums[k] + Half) >> Shift << shift;
                    else
                        for (int k = 0; k < count; ++k)
                            to[k] |= (sums[k] + Half) >> Shift << shift;
                }
            }
            // The tile's columns into the image's rows, a row's piece of them at a time.
            for (int k = 0; k < count; ++k) {
                std::uint32_t* const row = job.Row(first + k) + left;
                for (int g = 0; g < columnsInTile; ++g)
                    row[g] = tile[static_cast<std::size_t>(g) * count + k];
            }
        }
    }
}

template <class Source> void DrawBand(const Job<Source>& job, int first, int end) {
    switch (job.zoom) {
    case -1:
        return DrawBlocks<2>(job, first, end);
    case -2:
        return DrawBlocks<4>(job, first, end);
    case -3:
        return DrawBlocks<8>(job, first, end);
    case -4:
        return DrawBlocks<16>(job, first, end);
    case -5:
        return DrawBlocks<32>(job, first, end);
    case -6:
        return DrawBlocks<64>(job, first, end);
    default:
        return DrawCells(job, first, end);
    }
}

template <class Source> void RunBand(void* context, int band) {
    const Job<Source>& job = *static_cast<const Job<Source>*>(context);
    const auto rowOf = [&](int b) { return static_cast<int>(std::int64_t{job.height} * b / job.bands); };
    DrawBand(job, rowOf(band), rowOf(band + 1));
}

// The display pixels a view shows the world in, outside which it is black: its frame, or all the area.
ViewRect Shown(const std::vector<int>& columns, const std::vector<int>& rows) {
    const auto first = [](const std::vector<int>& cells) {
        return static_cast<int>(std::find_if(cells.begin(), cells.end(), [](int c) { return c >= 0; }) -
                                cells.begin());
    };
    const auto end = [](const std::vector<int>& cells) {
        return static_cast<int>(cells.rend() -
                                std::find_if(cells.rbegin(), cells.rend(), [](int c) { return c >= 0; }));
    };
    const int left = first(columns), top = first(rows);
    return {left, top, std::max(0, end(columns) - left), std::max(0, end(rows) - top)};
}

// `shown`, when given, holds where the last drawing into `image` showed the world, and gets this one's.
template <class Source>
bool Draw(const WorldView& view, WorldSize world, Source source, QImage& image, ViewRect* shown,
          SweepThreads* threads) {
    if (view.World() != world)
        return false;
    const int width = view.AreaWidth(), height = view.AreaHeight();
    bool fresh = false;
    if (image.width() != width || image.height() != height || image.format() != QImage::Format_RGB32) {
        QImage made(width, height, QImage::Format_RGB32);
        if (made.isNull())
            throw EPlatformError("Out of memory");
        image = std::move(made);
        fresh = true;
    }
    Job<Source> job{source,
                    world,
                    view.Zoom(),
                    width,
                    height,
                    image.bits(),
                    image.bytesPerLine(),
                    {},
                    {},
                    {},
                    threads ? threads->Bands() : 1,
                    BlockSumsOn(ActiveSweepPath()),
                    false};
    job.columns.resize(static_cast<std::size_t>(width));
    job.rows.resize(static_cast<std::size_t>(height));
    for (int px = 0; px < width; ++px)
        job.columns[px] = view.ColumnAt(px);
    for (int py = 0; py < height; ++py)
        job.rows[py] = view.RowAt(py);
    if (shown) {
        const ViewRect now = Shown(job.columns, job.rows);
        job.blackKept = !fresh && *shown == now;
        *shown = now;
    }
    for (int px = 0; px < width; ++px)
        if (px == 0 || job.columns[px] != job.columns[px - 1])
            job.runs.push_back({px, 1, job.columns[px]});
        else
            ++job.runs.back().count;
    if (threads && threads->Bands() > 1)
        threads->Run(&RunBand<Source>, &job);
    else
        DrawBand(job, 0, height);
    return true;
}

} // namespace

bool DrawView(const WorldView& view, const ByteWorld& world, QImage& image, SweepThreads* threads) {
    return Draw(view, world.Size(), ByteColumns{world}, image, nullptr, threads);
}

bool DrawView(const WorldView& view, const TWorld& world, QImage& image, SweepThreads* threads) {
    return Draw(view, WorldSize{GridSize, GridSize},
                PlaneColumns{{&world.CurrentRed, &world.CurrentGreen, &world.CurrentBlue}}, image, nullptr,
                threads);
}

bool DrawView(const WorldView& view, const ByteWorld& world, ViewImage& image, SweepThreads* threads) {
    return Draw(view, world.Size(), ByteColumns{world}, image.image_, &image.shown_, threads);
}

bool DrawView(const WorldView& view, const TWorld& world, ViewImage& image, SweepThreads* threads) {
    return Draw(view, WorldSize{GridSize, GridSize},
                PlaneColumns{{&world.CurrentRed, &world.CurrentGreen, &world.CurrentBlue}}, image.image_,
                &image.shown_, threads);
}
