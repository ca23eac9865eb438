// SPDX-License-Identifier: MIT
#include "BmpHeader.h"

#include <bit>

namespace {

constexpr std::int64_t FileHeaderBytes = BmpFileHeaderBytes;
constexpr std::uint32_t CoreHeader = 12, InfoHeader = 40, V4Header = 108, V5Header = 124;
constexpr std::uint32_t BiRgb = 0, BiRle8 = 1, BiRle4 = 2, BiBitFields = 3;

std::uint32_t Le16(std::span<const std::uint8_t> b, std::size_t at) {
    return b[at] | std::uint32_t{b[at + 1]} << 8;
}

std::uint32_t Le32(std::span<const std::uint8_t> b, std::size_t at) {
    return Le16(b, at) | Le16(b, at + 2) << 16;
}

// Walks an RLE8 or RLE4 stream without decoding it: every run must stay inside its row, every jump
// inside the picture, and the stream must reach its end-of-bitmap code (or the end of its last row)
// before the file ends. The reader would clamp or wrap what this refuses, or read past the data.
bool RleStreamWhole(std::span<const std::uint8_t> data, const TBmpHeader& h) {
    std::int64_t x = 0, y = 0;
    std::size_t at = 0;
    while (y < h.Height) {
        if (data.size() - at < 2)
            return false;
        const int count = data[at], code = data[at + 1];
        at += 2;
        if (count > 0) { // a run of one index (RLE8) or two alternating ones (RLE4)
            if (x + count > h.Width)
                return false;
            x += count;
            continue;
        }
        switch (code) {
        case 0: // end of line
            x = 0;
            ++y;
            break;
        case 1: // end of bitmap
            return true;
        case 2: // jump right and down
            if (data.size() - at < 2)
                return false;
            x += data[at];
            y += data[at + 1];
            at += 2;
            if (x >= h.Width || y >= h.Height)
                return false;
            break;
        default: { // `code` pixels stored as they are, padded to a 16-bit boundary
            if (x + code > h.Width)
                return false;
            std::size_t bytes = h.BitCount == 8 ? code : (code + 1) / 2;
            bytes += bytes % 2;
            if (data.size() - at < bytes)
                return false;
            at += bytes;
            x += code;
        }
        }
    }
    return true;
}

// Red, green and blue masks of a 16 or 32-bit picture: each one run of bits inside the pixel, none
// sharing a bit with another. Anything else would give colours the file does not hold.
bool MasksUsable(const std::array<std::uint32_t, 3>& masks, int bits) {
    std::uint32_t seen = 0;
    for (const std::uint32_t mask : masks) {
        if (mask == 0 || (bits < 32 && mask >> bits) || (mask & seen))
            return false;
        const std::uint32_t run = mask >> std::countr_zero(mask);
        if ((run & (run + 1)) != 0) // not contiguous
            return false;
        seen |= mask;
    }
    return true;
}

} // namespace

bool StartsAsBmp(std::span<const std::uint8_t> file) {
    return file.size() >= 2 && file[0] == 'B' && file[1] == 'M';
}

std::uint8_t ChannelTo8Bits(std::uint32_t pixel, std::uint32_t mask) {
    const std::uint64_t largest = mask >> std::countr_zero(mask);
    const std::uint64_t value = (pixel & mask) >> std::countr_zero(mask);
    return static_cast<std::uint8_t>((value * 510 + largest) / (2 * largest));
}

std::optional<TBmpHeader> ReadBmpHeader(std::span<const std::uint8_t> file) {
    const auto size = static_cast<std::int64_t>(file.size());
    if (size < FileHeaderBytes + 4 || !StartsAsBmp(file))
        return std::nullopt;
    const std::int64_t pixelOffset = Le32(file, 10);
    const std::uint32_t infoSize = Le32(file, 14);
    if (infoSize != CoreHeader && infoSize != InfoHeader && infoSize != V4Header && infoSize != V5Header)
        return std::nullopt;
    if (size < FileHeaderBytes + infoSize)
        return std::nullopt;

    std::int64_t width, height;
    std::uint32_t planes, compression = BiRgb, coloursUsed = 0;
    TBmpHeader h;
    if (infoSize == CoreHeader) { // read as signed 16-bit, as the reader does
        width = static_cast<std::int16_t>(Le16(file, 18));
        height = static_cast<std::int16_t>(Le16(file, 20));
        planes = Le16(file, 22);
        h.BitCount = static_cast<int>(Le16(file, 24));
    } else {
        width = static_cast<std::int32_t>(Le32(file, 18));
        height = static_cast<std::int32_t>(Le32(file, 22));
        planes = Le16(file, 26);
        h.BitCount = static_cast<int>(Le16(file, 28));
        compression = Le32(file, 30);
        coloursUsed = Le32(file, 46);
    }

    const int bits = h.BitCount;
    if (planes != 1 || (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32))
        return std::nullopt;
    const bool fits = compression == BiRgb || (compression == BiRle8 && bits == 8) ||
                      (compression == BiRle4 && bits == 4) ||
                      (compression == BiBitFields && (bits == 16 || bits == 32));
    if (!fits)
        return std::nullopt;
    if (width <= 0 || height == 0)
        return std::nullopt;
    h.TopDown = height < 0;
    height = height < 0 ? -height : height;
    const std::int64_t rowBytes24 = (width * 3 + 3) / 4 * 4;
    if (rowBytes24 > MaxPictureBytes || rowBytes24 * height > MaxPictureBytes)
        return std::nullopt;
    h.Width = static_cast<int>(width);
    h.Height = static_cast<int>(height);
    h.Rle = compression == BiRle8 || compression == BiRle4;

    // The reader takes the colour table (or a 40-byte header's masks) from right after the header and
    // the pixels from the offset only when that lies beyond them: the two must not overlap.
    std::int64_t tableEnd = FileHeaderBytes + infoSize;
    if (infoSize == InfoHeader && compression == BiBitFields)
        tableEnd += 12;
    const std::int64_t entryBytes = infoSize == CoreHeader ? 3 : 4;
    if (bits <= 8) {
        if (coloursUsed > 1u << bits)
            return std::nullopt;
        h.ColourCount = coloursUsed ? static_cast<int>(coloursUsed) : 1 << bits;
        tableEnd += h.ColourCount * entryBytes;
    } else {
        tableEnd += std::int64_t{coloursUsed} * entryBytes; // an optional table the reader skips
    }
    if (pixelOffset < tableEnd || pixelOffset >= size)
        return std::nullopt;
    h.PixelOffset = pixelOffset;

    // Masks count only with bit fields; a V4 or V5 header's mask fields are ignored otherwise.
    if (compression == BiBitFields) {
        const std::size_t at = FileHeaderBytes + InfoHeader; // in the header from V4 on, else after it
        h.Masks = {Le32(file, at), Le32(file, at + 4), Le32(file, at + 8)};
    } else if (bits == 16) {
        h.Masks = {0x7C00, 0x03E0, 0x001F};
    } else if (bits == 32) {
        h.Masks = {0xFF0000, 0xFF00, 0xFF};
    }
    if ((bits == 16 || bits == 32) && !MasksUsable(h.Masks, bits))
        return std::nullopt;

    const auto pixels = file.subspan(static_cast<std::size_t>(pixelOffset));
    if (h.Rle)
        return RleStreamWhole(pixels, h) ? std::optional(h) : std::nullopt;
    const std::int64_t rowBytes = (width * bits + 31) / 32 * 4;
    if (rowBytes * height > static_cast<std::int64_t>(pixels.size()))
        return std::nullopt;
    return h;
}
