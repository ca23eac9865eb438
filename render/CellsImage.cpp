// SPDX-License-Identifier: MIT
#include "CellsImage.h"

#include "Exception.h"

#include <algorithm>
#include <cstring>

// Draws cells given as three bytes each into 32-bit pixels: DrawCells fills the first pixel row of
// each row of cells and copies it down, and CellsImage hands it a new image's memory, row stride
// included.
QImage CellsImage(const std::vector<std::uint8_t>& rgb, WorldSize size, int scale) {
    QImage image(size.Width * scale, size.Height * scale, QImage::Format_RGB32);
    if (image.isNull())
        throw EPlatformError("Out of memory");
    DrawCells(rgb.data(), size, scale, image.bits(), image.bytesPerLine());
    return image;
}

void DrawCells(const std::uint8_t* rgb, WorldSize size, int scale, std::uint8_t* pixels,
               std::ptrdiff_t stride) {
    const std::size_t rowBytes = static_cast<std::size_t>(size.Width) * scale * 4;
    for (int y = 0; y < size.Height; ++y) {
        const std::uint8_t* cell = rgb + 3 * static_cast<std::size_t>(y) * size.Width;
        std::uint8_t* const first = pixels + std::ptrdiff_t{y} * scale * stride;
        auto* line = reinterpret_cast<std::uint32_t*>(first);
        for (int x = 0; x < size.Width; ++x, cell += 3) {
            // Alpha is set to full and red lies highest, so bytes 1, 2, 3 become 0xFF010203.
            const std::uint32_t pixel =
                0xFF000000u | (std::uint32_t{cell[0]} << 16) | (std::uint32_t{cell[1]} << 8) | cell[2];
            std::fill_n(line + std::ptrdiff_t{x} * scale, scale, pixel);
        }
        // Copies rowBytes and not the stride, so pixels to the right of the drawn area stay as
        // they were.
        for (int k = 1; k < scale; ++k)
            std::memcpy(first + k * stride, first, rowBytes);
    }
}
