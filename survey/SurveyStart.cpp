// SPDX-License-Identifier: MIT
#include "SurveyStart.h"

#include <cstdio>
#include <stdexcept>

// Copies the world, so later changes to `start` do not reach the runs that share this one.
TSurveyStart TSurveyStart::OfWorld(const TWorld& start) {
    TSurveyStart s;
    s.World = std::make_shared<const TWorld>(start);
    return s;
}

TSurveyStart TSurveyStart::OfCells(WorldSize size, std::vector<std::uint8_t> rgb) {
    // The size is tested first, so CellsOf is asked only about a size that IsWorldSize accepts.
    if (!IsWorldSize(size) || rgb.size() != 3 * static_cast<std::size_t>(CellsOf(size)))
        throw std::invalid_argument("a survey's start is 3 bytes for each cell of a world");
    TSurveyStart s;
    s.Size = size;
    s.Cells = std::make_shared<const std::vector<std::uint8_t>>(std::move(rgb));
    return s;
}

namespace {

constexpr std::uint64_t HashBasis = 0xcbf29ce484222325u, HashPrime = 0x100000001b3u;

// Zero-padded to 16 digits, so 255 gives 00000000000000ff; the 17th char holds the terminator.
std::string Hex(std::uint64_t h) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

} // namespace

std::string StartHash(const TWorld& start) {
    std::uint64_t h = HashBasis;
    for (int i = 0; i < CellCount; ++i)
        for (std::int32_t v : {start.CurrentRed[i], start.CurrentGreen[i], start.CurrentBlue[i]})
            h = (h ^ static_cast<std::uint8_t>(v)) * HashPrime;
    return Hex(h);
}

std::string StartHash(const TSurveyStart& start) {
    if (start.World)
        return StartHash(*start.World);
    std::uint64_t h = HashBasis;
    const std::uint8_t* rgb = start.Cells->data();
    const std::size_t row = 3 * static_cast<std::size_t>(start.Size.Width);
    // The bytes lie row by row but are hashed column by column, to match the plane order of a
    // TWorld. In a 200 x 200 world the second cell hashed is (0, 1), at byte 600, not (1, 0) at
    // byte 3.
    for (int x = 0; x < start.Size.Width; ++x)
        for (int y = 0; y < start.Size.Height; ++y) {
            const std::uint8_t* cell =
                rgb + static_cast<std::size_t>(y) * row + 3 * static_cast<std::size_t>(x);
            for (int c = 0; c < 3; ++c)
                h = (h ^ cell[c]) * HashPrime;
        }
    return Hex(h);
}
