// SPDX-License-Identifier: MIT
// Random worlds from a 64-bit seed, the same on every machine and in every version: SplitMix64
// (Steele, Lea and Flood), one output per cell, cells column by column as the planes store them
// (cell (0, 0), (0, 1), ... (0, H-1), (1, 0), ...). Of each output the low byte is the red value, the
// next byte green, the next blue (bits 0-7, 8-15, 16-23); the upper 40 bits are unused.
#pragma once

#include "World.h"
#include "WorldSize.h"

#include <cstdint>

// SplitMix64: the state advances by the golden-ratio constant, the output is the state mixed.
class TSplitMix64 {
public:
    explicit TSplitMix64(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    }

private:
    std::uint64_t state_;
};

struct TCellColour {
    std::uint8_t red, green, blue;
};

// Calls `put(x, y, colour)` for every cell of the world of `size` from `seed`, in the documented order
// (cell (x, y) the (x * Height + y)-th output), so the 200 x 200 world of a seed is the same at any size.
template <typename Put> void ForEachRandomCell(std::uint64_t seed, Put&& put, WorldSize size = {}) {
    TSplitMix64 generator(seed);
    for (int x = 0; x < size.Width; ++x)
        for (int y = 0; y < size.Height; ++y) {
            const std::uint64_t v = generator.Next();
            put(x, y,
                TCellColour{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                            static_cast<std::uint8_t>(v >> 16)});
        }
}
