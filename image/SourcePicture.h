// SPDX-License-Identifier: MIT
// The picture the user opened, and its copy into the world.
#pragma once

#include "Bitmap.h"
#include "World.h"

#include <cstdint>

// The picture every reset starts from; empty until a picture is opened, never released.
extern TBitmap SourceBitmap;

// The first row of `bitmap`, once it is known that every row holds the 200 pixels of 3 bytes that the copy
// and the paint read. Row 0 is asked for first, so a bitmap with no rows (nothing loaded yet) fails
// with "Scan line index out of range" as a short picture does; otherwise a narrower or 32-bit bitmap
// fails with "Bitmap does not hold 200 pixels of 24-bit colour in a row".
const std::uint8_t* FirstSourceRow(const TBitmap& bitmap);

// Copies the top-left 200 x 200 pixels of `bitmap` into the current planes, row by row (red byte to
// CurrentRed, green to CurrentGreen, blue to CurrentBlue; pixel (x, y) to cell (x, y)). Touches
// nothing else. A picture of fewer than 200 rows fails at the first missing row with "Scan line index
// out of range", the rows before it already copied; one FirstSourceRow refuses is refused before
// anything is copied.
void LoadWorldFromBitmap(const TBitmap& bitmap, TWorld& world);
inline void LoadWorldFromBitmap(const TBitmap& bitmap) {
    LoadWorldFromBitmap(bitmap, World);
}
