// SPDX-License-Identifier: MIT
#include "Neighbours.h"

namespace {

struct Sums {
    std::int32_t red = 0, green = 0, blue = 0;
};

// Sums the current planes over columns CellX+firstDx..CellX+lastDx and rows CellY-1..CellY+1, without
// the cell itself. The cell is wrapped before an offset is added, so any int coordinate works (no
// overflow at the int limits); the world is a torus.
Sums SumBlock(const TWorld& w, std::int32_t firstDx, std::int32_t lastDx) {
    const std::int32_t cx = WrapIndex(w.CellX), cy = WrapIndex(w.CellY);
    Sums s;
    for (std::int32_t dx = firstDx; dx <= lastDx; ++dx)
        for (std::int32_t dy = -1; dy <= 1; ++dy) {
            if (dx == 0 && dy == 0)
                continue;
            const int i = PlaneIndex(WrapIndex(cx + dx), WrapIndex(cy + dy));
            s.red += w.CurrentRed[i];
            s.green += w.CurrentGreen[i];
            s.blue += w.CurrentBlue[i];
        }
    return s;
}

} // namespace

void SumAllNeighbours(TWorld& w) {
    const Sums s = SumBlock(w, -1, 1);
    w.SumRed = s.red;
    w.SumGreen = s.green;
    w.SumBlue = s.blue;
}

void SumLeftRight(TWorld& w) {
    const Sums left = SumBlock(w, -1, 0);
    w.LeftRed = left.red;
    w.LeftGreen = left.green;
    w.LeftBlue = left.blue;
    const Sums right = SumBlock(w, 0, 1);
    w.RightRed = right.red;
    w.RightGreen = right.green;
    w.RightBlue = right.blue;
}

void ClearNextPlanes(TWorld& w) {
    w.NextRed.fill(0);
    w.NextGreen.fill(0);
    w.NextBlue.fill(0);
}
