// SPDX-License-Identifier: MIT
// A world of any size, as three bytes a cell row by row (ByteWorld::ReadOut), drawn as a picture of
// `scale` x `scale` pixels a cell, as the window draws its cells: what the runner writes and encodes.
#pragma once

#include "WorldSize.h"

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <vector>

// A 32-bit picture of `size` cells times `scale`; throws EPlatformError "Out of memory" when it cannot
// be made.
QImage CellsImage(const std::vector<std::uint8_t>& rgb, WorldSize size, int scale);

// The same drawn into rows of Qt's RGB32 pixels already there, `stride` bytes apart: size * scale pixels
// from `pixels` on, and nothing beside them. Through a pointer rather than an image, so that threads may
// draw apart into one picture (an atlas's tiles) and a video frame into the encoder's own buffer.
void DrawCells(const std::uint8_t* rgb, WorldSize size, int scale, std::uint8_t* pixels,
               std::ptrdiff_t stride);
