// SPDX-License-Identifier: MIT
// A byte world's planes as a sweep sees them, for any sweep that steps one (the built-in rules' in
// ByteWorldSweep.h, a custom rule's): where each generation's bytes are and how they are laid out.
//
// Each channel (0 red, 1 green, 2 blue) is a plane of `width` columns, column x at x * stride. A column
// holds a copy of row height-1, rows 0..height-1, then a copy of row 0, so that a cell's vertical sum
// never wraps: column x of channel c is row height-1 at current[c][x * stride], rows 0..height-1 at
// current[c][x * stride + 1 ..], row 0 again at current[c][x * stride + height + 1]; stride is at least
// height + 2. The columns wrap by index: the world is a torus.
//
// Before `next` becomes the current world, every column of every channel holds rows 0..height-1 and
// both copies of the edge rows refreshed from them (next[c][x * stride] = row height-1 and
// next[c][x * stride + height + 1] = row 0): the next step reads them as it reads `current`. The
// built-in rules' sweep writes the copies as it goes; a custom rule's (StepCustomBytes) writes the
// rows alone and ByteWorld::Advance refreshes the copies. No sweep reads anything of `next`.
#pragma once

#include <cstdint>

struct BytePlanes {
    const std::uint8_t* current[3];
    std::uint8_t* next[3];
    int width, height, stride;
};
