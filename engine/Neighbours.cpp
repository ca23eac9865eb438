#include "Neighbours.h"

void SumAllNeighbours(TWorld& w) {
    w.SumRed = 0;
    w.SumGreen = 0;
    w.SumBlue = 0;
    for (std::int32_t x = w.CellX - 1; x <= w.CellX + 1; ++x)
        for (std::int32_t y = w.CellY - 1; y <= w.CellY + 1; ++y) {
            if (x == w.CellX && y == w.CellY)
                continue;
            const int i = PlaneIndex(WrapIndex(x), WrapIndex(y));
            w.SumRed += w.CurrentRed[i];
            w.SumGreen += w.CurrentGreen[i];
            w.SumBlue += w.CurrentBlue[i];
        }
}

void SumLeftRight(TWorld& w) {
    w.LeftRed = 0;
    w.LeftGreen = 0;
    w.LeftBlue = 0;
    for (std::int32_t x = w.CellX - 1; x <= w.CellX; ++x)
        for (std::int32_t y = w.CellY - 1; y <= w.CellY + 1; ++y) {
            if (x == w.CellX && y == w.CellY)
                continue;
            const int i = PlaneIndex(WrapIndex(x), WrapIndex(y));
            w.LeftRed += w.CurrentRed[i];
            w.LeftGreen += w.CurrentGreen[i];
            w.LeftBlue += w.CurrentBlue[i];
        }
    w.RightRed = 0;
    w.RightGreen = 0;
    w.RightBlue = 0;
    for (std::int32_t x = w.CellX; x <= w.CellX + 1; ++x)
        for (std::int32_t y = w.CellY - 1; y <= w.CellY + 1; ++y) {
            if (x == w.CellX && y == w.CellY)
                continue;
            const int i = PlaneIndex(WrapIndex(x), WrapIndex(y));
            w.RightRed += w.CurrentRed[i];
            w.RightGreen += w.CurrentGreen[i];
            w.RightBlue += w.CurrentBlue[i];
        }
}

void ClearNextPlanes(TWorld& w) {
    w.NextRed.fill(0);
    w.NextGreen.fill(0);
    w.NextBlue.fill(0);
}
