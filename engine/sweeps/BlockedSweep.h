// SPDX-License-Identifier: MIT
// Several generations of a band of a byte world's columns in one pass over its planes, for runs that
// look at nothing but the last of them: a big world's generation moves more bytes than the threads can
// fetch, so each tile of columns is stepped again and again in the second-level cache before the next
// is read. A tile of columns x0..x1-1 is K generations of columns x0-K..x1+K-1 (round the torus), one
// column fewer on each side a generation: its borders are stepped again by the tiles beside it, the
// same values as theirs. The rows need nothing of the kind: a column holds every row and its edge copies
// (BytePlanes.h). The sweep of each generation is the path's own (ByteWorldPaths.h), over the tile's
// columns in the scratch: the same world, bit for bit, as K single steps.
#pragma once

#include "BytePlanes.h"
#include "ByteWorldPaths.h"

#include <cstddef>
#include <cstdint>

// One generation of a vector path's sweep (ByteWorldPaths.h).
using ByteSweep = void (*)(const BytePlanes&, int, int, std::int32_t, bool, const ByteFactor (&)[3],
                           std::uint32_t*);

// The columns of a tile (whole blocks of the hash) for `generations` at a column of `stride` bytes: as
// many as keep its two generations' planes, borders and all, within the second-level cache, and never
// fewer than one block.
int BlockedTileColumns(int stride, int generations);
// The scratch one band's pass takes: its two generations of a tile's planes and the values of the hash
// of the generations before the last.
std::size_t BlockedScratchBytes(int height, int stride, int generations);

// `generations` (1 or more) of columns x0..x1-1 of `planes` (x0 a multiple of ByteHashBlock, x1 too
// unless it is the width), from planes.current into planes.next with their edge copies, as that many
// calls of `sweep` over the whole world would leave them; `values` as `sweep` gives them for the last
// generation. `fromZero` is the first generation's; `scratch` is BlockedScratchBytes of the band's own.
// Reads the current world round the torus beyond x0..x1-1, writes nothing of `next` outside it.
void BlockedSweep(ByteSweep sweep, const BytePlanes& planes, int x0, int x1, int generations,
                  std::int32_t rule, bool fromZero, const ByteFactor (&factor)[3], std::uint32_t* values,
                  std::uint8_t* scratch);
