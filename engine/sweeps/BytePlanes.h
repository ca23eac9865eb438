// SPDX-License-Identifier: MIT
// The planes of a world of any size kept in bytes, as a sweep reads and writes them. Column x of
// channel c holds rows 0..height-1 at current[c] + x * stride + 1 ..., with a copy of row height-1
// just before them and of row 0 just after (current[c][x * stride] and [x * stride + height + 1]), so
// a column's vertical sums never wrap. `next` has the same layout; a sweep writes its rows
// 0..height-1 and the caller refreshes the copies afterwards.
#pragma once

#include <cstdint>

struct BytePlanes {
    const std::uint8_t* current[3];
    std::uint8_t* next[3];
    int width, height, stride;
};
