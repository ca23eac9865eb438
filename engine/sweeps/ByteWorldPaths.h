// SPDX-License-Identifier: MIT
// The byte world's sweep on each vector path of SweepPath.h, each built in a file of its own with its
// unit's compile flags (ByteWorldBaseline.cpp, ByteWorldAvx2.cpp, ByteWorldAvx512.cpp, from the kernels
// of ByteWorldSweep.h); ByteWorld::Step picks one.
#pragma once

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

// One generation of `from` into `to` under built-in rule `rule` with each channel's factor, and the hash's
// values of the new world. `fromZero`: the next values start from 0, not from the current ones.
void BaselineByteSweep(const ByteWorld::Planes& from, ByteWorld::Planes& to, std::int32_t rule, bool fromZero,
                       const ByteFactor (&factor)[3], std::uint32_t (&values)[ByteHashValues]);
#if defined(CHROMATA_VECTOR_PATHS)
void Avx2ByteSweep(const ByteWorld::Planes& from, ByteWorld::Planes& to, std::int32_t rule, bool fromZero,
                   const ByteFactor (&factor)[3], std::uint32_t (&values)[ByteHashValues]);
void Avx512ByteSweep(const ByteWorld::Planes& from, ByteWorld::Planes& to, std::int32_t rule, bool fromZero,
                     const ByteFactor (&factor)[3], std::uint32_t (&values)[ByteHashValues]);
#endif
