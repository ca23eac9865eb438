// What a BMP file's headers promise, checked against the file's bytes before anything is decoded.
//
// Qt's BMP reader reports success for pixel data cut short or an offset past the end of the file and
// hands back pixels it never read; its RLE decoder clamps runs instead of refusing them. So a file goes
// to the reader only once its numbers add up: the pixel data lies wholly inside the file, after the
// headers and the colour table, and an RLE stream stays inside its rows and ends properly.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

// A picture above this size as 24-bit rows is refused before any of it is allocated.
constexpr std::int64_t MaxPictureBytes = std::int64_t{256} << 20;

// The largest file worth reading whole: 32-bit pixel data of the largest picture, plus headers.
constexpr std::int64_t MaxBmpFileBytes = MaxPictureBytes / 3 * 4 + (std::int64_t{1} << 20);

struct TBmpHeader {
    int Width = 0;
    int Height = 0; // rows, whichever order the file stores them in
    int BitCount = 0;
    bool Rle = false;    // RLE8 or RLE4: pixels the stream skips are never written by the reader
    int ColourCount = 0; // entries in the colour table of a 1, 4 or 8-bit picture, else 0
};

// The header of `file` (starting with "BM") when the file holds all it promises in a form Qt's reader
// decodes whole; nothing otherwise.
std::optional<TBmpHeader> ReadBmpHeader(std::span<const std::uint8_t> file);
