// SPDX-License-Identifier: MIT
// The byte world's sweep for x86-64's baseline SSE2 (and every other processor), sixteen rows a block.
#include "ByteWorldSweep.h"

void BaselineByteSweep(const BytePlanes& planes, int x0, int x1, std::int32_t rule, bool fromZero,
                       const ByteFactor (&factor)[3], std::uint32_t* values) {
    Sweep<Narrow, Unit::Generic>(planes, x0, x1, rule, fromZero, factor, values);
}
