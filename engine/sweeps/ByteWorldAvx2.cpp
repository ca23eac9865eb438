// SPDX-License-Identifier: MIT
// The byte world's sweep for AVX2, sixteen rows a block, built with this file's own flags
// (engine/CMakeLists.txt).
#include "ByteWorldSweep.h"

#if !defined(__AVX2__)
#error "ByteWorldAvx2.cpp is built with -mavx2"
#endif

void Avx2ByteSweep(const BytePlanes& planes, int x0, int x1, std::int32_t rule, bool fromZero,
                   const ByteFactor (&factor)[3], std::uint32_t* values) {
    Sweep<Narrow, Unit::Avx2>(planes, x0, x1, rule, fromZero, factor, values);
}
