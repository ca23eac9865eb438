// SPDX-License-Identifier: MIT
#include "CellsImage.h"

#include "Exception.h"

#include <algorithm>
#include <cstring>

QImage CellsImage(const std::vector<std::uint8_t>& rgb, WorldSize size, int scale) {
    QImage image(size.Width * scale, size.Height * scale, QImage::Format_RGB32);
    if (image.isNull())
        throw EPlatformError("Out of memory");
    for (int y = 0; y < size.Height; ++y) {
        const std::uint8_t* cell = rgb.data() + 3 * static_cast<std::size_t>(y) * size.Width;
        auto* line = reinterpret_cast<std::uint32_t*>(image.scanLine(y * scale));
        for (int x = 0; x < size.Width; ++x, cell += 3) {
            const std::uint32_t pixel =
                0xFF000000u | (std::uint32_t{cell[0]} << 16) | (std::uint32_t{cell[1]} << 8) | cell[2];
            std::fill_n(line + std::ptrdiff_t{x} * scale, scale, pixel);
        }
        for (int k = 1; k < scale; ++k)
            std::memcpy(image.scanLine(y * scale + k), line, static_cast<std::size_t>(image.bytesPerLine()));
    }
    return image;
}
