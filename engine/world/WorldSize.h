// SPDX-License-Identifier: MIT
// How big a world may be, for the worlds that are not the window's 200 x 200 (the runner's and the
// survey's byte worlds): the limits in one place and the check every reader of a size makes.
#pragma once

#include "World.h"

#include <cstdint>

struct WorldSize {
    int Width = GridSize, Height = GridSize;
    friend bool operator==(const WorldSize&, const WorldSize&) = default;
};

// A side is at least 8 cells (the narrowest block of rows a sweep steps) and at most 16384, and a world
// at most 2^26 cells: its two generations of three byte planes stay under half a gigabyte.
constexpr int MinWorldSide = 8;
constexpr int MaxWorldSide = 16384;
constexpr std::int64_t MaxWorldCells = 67'108'864;

constexpr std::int64_t CellsOf(WorldSize s) {
    return std::int64_t{s.Width} * s.Height;
}

// Whether a world of size `s` may be made.
constexpr bool IsWorldSize(WorldSize s) {
    return s.Width >= MinWorldSide && s.Width <= MaxWorldSide && s.Height >= MinWorldSide &&
           s.Height <= MaxWorldSide && CellsOf(s) <= MaxWorldCells;
}
