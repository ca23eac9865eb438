// The picture the user opened, and its copy into the world.
#pragma once

#include "Bitmap.h"
#include "World.h"

// The picture every reset starts from; empty until a picture is opened, never released.
extern TBitmap SourceBitmap;

// Copies the top-left 200 x 200 pixels of `bitmap` into the current planes, row by row (red byte to
// CurrentRed, green to CurrentGreen, blue to CurrentBlue; pixel (x, y) to cell (x, y)). Touches
// nothing else. A picture of fewer than 200 rows fails at the first missing row with "Scan line index
// out of range", the rows before it already copied; one narrower than 200 pixels is refused before
// anything is copied.
void LoadWorldFromBitmap(const TBitmap& bitmap, TWorld& world);
inline void LoadWorldFromBitmap(const TBitmap& bitmap) {
    LoadWorldFromBitmap(bitmap, World);
}
