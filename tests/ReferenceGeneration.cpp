// SPDX-License-Identifier: MIT
#include "ReferenceGeneration.h"

#include "Neighbours.h"

void ReferenceComputeNextGeneration(TWorld& w) {
    for (w.CellX = 0; w.CellX <= GridSize - 1; ++w.CellX)
        for (w.CellY = 0; w.CellY <= GridSize - 1; ++w.CellY) {
            const int i = PlaneIndex(w.CellX, w.CellY);
            if (w.Rule.Number() == 0) {
                SumAllNeighbours(w);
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
                w.NextRed[i] += (w.SumRed < w.SumGreen || w.SumRed < w.SumBlue) ? 7 : 0;
                w.NextGreen[i] += (w.SumGreen < w.SumBlue || w.SumGreen < w.SumRed) ? 13 : 0;
                w.NextBlue[i] += (w.SumBlue < w.SumGreen || w.SumBlue < w.SumRed) ? 23 : 0;
            }
            if (w.Rule.Number() == 3) {
                SumLeftRight(w);
                w.NextRed[i] += (w.RightRed < w.RightGreen || w.RightRed < w.RightBlue) ? 3 : 0;
                w.NextGreen[i] += (w.LeftGreen < w.LeftBlue || w.LeftGreen < w.LeftRed) ? 7 : 0;
                w.NextBlue[i] += (w.LeftBlue < w.LeftGreen || w.LeftBlue < w.LeftRed) ? 11 : 0;
            }
            if (w.NextRed[i] > 255)
                w.NextRed[i] = 0;
            if (w.NextGreen[i] > 255)
                w.NextGreen[i] = 0;
            if (w.NextBlue[i] > 255)
                w.NextBlue[i] = 0;
        }
}
