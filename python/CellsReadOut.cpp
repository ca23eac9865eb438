// SPDX-License-Identifier: MIT
#include "CellsReadOut.h"

#include "UsableCores.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace {

// A tile's columns of the three planes and its rows of the picture stay in the second-level cache
// together (48 KiB); smaller tiles leave the reads of a column too short, larger ones spill.
constexpr int Tile = 128;
// Below this many cells one thread is quicker than starting others.
constexpr std::int64_t CellsForThreads = std::int64_t{1} << 20;

void ReadRows(const ByteWorld& world, std::uint8_t* rgb, int firstRow, int endRow) {
    const WorldSize size = world.Size();
    const std::size_t row = 3 * static_cast<std::size_t>(size.Width);
    for (int y0 = firstRow; y0 < endRow; y0 += Tile) {
        const int y1 = std::min(y0 + Tile, endRow);
        for (int x0 = 0; x0 < size.Width; x0 += Tile) {
            const int x1 = std::min(x0 + Tile, size.Width);
            const std::uint8_t* red[Tile];
            const std::uint8_t* green[Tile];
            const std::uint8_t* blue[Tile];
            for (int x = x0; x < x1; ++x) {
                red[x - x0] = world.Column(0, x);
                green[x - x0] = world.Column(1, x);
                blue[x - x0] = world.Column(2, x);
            }
            for (int y = y0; y < y1; ++y) {
                std::uint8_t* to = rgb + static_cast<std::size_t>(y) * row + 3 * static_cast<std::size_t>(x0);
                for (int i = 0; i < x1 - x0; ++i) {
                    to[3 * i] = red[i][y];
                    to[3 * i + 1] = green[i][y];
                    to[3 * i + 2] = blue[i][y];
                }
            }
        }
    }
}

} // namespace

bool ReadCells(const ByteWorld& world, std::span<std::uint8_t> rgb) {
    const WorldSize size = world.Size();
    if (rgb.size() != 3 * static_cast<std::size_t>(CellsOf(size)))
        return false;
    const int tiles = (size.Height + Tile - 1) / Tile;
    const int bands = CellsOf(size) < CellsForThreads ? 1 : std::clamp(UsableCores(), 1, tiles);
    if (bands == 1) {
        ReadRows(world, rgb.data(), 0, size.Height);
        return true;
    }
    // Bands of whole tiles of rows: each row is written by one thread.
    std::vector<std::jthread> threads;
    for (int b = 1; b < bands; ++b)
        threads.emplace_back([&, b] {
            ReadRows(world, rgb.data(), std::min(size.Height, tiles * b / bands * Tile),
                     std::min(size.Height, tiles * (b + 1) / bands * Tile));
        });
    ReadRows(world, rgb.data(), 0, std::min(size.Height, tiles / bands * Tile));
    return true;
}
