// SPDX-License-Identifier: MIT
// The generation sweep for AVX2, eight lanes, built with this file's own flags (engine/CMakeLists.txt).
#include "GenerationSweep.h"

#if !defined(__AVX2__)
#error "GenerationAvx2.cpp is built with -mavx2"
#endif

PartMeasure Avx2Columns(TWorld& w, Sweep sweep, const Range& range) {
    return ForBuiltInRule<Lanes8>(w, sweep, range);
}
