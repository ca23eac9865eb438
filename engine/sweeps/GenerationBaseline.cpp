// SPDX-License-Identifier: MIT
// The generation sweep for x86-64's baseline SSE2 (and every other processor), eight lanes in two
// registers.
#include "GenerationSweep.h"

PartMeasure BaselineColumns(TWorld& w, Sweep sweep, const Range& range) {
    return ForBuiltInRule<Lanes8>(w, sweep, range);
}
