// SPDX-License-Identifier: MIT
// The byte world's sweep on each vector path of SweepPath.h, each built in a file of its own with its
// unit's compile flags (ByteWorldBaseline.cpp, ByteWorldAvx2.cpp, ByteWorldAvx512.cpp, from the kernels
// of ByteWorldSweep.h); ByteWorld::Step picks one.
#pragma once

#include "BytePlanes.h"
#include "ByteWorld.h"
#include "SweepPath.h"

#include <cstdint>

// floor(times * s / d) for times * s <= 4080 as one high-half product and a shift: Division.h's m and
// shift with s taken 2^4 times up front (2^5 for a rule that takes its sum twice: BuiltInRules.h), so that
// the shift after the product is never negative (d = 1: m = 2^15, shift 3).
struct ByteFactor {
    std::int16_t m = 0;
    int down = 0;
};

// One generation of columns x0..x1-1 of `planes` (current into next, edges refreshed: BytePlanes.h)
// under built-in rule `rule` (-1: no rule) with each channel's factor. x0 is a multiple of
// ByteHashBlock, and so is x1 unless it is the width. `values` (3 * ByteHashGroupsOf(height), zero on
// entry) gets the hash's values of these columns alone, as ByteWorld.h defines them for a world of
// these columns; ByteWorld folds the bands' values together. `fromZero`: the next values start from 0,
// not from the current ones.
void BaselineByteSweep(const BytePlanes& planes, int x0, int x1, std::int32_t rule, bool fromZero,
                       const ByteFactor (&factor)[3], std::uint32_t* values);
#if defined(CHROMATA_VECTOR_PATHS)
void Avx2ByteSweep(const BytePlanes& planes, int x0, int x1, std::int32_t rule, bool fromZero,
                   const ByteFactor (&factor)[3], std::uint32_t* values);
void Avx512ByteSweep(const BytePlanes& planes, int x0, int x1, std::int32_t rule, bool fromZero,
                     const ByteFactor (&factor)[3], std::uint32_t* values);
#endif
