// SPDX-License-Identifier: MIT
// The whole state of the automaton: three colour planes for the current generation, three for the
// next, the neighbourhood sums of the cell last looked at, and the parameters the rules read.
//
// A plane is 200 x 200 signed 32-bit values stored column by column: cell (x, y), x the column from
// the left and y the row from the top, is at x * 200 + y. The planes are fixed arrays, so nothing is
// allocated after start-up. The world sits on a 64-byte boundary, so every plane (160000 bytes) and
// every other column (800 bytes) starts on a cache line.
#pragma once

#include "RuleChoice.h"

#include <array>
#include <cstdint>

constexpr int GridSize = 200; // cells per side
constexpr int CellSize = 4;   // screen pixels per cell side
constexpr int CellCount = GridSize * GridSize;

using Plane = std::array<std::int32_t, CellCount>;

constexpr int PlaneIndex(int x, int y) {
    return x * GridSize + y;
}

struct alignas(64) TWorld {
    Plane CurrentRed{};
    Plane CurrentGreen{};
    Plane CurrentBlue{};
    Plane NextRed{};
    Plane NextGreen{};
    Plane NextBlue{};

    // Left by SumAllNeighbours: the eight neighbours of (CellX, CellY).
    std::int32_t SumRed = 0, SumGreen = 0, SumBlue = 0;
    // Left by SumLeftRight: the left and right five-cell blocks of (CellX, CellY).
    std::int32_t LeftRed = 0, RightRed = 0, LeftGreen = 0, RightGreen = 0, LeftBlue = 0, RightBlue = 0;

    std::int32_t CellX = 0, CellY = 0; // the cell the sum operations read

    RuleChoice Rule; // the rule the next generation is made by
    std::int32_t DivisorRed = 180, DivisorGreen = 185, DivisorBlue = 190; // always 1..200
    std::int32_t ScaleRed = 1, ScaleGreen = 1, ScaleBlue = 1;
};

// The program's one world, alive from start to end.
extern TWorld World;
