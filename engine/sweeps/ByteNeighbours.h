// SPDX-License-Identifier: MIT
// The probe's neighbourhood sums of a cell of a world of any size, as SumAllNeighbours and SumLeftRight
// (Neighbours.h) give them for the window's 200 x 200 world: a neighbour beyond an edge is on the
// opposite edge (the world is a torus).
#pragma once

#include "ByteWorld.h"

#include <cstdint>

struct ProbeSums {
    // Red, green and blue: the eight neighbours; the left block (column x - 1 and the cells above and
    // below); the right block (the cells above and below and column x + 1).
    std::int32_t All[3] = {}, Left[3] = {}, Right[3] = {};
    friend bool operator==(const ProbeSums&, const ProbeSums&) = default;
};

// The sums around cell (x, y) of the current world; any int x and y, wrapped modulo the width and the
// height first.
ProbeSums ProbeSumsOf(const ByteWorld& w, std::int32_t x, std::int32_t y);
