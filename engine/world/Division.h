// SPDX-License-Identifier: MIT
// Exact division of a rule's amount by a divisor, as a multiply and a shift: the constants, which the
// generation pass folds into one 32-bit product and shift per channel (Factor in Generation.cpp), and
// Divide, the scalar form the tests check against plain division.
//
// floor(s / d) for 0 <= s <= 4080 is ((s * m) >> 16 >> shift) | (s & identity). With
// 2^shift < d <= 2^(shift+1) and m = ceil(2^(16+shift) / d) < 2^16, the error s * (m*d - 2^(16+shift))
// stays below 2^(16+shift), so the floor is exact; d = 1 passes s through.
#pragma once

#include <cstdint>

using DivisionLane = std::uint16_t;

struct Division {
    DivisionLane m = 0;
    DivisionLane shift = 0;
    DivisionLane identity = 0;
};

// The constants for divisor d (1..200; anything below 1 divides by 1).
Division MakeDivision(std::int32_t d);

// floor(s / d) for every s in 0..4080.
[[gnu::always_inline]] inline DivisionLane Divide(DivisionLane s, Division d) {
    const auto q = static_cast<DivisionLane>((static_cast<std::uint32_t>(s) * d.m) >> 16);
    return static_cast<DivisionLane>((q >> d.shift) | (s & d.identity));
}
