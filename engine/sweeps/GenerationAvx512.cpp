// SPDX-License-Identifier: MIT
// The generation sweep for AVX-512, sixteen lanes, built with this file's own flags
// (engine/CMakeLists.txt): the four units SweepPath.cpp checks for.
#include "GenerationSweep.h"

#if !defined(__AVX512F__) || !defined(__AVX512VL__) || !defined(__AVX512BW__) || !defined(__AVX512DQ__)
#error "GenerationAvx512.cpp is built with -mavx512f -mavx512vl -mavx512bw -mavx512dq"
#endif

PartMeasure Avx512Columns(TWorld& w, Sweep sweep, const Range& range) {
    return ForBuiltInRule<Lanes16>(w, sweep, range);
}
