// SPDX-License-Identifier: MIT
// A world of any size, as three bytes a cell row by row (ByteWorld::ReadOut), drawn as a picture of
// `scale` x `scale` pixels a cell, as the window draws its cells: what the runner writes and encodes.
#pragma once

#include "WorldSize.h"

#include <QImage>

#include <cstdint>
#include <vector>

// A 32-bit picture of `size` cells times `scale`; throws EPlatformError "Out of memory" when it cannot
// be made.
QImage CellsImage(const std::vector<std::uint8_t>& rgb, WorldSize size, int scale);
