/*
 * Totals the colours around the cell at CellX, CellY from the current planes into the world's sum
 * fields, so that position must be set first.
 */
#include "Neighbours.h"

namespace {

struct Sums {
    std::int32_t red = 0, green = 0, blue = 0;
};

// Sums the current planes over columns firstX..lastX and rows CellY-1..CellY+1, without the cell
// itself; every coordinate wraps (the world is a torus).
Sums SumBlock(const TWorld& w, std::int32_t firstX, std::int32_t lastX) {
    Sums s;
    for (std::int32_t x = firstX; x <= lastX; ++x)
        for (std::int32_t y = w.CellY - 1; y <= w.CellY + 1; ++y) {
            if (x == w.CellX && y == w.CellY)
                continue;
            // Wrapping waits until here so the test above compares unwrapped coordinates: with
            // CellX 0, x starts at -1, which reads column 199.
            const int i = PlaneIndex(WrapIndex(x), WrapIndex(y));
            s.red += w.CurrentRed[i];
            s.green += w.CurrentGreen[i];
            s.blue += w.CurrentBlue[i];
        }
    return s;
}

} // namespace

void SumAllNeighbours(TWorld& w) {
    const Sums s = SumBlock(w, w.CellX - 1, w.CellX + 1);
    w.SumRed = s.red;
    w.SumGreen = s.green;
    w.SumBlue = s.blue;
}

// Both blocks include the cell's own column, so the cells above and below it count on each side:
// five cells per block.
void SumLeftRight(TWorld& w) {
    const Sums left = SumBlock(w, w.CellX - 1, w.CellX);
    w.LeftRed = left.red;
    w.LeftGreen = left.green;
    w.LeftBlue = left.blue;
    const Sums right = SumBlock(w, w.CellX, w.CellX + 1);
    w.RightRed = right.red;
    w.RightGreen = right.green;
    w.RightBlue = right.blue;
}

void ClearNextPlanes(TWorld& w) {
    w.NextRed.fill(0);
    w.NextGreen.fill(0);
    w.NextBlue.fill(0);
}
