// SPDX-License-Identifier: MIT
// The tiles of a blocked pass: a tile's columns and its borders copied into the scratch, stepped there
// generation after generation, the last generation's columns copied out whole.
#include "BlockedSweep.h"

#include "ByteWorld.h"

#include <algorithm>
#include <cstring>

namespace {

// Most of a core's second-level cache (1 MiB and more on the processors the program is built for), the
// rest left to the sweep's own lines of the world being read and written.
constexpr std::size_t TileBytes = std::size_t{640} << 10;

// The scratch's two generations, channel by channel, each `columns` columns of `stride`.
std::size_t GenerationBytes(int columns, int stride) {
    return 3 * static_cast<std::size_t>(columns) * static_cast<std::size_t>(stride);
}

// Where the scratch's values start, past its planes: a whole cache line on.
std::size_t ValuesAt(std::size_t plane) {
    return (6 * plane + 63) / 64 * 64;
}

} // namespace

int BlockedTileColumns(int stride, int generations) {
    const std::size_t fit = TileBytes / (2 * GenerationBytes(1, stride));
    const std::size_t borders = 2 * static_cast<std::size_t>(generations);
    const std::size_t blocks = fit > borders ? (fit - borders) / ByteHashBlock : 0;
    return static_cast<int>(std::max<std::size_t>(blocks, 1)) * ByteHashBlock;
}

std::size_t BlockedScratchBytes(int height, int stride, int generations) {
    const int columns = BlockedTileColumns(stride, generations) + 2 * generations;
    return ValuesAt(GenerationBytes(columns, stride) / 3) +
           3 * static_cast<std::size_t>(ByteHashGroupsOf(height)) * sizeof(std::uint32_t);
}

void BlockedSweep(ByteSweep sweep, const BytePlanes& planes, int x0, int x1, int generations,
                  std::int32_t rule, bool fromZero, const ByteFactor (&factor)[3], std::uint32_t* values,
                  std::uint8_t* scratch) {
    const int k = generations, stride = planes.stride, width = planes.width;
    const int tile = BlockedTileColumns(stride, k);
    const std::size_t plane = static_cast<std::size_t>(tile + 2 * k) * static_cast<std::size_t>(stride);
    std::uint8_t* buffers[2][3];
    for (int b = 0; b < 2; ++b)
        for (int c = 0; c < 3; ++c)
            buffers[b][c] = scratch + static_cast<std::size_t>(3 * b + c) * plane;
    // The generations before the last hash their columns too; nothing reads those values.
    std::uint32_t* const before = reinterpret_cast<std::uint32_t*>(scratch + ValuesAt(plane));
    for (int t0 = x0; t0 < x1; t0 += tile) {
        const int t1 = std::min(t0 + tile, x1), columns = t1 - t0 + 2 * k;
        // Scratch column u is world column t0 - k + u round the torus, as many times round as a narrow
        // world takes: its runs of whole columns are runs of bytes.
        for (int u = 0; u < columns;) {
            const int x = ((t0 - k + u) % width + width) % width;
            const int run = std::min(columns - u, width - x);
            for (int c = 0; c < 3; ++c)
                std::memcpy(buffers[0][c] + static_cast<std::size_t>(u) * stride,
                            planes.current[c] + static_cast<std::size_t>(x) * stride,
                            static_cast<std::size_t>(run) * stride);
            u += run;
        }
        // Generation g is right in scratch columns g..columns-g-1: each reads the one before it a column
        // further out on each side, and none reaches the scratch's first or last column, so none wraps.
        int from = 0;
        for (int g = 1; g <= k; ++g) {
            const int to = 1 - from;
            const BytePlanes p{{buffers[from][0], buffers[from][1], buffers[from][2]},
                               {buffers[to][0], buffers[to][1], buffers[to][2]},
                               columns,
                               planes.height,
                               stride};
            // The last generation's columns start at scratch column k, a whole number of the hash's
            // blocks from the band's start: its values are the band's own.
            if (g < k)
                sweep(p, g, columns - g, rule, fromZero && g == 1, factor, before);
            else
                sweep(p, k, columns - k, rule, fromZero && g == 1, factor, values);
            from = to;
        }
        for (int c = 0; c < 3; ++c)
            std::memcpy(planes.next[c] + static_cast<std::size_t>(t0) * stride,
                        buffers[from][c] + static_cast<std::size_t>(k) * stride,
                        static_cast<std::size_t>(t1 - t0) * stride);
    }
}
