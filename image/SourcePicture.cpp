// SPDX-License-Identifier: MIT
#include "SourcePicture.h"

#include "Exception.h"

#include <cstdint>

TBitmap SourceBitmap;

const std::uint8_t* FirstSourceRow(const TBitmap& bitmap) {
    const std::uint8_t* row = bitmap.ScanLine(0);
    // Reading 3 bytes a pixel across 200 pixels of every row must stay inside the row.
    if (bitmap.BytesPerPixel() != 3 || bitmap.Width() < GridSize)
        throw EPlatformError("Bitmap does not hold 200 pixels of 24-bit colour in a row");
    return row;
}

void LoadWorldFromBitmap(const TBitmap& bitmap, TWorld& world) {
    const std::uint8_t* row = FirstSourceRow(bitmap);
    for (int y = 0; y < GridSize; ++y) {
        if (y > 0)
            row = bitmap.ScanLine(y); // a picture of fewer rows fails here, the rows above copied
        for (int x = 0; x < GridSize; ++x) {
            const std::uint8_t* pixel = row + 3 * x; // blue, green, red
            const int cell = PlaneIndex(x, y);
            world.CurrentRed[cell] = pixel[2];
            world.CurrentGreen[cell] = pixel[1];
            world.CurrentBlue[cell] = pixel[0];
        }
    }
}
