// SPDX-License-Identifier: MIT
// The generation walked cell by cell exactly as the rules are written: the oracle the fast pass is
// compared with, and the baseline the benchmark measures it against. The 200 x 200 walk runs on the
// window's TWorld; the sized one on a world of any size, planes of its own, the same rules.
#pragma once

#include "World.h"

#include <cstdint>
#include <vector>

void ReferenceComputeNextGeneration(TWorld& w);

// A world of Width x Height cells: channel c's cell (x, y) at Current[c][x * Height + y], the next
// generation in Next as in TWorld (0 after a reset, equal to Current after a step).
struct ReferenceWorld {
    int Width = 0, Height = 0;
    std::vector<std::int32_t> Current[3], Next[3];
    int Rule = 0; // 0..3, or -1 for none
    std::int32_t Divisor[3] = {180, 185, 190};

    ReferenceWorld(int width, int height);
    std::int32_t& At(int c, int x, int y) { return Current[c][static_cast<std::size_t>(x * Height + y)]; }
};

// One generation as StepGeneration makes it: the amounts added to Next from Current's sums (x wraps
// modulo Width, y modulo Height), values above 255 to 0, then Next becomes Current.
void ReferenceStep(ReferenceWorld& w);
