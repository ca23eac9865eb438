// SPDX-License-Identifier: MIT
// Worlds of any size for the tests of the timeline beyond 200 x 200: the per-cell reference's worlds
// as a ByteWorld loads them, and the sizes that catch a cell named by the wrong height or width.
#pragma once

#include "ByteWorld.h"
#include "ReferenceGeneration.h"
#include "WorldMeasure.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

struct SizedCase {
    int width, height;
};

inline void PrintTo(const SizedCase& s, std::ostream* os) {
    *os << s.width << "x" << s.height;
}

// Odd and tiny; wider than a block of 25 columns and than 256; taller than wide.
inline const SizedCase SizedCases[] = {{9, 13}, {257, 129}, {40, 200}};

inline std::string SizedName(const testing::TestParamInfo<SizedCase>& info) {
    return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
}

// Cells as Load takes them: row by row, three bytes a cell.
inline std::vector<std::uint8_t> RgbOf(const ReferenceWorld& w) {
    std::vector<std::uint8_t> rgb(3 * static_cast<std::size_t>(w.Width * w.Height));
    for (int y = 0; y < w.Height; ++y)
        for (int x = 0; x < w.Width; ++x)
            for (int c = 0; c < 3; ++c)
                rgb[3 * static_cast<std::size_t>(y * w.Width + x) + static_cast<std::size_t>(c)] =
                    static_cast<std::uint8_t>(w.Current[c][static_cast<std::size_t>(x * w.Height + y)]);
    return rgb;
}

inline std::vector<std::uint8_t> RgbOf(const ByteWorld& w) {
    std::vector<std::uint8_t> rgb(3 * static_cast<std::size_t>(CellsOf(w.Size())));
    w.ReadOut(rgb);
    return rgb;
}

// Every value drawn from 0..255, with flat patches for the rules that compare sums.
inline void FillBusy(ReferenceWorld& w, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int x = 0; x < w.Width; ++x)
        for (int y = 0; y < w.Height; ++y)
            for (int c = 0; c < 3; ++c)
                w.At(c, x, y) = (x / 5 + y / 3) % 4 == 0 ? 60 * c : byte(rng);
}

inline void FillUniform(ReferenceWorld& w, int red, int green, int blue) {
    const int colour[3] = {red, green, blue};
    for (int c = 0; c < 3; ++c)
        w.Current[c].assign(w.Current[c].size(), colour[c]);
}

// The reference's next planes as after a reset (0) or as after a step (its current planes).
inline void SetNext(ReferenceWorld& w, bool cleared) {
    for (int c = 0; c < 3; ++c)
        w.Next[c] = cleared ? std::vector<std::int32_t>(w.Current[c].size(), 0) : w.Current[c];
}

// The reference world, its rule and divisors into `bytes` (of its size).
inline bool LoadReference(ByteWorld& bytes, const ReferenceWorld& w, bool nextCleared) {
    return bytes.Load({w.Width, w.Height}, RgbOf(w), nextCleared) &&
           bytes.SetRule(w.Rule, w.Divisor[0], w.Divisor[1], w.Divisor[2]);
}

// The sums of the reference's current planes and the cells where any channel differs from `before`.
inline WorldMeasure ReferenceMeasure(const ReferenceWorld& w, const ReferenceWorld* before) {
    WorldMeasure m;
    std::int64_t* sums[3] = {&m.SumRed, &m.SumGreen, &m.SumBlue};
    for (std::size_t i = 0; i < w.Current[0].size(); ++i) {
        bool changed = false;
        for (int c = 0; c < 3; ++c) {
            *sums[c] += w.Current[c][i];
            changed = changed || (before && before->Current[c][i] != w.Current[c][i]);
        }
        m.ChangedCells += changed;
    }
    return m;
}
