// SPDX-License-Identifier: MIT
// What every run of a survey starts from: the window's 200 x 200 world as a reset leaves it, or the cells
// of a world of any size (image/SizedStart.h's order), shared unchanged by every thread's runner.
#pragma once

#include "World.h"
#include "WorldSize.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct TSurveyStart {
    std::shared_ptr<const TWorld>
        World;      // the 200 x 200 start, its next planes as a reset leaves them; or null
    WorldSize Size; // the world's size
    // Without World: the cells row by row from the top, each row from the left, red, green and blue.
    std::shared_ptr<const std::vector<std::uint8_t>> Cells;

    static TSurveyStart OfWorld(const TWorld& start);
    // `rgb` is 3 * Width * Height bytes (std::invalid_argument otherwise, or for a size IsWorldSize refuses).
    static TSurveyStart OfCells(WorldSize size, std::vector<std::uint8_t> rgb);
};

// The content hash of a starting world, 16 hex digits: the picture a survey ran on. FNV-1a 64 over the
// cells' red, green and blue bytes, cell (x, y) the (x * Height + y)-th, for the world's cells of any
// size: a 200 x 200 world's cells give the hash they always had.
std::string StartHash(const TWorld& start);
std::string StartHash(const TSurveyStart& start);
