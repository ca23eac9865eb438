#include "SourcePicture.h"

#include "Exception.h"

#include <cstdint>

TBitmap SourceBitmap;

void LoadWorldFromBitmap(const TBitmap& bitmap, TWorld& world) {
    // Row 0 is asked for first, so a bitmap with no rows at all (nothing loaded yet) fails on the
    // missing row, as a short picture does, rather than on its width.
    const std::uint8_t* row = bitmap.ScanLine(0);
    // The copy reads 3 bytes a pixel across 200 pixels of every row: it must stay inside the row.
    if (bitmap.BytesPerPixel() != 3)
        throw EPlatformError("Bitmap does not hold 24-bit pixels");
    if (bitmap.Width() < GridSize)
        throw EPlatformError("Bitmap is narrower than 200 pixels");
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
