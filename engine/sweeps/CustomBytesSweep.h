// SPDX-License-Identifier: MIT
// The custom rule's sweep over byte planes of any size (BytePlanes.h), built once for each vector path
// as CustomRuleSweep.h is (CustomBytesBaseline.cpp, CustomBytesAvx2.cpp, CustomBytesAvx512.cpp): the
// same instruction kernels, on tiles of the block's shape. A tile is Block columns by N rows starting
// at any row; its cells are widened to 32 bits beside V and H of its columns and one either side, so
// the kernels run unchanged and the tile's rows and columns wrap on the torus of any size. A world of
// fewer rows than a tile's has them all again, wrapped, in the rest of it, and the columns past the
// range's end are the world's next ones: their values are computed like any other cell's and not
// written.
#pragma once

#include "CustomRuleSweep.h"

namespace {

// Modulo m, for any a.
[[gnu::always_inline]] inline int WrappedBy(int a, int m) {
    const int r = a % m;
    return r < 0 ? r + m : r;
}

// Runs of rows from `start` (0..height-1) on, N in all, wrapping past the last row: f(i, y, n) for
// rows y..y+n-1 at i..i+n-1 of the tile. One run unless the world has fewer than N rows.
template <class F> [[gnu::always_inline]] inline void RowRuns(int start, int height, F f) {
    for (int i = 0, y = start; i < N; y = 0) {
        const int n = N - i < height - y ? N - i : height - y;
        f(i, y, n);
        i += n;
    }
}

// N values of one column from row `start` on.
[[gnu::always_inline]] inline void ColumnRows(I* __restrict d, const std::uint8_t* __restrict rows, int start,
                                              int height) {
    RowRuns(start, height, [&](int i, int y, int n) {
        for (int k = 0; k < n; ++k)
            d[i + k] = rows[y + k];
    });
}

// V and H of N rows of one column from row `start` on. `column` is the column with its copies of
// the last row before it and of the first after it, so rows y - 1, y and y + 1 are column[y],
// column[y + 1] and column[y + 2] for every y: the sums never wrap.
template <bool WithH>
[[gnu::always_inline]] inline void ColumnSums(I* __restrict v, I* __restrict h,
                                              const std::uint8_t* __restrict column, int start, int height) {
    RowRuns(start, height, [&](int i, int y, int n) {
        for (int k = 0; k < n; ++k) {
            const I outer = I{column[y + k]} + I{column[y + k + 2]};
            v[i + k] = outer + I{column[y + k + 1]};
            if constexpr (WithH)
                h[i + k] = outer;
        }
    });
}

// The tile's values of one column into the next plane's rows from `top` on.
[[gnu::always_inline]] inline void Narrow(std::uint8_t* __restrict out, const I* __restrict from, int n) {
    for (int i = 0; i < n; ++i)
        out[i] = static_cast<std::uint8_t>(from[i]);
}

// Every column of x0..x1-1 of the next planes, from the current ones. The tiles of a column range
// read only the current planes and write only their own cells, so ranges may run on several threads.
[[maybe_unused]] void SweepBytes(const Plan& plan, const BytePlanes& planes, bool fromZero, int x0, int x1) {
    SweepState s;
    s.scalars = plan.scalars;
    s.magic = plan.magic;
    I* aligned = plan.scratch;
    for (int c = 0; c < 3; ++c) {
        s.v[c] = aligned + c * VLength;
        s.h[c] = aligned + (3 + c) * VLength;
        s.small[c] = true; // every value of a byte plane is in 0..255
    }
    s.xs = aligned + 6 * VLength;
    s.slots = s.xs + L;
    I* rows = plan.tile;
    s.ys = rows;
    I* current[3];
    I* next[3];
    I* const red = plan.tile + L;
    for (int c = 0; c < 3; ++c) {
        current[c] = red + c * CellCount;
        next[c] = red + (3 + c) * CellCount;
        s.current[c] = current[c];
    }
    s.x0 = 0; // the tile's columns are 0..Block-1 of V's ring
    const int width = planes.width, height = planes.height;
    const auto stride = static_cast<std::ptrdiff_t>(planes.stride);
    const auto columnOf = [&](int c, int x) { return planes.current[c] + x * stride; };
    const ColumnInstruction* program = plan.instructions;
    for (int xt = x0; xt < x1; xt += Block) {
        const int columns = x1 - xt < Block ? x1 - xt : Block;
        if (plan.readsColumn)
            for (int k = 0; k < Block; ++k)
                for (int i = 0; i < N; ++i)
                    s.xs[k * N + i] = WrappedBy(xt + k, width);
        for (int y1 = 0; y1 < height; y1 += N) {
            // The last tile ends at the last row where the world has N rows or more: it computes some
            // rows again, not rows past the last.
            const int y0 = height >= N && y1 + N > height ? height - N : y1;
            RowRuns(y0, height, [&](int i, int y, int n) {
                for (int k = 0; k < n; ++k)
                    rows[i + k] = y + k;
            });
            for (int k = 1; k < Block; ++k)
                CopyRun(rows + k * N, rows, N);
            for (int c = 0; c < 3; ++c) {
                for (int k = 0; k < Block; ++k)
                    ColumnRows(current[c] + k * N, columnOf(c, WrappedBy(xt + k, width)) + 1, y0, height);
                if (plan.needsVerticalSums[c])
                    for (int x = -1; x <= Block; ++x) {
                        const std::uint8_t* column = columnOf(c, WrappedBy(xt + x, width));
                        if (plan.withH)
                            ColumnSums<true>(s.VOf(c, x), s.HOf(c, x), column, y0, height);
                        else
                            ColumnSums<false>(s.VOf(c, x), nullptr, column, y0, height);
                    }
                if (fromZero)
                    for (int i = 0; i < L; ++i)
                        next[c][i] = 0;
                else
                    CopyRun(next[c], current[c], L);
            }
            for (std::size_t k = 0; k < plan.count; ++k) {
                if (plan.deferred[k])
                    continue;
                const ColumnInstruction& in = program[k];
                I* slot = s.slots + in.dest * L;
                if (in.op != ColumnOp::Offset) {
                    RunInstruction<ToSlot>(s, in, s.magic[k], slot, nullptr);
                    continue;
                }
                const int start = WrappedBy(y0 + in.dy, height);
                for (int j = 0; j < Block; ++j)
                    ColumnRows(slot + j * N, columnOf(in.channel, WrappedBy(xt + j + in.dx, width)) + 1,
                               start, height);
            }
            if (plan.joint)
                RunJointly<false>(s, red, *plan.joint, plan.together, plan.factorsSmall, plan.jointMagic);
            else
                for (std::size_t c = 0; c < 3; ++c)
                    WriteChannel<false>(s, plan, c, next[c], nullptr);
            const int kept = height - y0 < N ? height - y0 : N; // rows of the world in the tile
            for (std::size_t c = 0; c < 3; ++c) {
                for (int k = 0; k < columns; ++k)
                    Narrow(planes.next[c] + (xt + k) * stride + 1 + y0, next[c] + k * N, kept);
            }
        }
    }
}

} // namespace
