// SPDX-License-Identifier: MIT
#include "Division.h"

#include <algorithm>

Division MakeDivision(std::int32_t d) {
    if (d <= 1) // never below 1; 1 divides nothing
        return {0, 0, 0xFFFF};
    d = std::min<std::int32_t>(d, 1 << 15);
    DivisionLane shift = 0;
    while ((2 << shift) < d)
        ++shift;
    // Adding d - 1 rounds up: d = 10 gives shift 3 and m = 52429, so 99 first becomes 79, then 79
    // >> 3 = 9.
    const std::uint32_t m =
        ((1u << (16 + shift)) + static_cast<std::uint32_t>(d) - 1) / static_cast<std::uint32_t>(d);
    return {static_cast<DivisionLane>(m), shift, 0};
}
