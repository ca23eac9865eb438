// SPDX-License-Identifier: MIT
// Wrap-around and the neighbourhood sums every rule and the probe are built from.
// The world is a torus: a neighbour beyond an edge is on the opposite edge.
#pragma once

#include "World.h"

#include <cstdint>

// The grid index of coordinate a, wrapped: -1 gives 199, 200 gives 0, 0..199 give themselves.
// Total: every int gives an index in 0..199 (a floor modulo).
constexpr std::int32_t WrapIndex(std::int32_t a) {
    const std::int32_t r = a % GridSize;
    return r < 0 ? r + GridSize : r;
}

// Both sums take any int cell, the cell (WrapIndex(CellX), WrapIndex(CellY)) of the grid.
// Sums the eight neighbours of (w.CellX, w.CellY) in the current planes into SumRed/Green/Blue.
void SumAllNeighbours(TWorld& w);
// Sums the left block (column x-1 and the cells above and below) and the right block (the cells
// above and below and column x+1) of (w.CellX, w.CellY) into Left* and Right*.
void SumLeftRight(TWorld& w);
// Zeroes the three next planes.
void ClearNextPlanes(TWorld& w);

// The same on the program's World.
inline void SumAllNeighbours() {
    SumAllNeighbours(World);
}
inline void SumLeftRight() {
    SumLeftRight(World);
}
inline void ClearNextPlanes() {
    ClearNextPlanes(World);
}
