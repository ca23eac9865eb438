// SPDX-License-Identifier: MIT
// The colours of a video frame: RGB pictures into yuv420p as BT.709 at limited range (luma 16..235, colour
// 16..240), as the stream is tagged and players read it. Each colour sample stands for 2 x 2 pixels and is
// the colour of their mean. Integer arithmetic throughout, so every picture converts the same way on
// every machine and a test can hold the fast path to a pixel-by-pixel reference.
#pragma once

#include <QImage>

#include <cstdint>

// One pixel's BT.709 luma and colour differences scaled to limited range, with 16 fractional bits,
// before rounding and before the offsets (16 for luma, 128 for colour) are added.
struct TYuvFixed {
    std::int32_t y, cb, cr;
};

namespace YuvDetail {
constexpr int Bits = 16;
constexpr std::int32_t Fixed(double v) {
    return static_cast<std::int32_t>(v * (1 << Bits) + (v < 0 ? -0.5 : 0.5));
}
constexpr double Kr = 0.2126, Kb = 0.0722, Kg = 1 - Kr - Kb;
// Luma 219 steps for 255, colour 224; green takes the rest of each row, so white is exactly 235 and
// every grey exactly 128 in both colour differences.
constexpr std::int32_t YR = Fixed(219.0 / 255 * Kr), YB = Fixed(219.0 / 255 * Kb),
                       YG = Fixed(219.0 / 255) - YR - YB;
constexpr std::int32_t CbR = Fixed(-224.0 / 255 * Kr / (2 * (1 - Kb))), CbB = Fixed(224.0 / 255 / 2),
                       CbG = -CbR - CbB;
constexpr std::int32_t CrR = Fixed(224.0 / 255 / 2), CrB = Fixed(-224.0 / 255 * Kb / (2 * (1 - Kr))),
                       CrG = -CrR - CrB;
} // namespace YuvDetail

constexpr TYuvFixed YuvOf(int red, int green, int blue) {
    using namespace YuvDetail;
    return {YR * red + YG * green + YB * blue, CbR * red + CbG * green + CbB * blue,
            CrR * red + CrG * green + CrB * blue};
}

// The luma sample of a pixel's `y`.
constexpr std::uint8_t LumaSample(std::int32_t y) {
    return static_cast<std::uint8_t>((y + (16 << YuvDetail::Bits) + (1 << (YuvDetail::Bits - 1))) >>
                                     YuvDetail::Bits);
}

// The colour sample of 2 x 2 pixels from the sum of their four colour differences (cb or cr).
constexpr std::uint8_t ChromaSample(std::int32_t sumOfFour) {
    return static_cast<std::uint8_t>(
        (sumOfFour + (128 << (YuvDetail::Bits + 2)) + (1 << (YuvDetail::Bits + 1))) >> (YuvDetail::Bits + 2));
}

// Where a yuv420p picture goes: its Y, Cb and Cr planes and their row strides in bytes.
struct TYuvPlanes {
    std::uint8_t* data[3];
    int stride[3];
};

// Writes the picture of `cells` (Qt's RGB32 or ARGB32, alpha ignored) enlarged `scale` times, each pixel of
// `cells` a scale x scale square, into `out`: cells.width() * scale by cells.height() * scale pixels, both
// even. At scale 1 it is `cells` itself. At an even scale a colour sample never straddles two cells, so
// each cell is converted once and only spread out; the result is the same as converting the enlarged
// picture pixel by pixel.
void CellsToYuv420(const QImage& cells, int scale, const TYuvPlanes& out);
