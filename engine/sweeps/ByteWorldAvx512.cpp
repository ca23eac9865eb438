// SPDX-License-Identifier: MIT
// The byte world's sweep for AVX-512, thirty-two rows a block, built with this file's own flags
// (engine/CMakeLists.txt): the four units SweepPath.cpp checks for.
#include "ByteWorldSweep.h"

#if !defined(__AVX512F__) || !defined(__AVX512VL__) || !defined(__AVX512BW__) || !defined(__AVX512DQ__)
#error "ByteWorldAvx512.cpp is built with -mavx512f -mavx512vl -mavx512bw -mavx512dq"
#endif

void Avx512ByteSweep(const BytePlanes& planes, int x0, int x1, std::int32_t rule, bool fromZero,
                     const ByteFactor (&factor)[3], std::uint32_t* values) {
    Sweep<Wide, Unit::Avx512>(planes, x0, x1, rule, fromZero, factor, values);
}
