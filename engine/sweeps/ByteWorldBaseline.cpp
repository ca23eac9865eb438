// SPDX-License-Identifier: MIT
// The byte world's sweep for x86-64's baseline SSE2 (and every other processor), sixteen rows a block.
#include "ByteWorldSweep.h"

void BaselineByteSweep(const Planes& from, Planes& to, std::int32_t rule, bool fromZero,
                       const ByteFactor (&factor)[3], std::uint32_t (&values)[ByteHashValues]) {
    Sweep<Narrow, Unit::Generic>(from, to, rule, fromZero, factor, values);
}
