// SPDX-License-Identifier: MIT
#include "ByteNeighbours.h"

namespace {

// a modulo n, from 0 to n - 1 for any int a.
int Wrap(std::int32_t a, int n) {
    const std::int32_t r = a % n;
    // The remainder takes the sign of a: -1 % 200 is -1, and adding n gives 199.
    return r < 0 ? r + n : r;
}

} // namespace

ProbeSums ProbeSumsOf(const ByteWorld& w, std::int32_t x, std::int32_t y) {
    const WorldSize size = w.Size();
    // Wrapped before the offsets are added, so cx + dx stays within -1..Width and cannot overflow
    // for x at the int32 limits.
    const int cx = Wrap(x, size.Width), cy = Wrap(y, size.Height);
    ProbeSums s;
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy) {
            if (dx == 0 && dy == 0)
                continue;
            const int nx = Wrap(cx + dx, size.Width), ny = Wrap(cy + dy, size.Height);
            for (int c = 0; c < 3; ++c) {
                const std::int32_t v = w.Column(c, nx)[ny];
                s.All[c] += v;
                // The cells above and below (dx 0) pass both tests, so Left + Right is All plus
                // those two again.
                if (dx <= 0)
                    s.Left[c] += v;
                if (dx >= 0)
                    s.Right[c] += v;
            }
        }
    return s;
}
