// SPDX-License-Identifier: MIT
// A byte world's cells in ByteWorld::ReadOut's order (row by row from the top, three bytes a cell), read
// fast enough for a big world's array: the planes hold columns, the picture rows, so the copy goes in
// tiles that stay in the cache, and a big world's rows in bands on several threads.
#pragma once

#include "ByteWorld.h"

#include <cstdint>
#include <span>

// The same bytes as world.ReadOut(rgb); false, and nothing written, unless `rgb` is 3 * Width * Height
// bytes.
bool ReadCells(const ByteWorld& world, std::span<std::uint8_t> rgb);
