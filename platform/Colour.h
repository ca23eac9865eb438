// SPDX-License-Identifier: MIT
// Colour values as the program passes them around: 0x00BBGGRR, red in the lowest byte.
#pragma once

#include <cstdint>

using TColor = std::uint32_t;

// What a pixel read outside an image gives: not a 0x00BBGGRR value.
constexpr TColor NoColor = 0xFFFFFFFF;

// The same colour as a 32-bit image pixel (0xFFRRGGBB), the layout of the images we draw into.
constexpr std::uint32_t ColorToPixel(TColor c) {
    return 0xFF000000u | ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}

constexpr TColor PixelToColor(std::uint32_t p) {
    return ((p >> 16) & 0xFFu) | (p & 0xFF00u) | ((p & 0xFFu) << 16);
}
