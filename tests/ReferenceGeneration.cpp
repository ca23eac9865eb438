// SPDX-License-Identifier: MIT
#include "ReferenceGeneration.h"

#include "Neighbours.h"

// Computes one generation of the colour world cell by cell, once on TWorld's fixed grid and once
// on a world of any size. Both walks sum neighbours from the current planes, add the rule's amount
// to the next planes and turn a result above 255 into 0. This walk keeps its position in the
// world's own CellX and CellY, since the summing helpers receive nothing but the world, and it
// leaves the current planes unreplaced. ReferenceStep gets its sums from SumAround and ends by
// copying next over current.
void ReferenceComputeNextGeneration(TWorld& w) {
    for (w.CellX = 0; w.CellX <= GridSize - 1; ++w.CellX)
        for (w.CellY = 0; w.CellY <= GridSize - 1; ++w.CellY) {
            const int i = PlaneIndex(w.CellX, w.CellY);
            if (w.Rule.Number() == 0) {
                SumAllNeighbours(w);
                // Integer division drops the remainder: with divisor 180, a sum of 359 adds 1 and
                // a sum of 179 adds nothing.
                w.NextRed[i] += (w.SumGreen + w.SumBlue) / w.DivisorRed;
                w.NextGreen[i] += (w.SumRed + w.SumBlue) / w.DivisorGreen;
                w.NextBlue[i] += (w.SumRed + w.SumGreen) / w.DivisorBlue;
            }
            if (w.Rule.Number() == 1) {
                SumAllNeighbours(w);
                w.NextRed[i] += (2 * w.SumGreen) / w.DivisorRed;
                w.NextGreen[i] += (2 * w.SumBlue) / w.DivisorGreen;
                w.NextBlue[i] += (2 * w.SumRed) / w.DivisorBlue;
            }
            if (w.Rule.Number() == 2) {
                SumAllNeighbours(w);
                // The comparisons are strict, so equal sums add nothing and a uniformly coloured
                // area gains nothing under this rule.
                w.NextRed[i] += (w.SumRed < w.SumGreen || w.SumRed < w.SumBlue) ? 7 : 0;
                w.NextGreen[i] += (w.SumGreen < w.SumBlue || w.SumGreen < w.SumRed) ? 13 : 0;
                w.NextBlue[i] += (w.SumBlue < w.SumGreen || w.SumBlue < w.SumRed) ? 23 : 0;
            }
            if (w.Rule.Number() == 3) {
                SumLeftRight(w);
                // Red compares the right-hand sums, while green and blue compare the left-hand
                // ones.
                w.NextRed[i] += (w.RightRed < w.RightGreen || w.RightRed < w.RightBlue) ? 3 : 0;
                w.NextGreen[i] += (w.LeftGreen < w.LeftBlue || w.LeftGreen < w.LeftRed) ? 7 : 0;
                w.NextBlue[i] += (w.LeftBlue < w.LeftGreen || w.LeftBlue < w.LeftRed) ? 11 : 0;
            }
            // An overflow restarts at 0 rather than saturating: 250 + 7 gives 0, while exactly 255
            // stays.
            if (w.NextRed[i] > 255)
                w.NextRed[i] = 0;
            if (w.NextGreen[i] > 255)
                w.NextGreen[i] = 0;
            if (w.NextBlue[i] > 255)
                w.NextBlue[i] = 0;
        }
}

ReferenceWorld::ReferenceWorld(int width, int height) : Width(width), Height(height) {
    for (int c = 0; c < 3; ++c) {
        Current[c].assign(static_cast<std::size_t>(width * height), 0);
        Next[c].assign(static_cast<std::size_t>(width * height), 0);
    }
}

namespace {

// Channel c summed over columns x+firstDx..x+lastDx and rows y-1..y+1, without (x, y): on a torus.
std::int32_t SumAround(const ReferenceWorld& w, int c, int x, int y, int firstDx, int lastDx) {
    std::int32_t s = 0;
    for (int dx = firstDx; dx <= lastDx; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
            if (dx != 0 || dy != 0) {
                // The size is added before the remainder because % keeps a negative sign in C++:
                // at x = 0, dx = -1 and width 9, (0 - 1 + 9) % 9 gives column 8.
                const int nx = (x + dx + w.Width) % w.Width, ny = (y + dy + w.Height) % w.Height;
                s += w.Current[c][static_cast<std::size_t>(nx * w.Height + ny)];
            }
    return s;
}

} // namespace

void ReferenceStep(ReferenceWorld& w) {
    for (int x = 0; x < w.Width; ++x)
        for (int y = 0; y < w.Height; ++y) {
            const auto i = static_cast<std::size_t>(x * w.Height + y);
            std::int32_t s[3], left[3], right[3], add[3] = {0, 0, 0};
            for (int c = 0; c < 3; ++c) {
                s[c] = SumAround(w, c, x, y, -1, 1);
                // Each half covers two columns including the cell's own, so it sums five
                // neighbours.
                left[c] = SumAround(w, c, x, y, -1, 0);
                right[c] = SumAround(w, c, x, y, 0, 1);
            }
            // With rule -1 no branch runs and add stays 0, yet Next still replaces Current below.
            if (w.Rule == 0) {
                add[0] = (s[1] + s[2]) / w.Divisor[0];
                add[1] = (s[0] + s[2]) / w.Divisor[1];
                add[2] = (s[0] + s[1]) / w.Divisor[2];
            } else if (w.Rule == 1) {
                add[0] = (2 * s[1]) / w.Divisor[0];
                add[1] = (2 * s[2]) / w.Divisor[1];
                add[2] = (2 * s[0]) / w.Divisor[2];
            } else if (w.Rule == 2) {
                add[0] = (s[0] < s[1] || s[0] < s[2]) ? 7 : 0;
                add[1] = (s[1] < s[2] || s[1] < s[0]) ? 13 : 0;
                add[2] = (s[2] < s[1] || s[2] < s[0]) ? 23 : 0;
            } else if (w.Rule == 3) {
                add[0] = (right[0] < right[1] || right[0] < right[2]) ? 3 : 0;
                add[1] = (left[1] < left[2] || left[1] < left[0]) ? 7 : 0;
                add[2] = (left[2] < left[1] || left[2] < left[0]) ? 11 : 0;
            }
            for (int c = 0; c < 3; ++c) {
                w.Next[c][i] += add[c];
                if (w.Next[c][i] > 255)
                    w.Next[c][i] = 0;
            }
        }
    // Copied only after the whole walk, so every sum above reads the old generation.
    for (int c = 0; c < 3; ++c)
        w.Current[c] = w.Next[c];
}
