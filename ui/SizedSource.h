// SPDX-License-Identifier: MIT
// Which world a picture or a seed opens when the window's size is not 200 x 200: the cells SizedStart
// makes of it at the chosen size, or none when the world it opens is the window's own 200 x 200 one,
// which the window opens as it always has. A world PNG this program saved opens at its own size,
// whatever size is chosen.
#pragma once

#include "WorldSize.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// A world's first cells, three bytes a cell row by row from the top (SizedStart's order).
struct TSizedCells {
    WorldSize size;
    std::vector<std::uint8_t> rgb;
};

// Whether `fileName` is a picture this program saved of a world: it carries the world's texts.
bool IsWorldPng(const QString& fileName);
// The world `fileName` opens at the chosen size (WorldSizeChoice.h), `fit` as "Fit Whole Picture"
// says; none for a 200 x 200 world. Throws EPlatformError with the runner's message for a picture too
// small for the size or over the cell limit at its own size, or one that cannot be read.
std::optional<TSizedCells> SizedCellsOfPicture(const QString& fileName, bool fit);
// The random world of `seed` at the chosen size (at the picture's own size, which a seed has not:
// 200 x 200); none for a 200 x 200 world.
std::optional<TSizedCells> SizedCellsOfRandom(std::uint64_t seed);
// An all-black world at the chosen size, for a start with no picture; none for 200 x 200.
std::optional<TSizedCells> SizedCellsOfNothing();
