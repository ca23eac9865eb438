// SPDX-License-Identifier: MIT
// What a BMP file's headers promise, checked against the file's bytes before anything is decoded.
//
// Qt's BMP reader reports success for pixel data cut short or an offset past the end of the file and
// hands back pixels it never read; its RLE decoder clamps runs instead of refusing them. So a file goes
// to the reader only once its numbers add up: the pixel data lies wholly inside the file, after the
// headers and the colour table, and an RLE stream stays inside its rows and ends properly.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

// A picture above this size as 24-bit rows is refused before any of it is allocated.
constexpr std::int64_t MaxPictureBytes = std::int64_t{256} << 20;

// The largest file worth reading whole: 32-bit pixel data of the largest picture, plus headers.
constexpr std::int64_t MaxBmpFileBytes = MaxPictureBytes / 3 * 4 + (std::int64_t{1} << 20);

// The file header: a file shorter than this cannot be a BMP, whatever it starts with.
constexpr std::int64_t BmpFileHeaderBytes = 14;

// A file is a BMP when it says so in its first two bytes ("BM"), whatever its name.
bool StartsAsBmp(std::span<const std::uint8_t> file);

struct TBmpHeader {
    int Width = 0;
    int Height = 0; // rows, whichever order the file stores them in
    int BitCount = 0;
    bool TopDown = false; // the first row stored is the top one
    bool Rle = false;     // RLE8 or RLE4: pixels the stream skips are never written by the reader
    int ColourCount = 0;  // entries in the colour table of a 1, 4 or 8-bit picture, else 0
    std::int64_t PixelOffset = 0;
    // 16 and 32 bits: where red, green and blue lie in a pixel (the bit fields, or the fixed 5-5-5 and
    // 8-8-8 layouts). Each is one run of bits inside the pixel, none overlapping another.
    std::array<std::uint32_t, 3> Masks{};
};

// The header of `file` (starting with "BM") when the file holds all it promises in a form that decodes
// whole (by Qt's reader, or for 16, 24 and 32 bits by DecodeBmp, PictureDecoders.h); nothing otherwise.
std::optional<TBmpHeader> ReadBmpHeader(std::span<const std::uint8_t> file);

// One stored channel value of `mask` (a run of 1 to 32 bits) widened or narrowed to 8 bits:
// round(value * 255 / largest), so the largest value is 255 whatever the width (5 bits: 31 -> 255,
// 16 -> 132; 10 bits: 1023 -> 255, 512 -> 128).
std::uint8_t ChannelTo8Bits(std::uint32_t pixel, std::uint32_t mask);
