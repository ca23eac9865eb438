// SPDX-License-Identifier: MIT
// Worlds to test and measure the engine on.
#pragma once

#include "World.h"

#include <cstdint>
#include <memory>
#include <random>

// A world of zeros with the default rule and divisors, off the stack.
inline std::unique_ptr<TWorld> NewWorld() {
    return std::make_unique<TWorld>();
}

inline void FillUniform(TWorld& w, int r, int g, int b) {
    w.CurrentRed.fill(r);
    w.CurrentGreen.fill(g);
    w.CurrentBlue.fill(b);
}

// Every current value drawn uniformly from 0..255.
inline void FillRandom(TWorld& w, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int i = 0; i < CellCount; ++i) {
        w.CurrentRed[i] = byte(rng);
        w.CurrentGreen[i] = byte(rng);
        w.CurrentBlue[i] = byte(rng);
    }
}

// Smooth gradients with flat patches, sharp edges and a little noise, as photographs and drawings have.
inline void FillPictureLike(TWorld& w, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> noise(-6, 6);
    auto clamp = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
    for (int x = 0; x < GridSize; ++x)
        for (int y = 0; y < GridSize; ++y) {
            const int i = PlaneIndex(x, y);
            const bool patch = ((x / 40) + (y / 50)) % 3 == 0;
            const bool grey = x > 120 && y > 120;
            int r = patch ? 200 : x * 255 / 199;
            int g = patch ? 200 : y * 255 / 199;
            int b = patch ? 40 : (x + y) * 255 / 398;
            if (grey)
                g = b = r;
            w.CurrentRed[i] = clamp(r + (patch ? 0 : noise(rng)));
            w.CurrentGreen[i] = grey ? w.CurrentRed[i] : clamp(g + (patch ? 0 : noise(rng)));
            w.CurrentBlue[i] = grey ? w.CurrentRed[i] : clamp(b + (patch ? 0 : noise(rng)));
        }
}
