// SPDX-License-Identifier: MIT
// The custom rule's sweep, built once for each vector path: each path's file includes this header,
// compiled with its own unit's flags, and defines its entry of CustomRulePaths.h from it. Everything
// here is in an anonymous namespace, so each path's file has its own copy: code built for one
// processor is never shared, by the linker's choice, with a path built for another.
//
// Block by block of four columns: the vertical three-sums V of the channels the rule sums (the
// block's columns and one either side, each column's computed once, in a ring of six), then each
// instruction over the block's 800 cells, then the channels' next values. A block's cells are
// contiguous in the planes (column by column), so each loop is one run over fixed-length arrays that
// never overlap, which the compiler vectorises whole, and the cost of reading an instruction is shared
// by 800 cells. The rule reads only the current planes and writes only the next ones; a step writes
// each block's new values to the current planes too, once the columns a later block reads (at most
// three either side) are copied.
//
// The kernels, the loops over a block or a column, are inlined into the function that picks them;
// above them, each instruction's shape is a function of its own.
#pragma once

#include "ColumnOps.h"
#include "CustomRulePaths.h"
#include "RuleArithmetic.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

// The helpers are inlined into the sweep and never called across an ABI boundary.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

namespace r = rule_arithmetic;
using namespace custom_sweep;

// WrapIndex (Neighbours.h), kept here: this file calls no function it shares with another path's.
[[gnu::always_inline]] inline int Wrapped(int a) {
    const int r = a % N;
    return r < 0 ? r + N : r;
}

// An operand's values in one block: L of them, or one for every cell.
struct Source {
    const I* p;
    bool single;
};

[[gnu::always_inline]] inline I DivideBy(I a, const Magic& g) {
    const std::uint32_t n = a < 0 ? 0u - static_cast<std::uint32_t>(a) : static_cast<std::uint32_t>(a);
    const auto q = static_cast<std::uint32_t>((std::uint64_t{n} * std::uint64_t{g.m}) >> g.shift);
    return (a < 0) != (g.sign != 0) ? r::Wrap(0u - q) : r::Wrap(q);
}

// For a in 0..2^15-1 only.
[[gnu::always_inline]] inline I DivideSmallBy(I a, const Magic& g) {
    const I q = (a * g.narrowM) >> g.narrowShift;
    return (q ^ g.sign) - g.sign;
}

// Whether every value of the block is in 0..2^15-1.
// Four strands of ORs: one would wait on the last at every load.
static_assert(L % 32 == 0);
[[gnu::always_inline]] inline bool AllSmall(const I* __restrict a) {
    U any[4 * 8] = {};
    for (int i = 0; i < L; i += 4 * 8)
        for (int k = 0; k < 4 * 8; ++k)
            any[k] |= static_cast<U>(a[i + k]);
    U all = 0;
    for (const U v : any)
        all |= v;
    return all >> 15 == 0;
}

// Each instruction's value as a function of its operands, for the kernels.
#define CHROMATA_OP(NAME, SHAPE, VALUE)                                                                      \
    struct NAME##Op {                                                                                        \
        [[gnu::always_inline]] I operator()([[maybe_unused]] I a, [[maybe_unused]] I b = 0,                  \
                                            [[maybe_unused]] I c = 0) const {                                \
            return VALUE;                                                                                    \
        }                                                                                                    \
    };
CHROMATA_COLUMN_OPS(CHROMATA_OP)
#undef CHROMATA_OP

// Where an instruction's values go: its slot, or for a channel's last instruction (Final in
// CustomRule.h) straight to the channel's next values, added to them or not (Add), dropped to 0 outside
// 0..255, and also to the current plane when the step commits (Commit).
struct ToSlot {
    [[gnu::always_inline]] static void Put(I* __restrict d, I* __restrict, int i, I v) { d[i] = v; }
};
constexpr int W8 = 8;
static_assert(N % W8 == 0);
// A vector of lanes from p, and to it: memcpy, as p need not be aligned to the vector.
template <class V> [[gnu::always_inline]] inline V LoadVector(const I* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class V> [[gnu::always_inline]] inline void StoreVector(I* p, const V& v) {
    std::memcpy(p, &v, sizeof v);
}
[[gnu::always_inline]] inline Lanes8 Load8(const I* p) {
    return LoadVector<Lanes8>(p);
}

template <bool Add, bool Commit> struct ToNext {
    [[gnu::always_inline]] static void Put(I* __restrict d, I* __restrict also, int i, I v) {
        const I n = Add ? r::Add(d[i], v) : v;
        const I kept = static_cast<U>(n) > 255 ? 0 : n;
        d[i] = kept;
        if constexpr (Commit)
            also[i] = kept;
    }
    [[gnu::always_inline]] static void Put8(I* d, I* also, int i, const Lanes8& value) {
        Lanes8 v = value;
        if constexpr (Add)
            v += Load8(d + i);
        const Lanes8 kept = v & reinterpret_cast<Lanes8>(v <= 255u);
        StoreVector(d + i, kept);
        if constexpr (Commit)
            StoreVector(also + i, kept);
    }
};

// The loops take their arrays as distinct (a destination is never an operand: RuleLanguage.cpp), so
// each is one straight vector loop. Operands may be one array twice; they are only read.
template <class P, class F>
[[gnu::always_inline]] inline void MapArrays(I* __restrict d, I* __restrict also, const I* __restrict a,
                                             const I* __restrict b, F f) {
    for (int i = 0; i < L; ++i)
        P::Put(d, also, i, f(a[i], b[i]));
}
template <class P, class F>
[[gnu::always_inline]] inline void MapLeft(I* __restrict d, I* __restrict also, I a, const I* __restrict b,
                                           F f) {
    for (int i = 0; i < L; ++i)
        P::Put(d, also, i, f(a, b[i]));
}
template <class P, class F>
[[gnu::always_inline]] inline void MapRight(I* __restrict d, I* __restrict also, const I* __restrict a, I b,
                                            F f) {
    for (int i = 0; i < L; ++i)
        P::Put(d, also, i, f(a[i], b));
}
template <class P> [[gnu::always_inline]] inline void Fill(I* __restrict d, I* __restrict also, I v) {
    for (int i = 0; i < L; ++i)
        P::Put(d, also, i, v);
}

template <class P, class F> void Map(I* d, I* also, Source a, Source b, F f) {
    if (a.single && b.single)
        Fill<P>(d, also, f(*a.p, *b.p));
    else if (a.single)
        MapLeft<P>(d, also, *a.p, b.p, f);
    else if (b.single)
        MapRight<P>(d, also, a.p, *b.p, f);
    else
        MapArrays<P>(d, also, a.p, b.p, f);
}

template <class P>
[[gnu::always_inline]] inline void SelectArrays(I* __restrict d, I* __restrict also, const I* __restrict a,
                                                const I* __restrict b, const I* __restrict c) {
    for (int i = 0; i < L; ++i)
        P::Put(d, also, i, a[i] != 0 ? b[i] : c[i]);
}
template <class P>
[[gnu::always_inline]] inline void SelectValues(I* __restrict d, I* __restrict also, const I* __restrict a,
                                                I b, I c) {
    for (int i = 0; i < L; ++i)
        P::Put(d, also, i, a[i] != 0 ? b : c);
}
template <class P>
[[gnu::always_inline]] inline void SelectAny(I* __restrict d, I* __restrict also, Source a, Source b,
                                             Source c) {
    const int sa = a.single ? 0 : 1, sb = b.single ? 0 : 1, sc = c.single ? 0 : 1;
    for (int i = 0; i < L; ++i)
        P::Put(d, also, i, a.p[i * sa] != 0 ? b.p[i * sb] : c.p[i * sc]);
}

// Guard (CustomRule.h) with its comparison and bound fixed.
template <class P, class Compare, class Bound>
[[gnu::always_inline]] inline void GuardArrays(I* __restrict d, I* __restrict also, const I* __restrict a,
                                               const I* __restrict b, const I* __restrict c, I then,
                                               I otherwise) {
    for (int i = 0; i < L; ++i)
        P::Put(d, also, i, Compare{}(a[i], Bound{}(b[i], c[i])) ? then : otherwise);
}

template <class P, class Bound>
void GuardWith(I* d, I* also, ColumnOp compare, const I* a, const I* b, const I* c, I then, I otherwise) {
    switch (compare) {
    case ColumnOp::Lt:
        return GuardArrays<P, LtOp, Bound>(d, also, a, b, c, then, otherwise);
    case ColumnOp::Le:
        return GuardArrays<P, LeOp, Bound>(d, also, a, b, c, then, otherwise);
    case ColumnOp::Gt:
        return GuardArrays<P, GtOp, Bound>(d, also, a, b, c, then, otherwise);
    default:
        return GuardArrays<P, GeOp, Bound>(d, also, a, b, c, then, otherwise);
    }
}

template <class P> void Select(I* d, I* also, Source a, Source b, Source c) {
    if (!a.single && !b.single && !c.single)
        SelectArrays<P>(d, also, a.p, b.p, c.p);
    else if (!a.single && b.single && c.single)
        SelectValues<P>(d, also, a.p, *b.p, *c.p);
    else
        SelectAny<P>(d, also, a, b, c);
}

// Sixteen lanes at a time, for the copies and V; the baseline and AVX2 paths split them.
using Lanes = U __attribute__((vector_size(64)));
constexpr int W = 16;

[[gnu::always_inline]] inline Lanes LoadLanes(const I* p) {
    return LoadVector<Lanes>(p);
}

// n values from s to d, which do not overlap: whole vectors, the last one overlapping the one before.
[[gnu::always_inline]] inline void CopyRun(I* __restrict d, const I* __restrict s, int n) {
    if (n < W) {
        for (int i = 0; i < n; ++i)
            d[i] = s[i];
        return;
    }
    for (int i = 0; i < n - W; i += W)
        StoreVector(d + i, LoadLanes(s + i));
    StoreVector(d + n - W, LoadLanes(s + n - W));
}

// V of the column at `column` into v and, when WithH, H (V less the column's own values) into h; rows
// wrap: the world is a torus. Unsigned: any values at all. When Check, whether every value of the
// column is in 0..255, for a quotient of neighbours that may then divide in 32 bits.
template <bool WithH, bool Check>
[[gnu::always_inline]] inline bool VerticalSums(const I* __restrict column, I* __restrict v,
                                                I* __restrict h) {
    const auto at = [&](int i) { return static_cast<U>(column[i]); };
    v[0] = r::Wrap(at(N - 1) + at(0) + at(1));
    v[N - 1] = r::Wrap(at(N - 2) + at(N - 1) + at(0));
    if constexpr (WithH) {
        h[0] = r::Wrap(at(N - 1) + at(1));
        h[N - 1] = r::Wrap(at(N - 2) + at(0));
    }
    Lanes any{};
    const auto chunk = [&](int i) {
        const Lanes here = LoadLanes(column + i);
        const Lanes outer = LoadLanes(column + i - 1) + LoadLanes(column + i + 1);
        StoreVector(v + i, outer + here);
        if constexpr (WithH)
            StoreVector(h + i, outer);
        if constexpr (Check)
            any |= here;
    };
    for (int i = 1; i < N - 1 - W; i += W)
        chunk(i);
    chunk(N - 1 - W);
    if constexpr (!Check)
        return false;
    U all = at(0) | at(N - 1);
    for (int k = 0; k < W; ++k)
        all |= any[k];
    return all <= 255;
}

// The eight-neighbour sum (from V of the columns before, here and after) and the blocks (two of them),
// of one column.
[[gnu::always_inline]] inline void SumOf(I* __restrict d, const I* __restrict v0, const I* __restrict v1,
                                         const I* __restrict v2, const I* __restrict c) {
    for (int i = 0; i < N; ++i)
        d[i] = r::Wrap(static_cast<U>(v0[i]) + static_cast<U>(v1[i]) + static_cast<U>(v2[i]) -
                       static_cast<U>(c[i]));
}
[[gnu::always_inline]] inline void BlockOf(I* __restrict d, const I* __restrict v0, const I* __restrict v1,
                                           const I* __restrict c) {
    for (int i = 0; i < N; ++i)
        d[i] = r::Wrap(static_cast<U>(v0[i]) + static_cast<U>(v1[i]) - static_cast<U>(c[i]));
}

// Constant data, not a constructor: nothing of this file runs before the path is chosen.
struct RowsOfBlock {
    alignas(64) I y[L];
    constexpr RowsOfBlock() : y{} {
        for (int i = 0; i < L; ++i)
            y[i] = i % N;
    }
};
constexpr RowsOfBlock RowNumbers;

// Everything one sweep keeps: the scalars, the slots, V and where the block is.
struct SweepState {
    const I* scalars = nullptr;
    const Magic* magic = nullptr; // per column instruction: its divisor's, when the divisor is one value
    I* slots = nullptr;
    // Per channel, V of the Ring columns x0 - 1 .. x0 + Block, column x at (x + 1) % Ring (x from -1,
    // not wrapped): each block computes only its new ones, and nothing is moved.
    I* v[3] = {};
    I* h[3] = {};                 // H beside V, when a channel's last instruction reads neighbour operands
    bool smallColumns[3][Ring]{}; // beside V: the column's values are all in 0..255
    bool small[3]{};              // the block's V and H are all of values in 0..255
    I* xs = nullptr;              // the block's column numbers, when the rule reads x
    const I* ys = RowNumbers.y;   // its row numbers: a byte world's tile starts at any row
    const I* current[3] = {};
    // Where each column's current values are read outside the block: the plane, or in a step a copy
    // of a column already committed that a later block still reads.
    const I* columns[3][N];
    int x0 = 0;

    [[gnu::always_inline]] I* VOf(int channel, int x) const { return v[channel] + (x + 1) % Ring * N; }
    [[gnu::always_inline]] I* HOf(int channel, int x) const { return h[channel] + (x + 1) % Ring * N; }

    [[gnu::always_inline]] Source Of(const Operand& o) const {
        switch (o.kind) {
        case OperandKind::Slot:
            return {slots + o.index * L, false};
        case OperandKind::Scalar:
            return {&scalars[o.index], true};
        case OperandKind::Plane:
            return {current[o.index] + x0 * N, false};
        case OperandKind::Row:
            return {ys, false};
        case OperandKind::Column:
            return {xs, false};
        case OperandKind::Sum:
        case OperandKind::Left:
        case OperandKind::Right:
            break; // read by the kernels of neighbour operands only
        }
        return {nullptr, true};
    }
};

// `g` by value: a copy no store of the loop can reach, so that its fields stay in registers and the
// loop vectorises.
template <class P, bool Quotient>
[[gnu::always_inline]] inline void DivideByOne(I* __restrict d, I* __restrict also, const I* __restrict a,
                                               I b, const Magic g) {
    if (g.zero) {
        Fill<P>(d, also, 0);
    } else if (AllSmall(a)) {
        for (int i = 0; i < L; ++i) {
            const I q = DivideSmallBy(a[i], g);
            P::Put(d, also, i, Quotient ? q : r::Sub(a[i], r::Mul(q, b)));
        }
    } else {
        for (int i = 0; i < L; ++i) {
            const I q = DivideBy(a[i], g);
            P::Put(d, also, i, Quotient ? q : r::Sub(a[i], r::Mul(q, b)));
        }
    }
}

// A neighbour operand of column x: near + h + far, where h is H of x and near and far are V of the
// columns either side (the sum) or near is one of them and far the zero column (a block).
alignas(64) const I ZeroColumn[N] = {};
struct Leaf {
    const I* near;
    const I* h;
    const I* far;
};
[[gnu::always_inline]] inline Leaf LeafOf(const SweepState& s, const Operand& o, int x) {
    const int ch = o.index;
    const I* before = s.VOf(ch, x - 1);
    const I* after = s.VOf(ch, x + 1);
    const I* h = s.HOf(ch, x);
    if (o.kind == OperandKind::Sum)
        return {before, h, after};
    return {o.kind == OperandKind::Left ? before : after, h, ZeroColumn};
}
template <bool Three> [[gnu::always_inline]] inline Lanes8 LeafLanes(const Leaf& l, int i) {
    const Lanes8 v = Load8(l.near + i) + Load8(l.h + i);
    return Three ? v + Load8(l.far + i) : v;
}
template <bool Three> [[gnu::always_inline]] inline I LeafAt(const Leaf& l, int i) {
    const U v = static_cast<U>(l.near[i]) + static_cast<U>(l.h[i]);
    return r::Wrap(Three ? v + static_cast<U>(l.far[i]) : v);
}

// One column of a channel's last instruction on neighbour operands, computed straight from V and H:
// Guard (Strict: <, else <=), or a quotient by one value (Small: every dividend is in 0..2^15-1).
// Three: some operand is a sum, so each reads three columns.
template <class P, bool Three, bool Strict, bool Max>
[[gnu::always_inline]] inline void GuardColumn(I* d, I* also, Leaf a, Leaf b, Leaf c, I then, I otherwise) {
    const Signed8 differ = Signed8{} + (then ^ otherwise), other = Signed8{} + otherwise;
    for (int i = 0; i < N; i += W8) {
        const auto av = reinterpret_cast<Signed8>(LeafLanes<Three>(a, i));
        const auto bv = reinterpret_cast<Signed8>(LeafLanes<Three>(b, i));
        const auto cv = reinterpret_cast<Signed8>(LeafLanes<Three>(c, i));
        const Signed8 bound = Max ? (bv > cv ? bv : cv) : (bv < cv ? bv : cv);
        const Signed8 test = Strict ? av < bound : av <= bound;
        P::Put8(d, also, i, reinterpret_cast<Lanes8>((test & differ) ^ other));
    }
}
template <class P, bool Three, bool Product>
[[gnu::always_inline]] inline void SmallQuotientColumn(I* d, I* also, Leaf a, Leaf b, I factor, Magic g) {
    const U m = static_cast<U>(g.narrowM);
    const int shift = g.narrowShift;
    const Signed8 sign = Signed8{} + g.sign;
    for (int i = 0; i < N; i += W8) {
        const Lanes8 bv = LeafLanes<Three>(b, i);
        const Lanes8 n = Product ? bv * static_cast<U>(factor) : LeafLanes<Three>(a, i) + bv;
        const auto q = reinterpret_cast<Signed8>((n * m) >> shift);
        P::Put8(d, also, i, reinterpret_cast<Lanes8>((q ^ sign) - sign));
    }
}
template <class P, bool Three, bool Product>
[[gnu::always_inline]] inline void QuotientColumn(I* d, I* also, Leaf a, Leaf b, I factor, Magic g) {
    for (int i = 0; i < N; ++i) {
        const I bv = LeafAt<Three>(b, i);
        const I n = Product ? r::Mul(factor, bv) : r::Add(LeafAt<Three>(a, i), bv);
        P::Put(d, also, i, DivideBy(n, g));
    }
}

[[gnu::always_inline]] inline bool IsNeighbourOperand(const Operand& o) {
    return o.kind == OperandKind::Sum || o.kind == OperandKind::Left || o.kind == OperandKind::Right;
}

template <class P, bool Three, bool Strict, bool Max>
void GuardOfNeighbours(const SweepState& s, const ColumnInstruction& in, I* d, I* also, I then, I otherwise) {
    for (int k = 0, x = s.x0; k < Block; ++k, ++x)
        GuardColumn<P, Three, Strict, Max>(d + k * N, also + k * N, LeafOf(s, in.a, x), LeafOf(s, in.b, x),
                                           LeafOf(s, in.c, x), then, otherwise);
}
template <class P, bool Three, bool Strict>
void GuardOfNeighbours(const SweepState& s, const ColumnInstruction& in, I* d, I* also, I then, I otherwise) {
    if (in.bound == ColumnOp::Max)
        return GuardOfNeighbours<P, Three, Strict, true>(s, in, d, also, then, otherwise);
    GuardOfNeighbours<P, Three, Strict, false>(s, in, d, also, then, otherwise);
}
// a > m is not a <= m, and a >= m not a < m: two comparisons with the values swapped cover the four.
template <class P> void GuardOfNeighbours(const SweepState& s, const ColumnInstruction& in, I* d, I* also) {
    I then = s.scalars[in.then], otherwise = s.scalars[in.otherwise];
    if (in.compare == ColumnOp::Gt || in.compare == ColumnOp::Ge)
        then = s.scalars[in.otherwise], otherwise = s.scalars[in.then];
    const bool strict = in.compare == ColumnOp::Lt || in.compare == ColumnOp::Ge;
    const bool three =
        in.a.kind == OperandKind::Sum || in.b.kind == OperandKind::Sum || in.c.kind == OperandKind::Sum;
    if (three && strict)
        return GuardOfNeighbours<P, true, true>(s, in, d, also, then, otherwise);
    if (three)
        return GuardOfNeighbours<P, true, false>(s, in, d, also, then, otherwise);
    if (strict)
        return GuardOfNeighbours<P, false, true>(s, in, d, also, then, otherwise);
    GuardOfNeighbours<P, false, false>(s, in, d, also, then, otherwise);
}

template <class P, bool Three, bool Small, bool Product>
void QuotientOfNeighbours(const SweepState& s, const ColumnInstruction& in, I* d, I* also, I factor,
                          const Magic& g) {
    for (int k = 0, x = s.x0; k < Block; ++k, ++x) {
        const Leaf a = LeafOf(s, Product ? in.b : in.a, x), b = LeafOf(s, in.b, x);
        if constexpr (Small)
            SmallQuotientColumn<P, Three, Product>(d + k * N, also + k * N, a, b, factor, g);
        else
            QuotientColumn<P, Three, Product>(d + k * N, also + k * N, a, b, factor, g);
    }
}
// Small when the operands' values are all in 0..255: a sum is at most 8 * 255, a block 5 * 255.
template <class P, bool Product>
void QuotientOfNeighbours(const SweepState& s, const ColumnInstruction& in, I* d, I* also, const Magic& g) {
    const I factor = Product ? s.scalars[in.a.index] : 1;
    const Operand first = Product ? in.b : in.a;
    const bool three = first.kind == OperandKind::Sum || in.b.kind == OperandKind::Sum;
    const bool small = s.small[first.index] && s.small[in.b.index] && factor >= 0 && factor <= 16;
    if (three && small)
        return QuotientOfNeighbours<P, true, true, Product>(s, in, d, also, factor, g);
    if (three)
        return QuotientOfNeighbours<P, true, false, Product>(s, in, d, also, factor, g);
    if (small)
        return QuotientOfNeighbours<P, false, true, Product>(s, in, d, also, factor, g);
    QuotientOfNeighbours<P, false, false, Product>(s, in, d, also, factor, g);
}

template <int J>
[[gnu::always_inline]] inline const Lanes8& Pick(const Lanes8& a, const Lanes8& b, const Lanes8& c) {
    if constexpr (J % 3 == 0)
        return a;
    else if constexpr (J % 3 == 1)
        return b;
    else
        return c;
}

// Channel C's value from the three channels' neighbour values l (sums, or with r the left and right
// blocks, the channel taking its own kind).
template <class F, int C, int D>
[[gnu::always_inline]] inline Lanes8 JointLeaf(const JointChannel& ch, const Lanes8 (&l)[3],
                                               const Lanes8 (&r)[3]) {
    constexpr int J = (C + D) % 3;
    if constexpr (F::Sums)
        return Pick<J>(l[0], l[1], l[2]);
    else
        return Pick<J>(r[0], r[1], r[2]) ^
               ((Pick<J>(l[0], l[1], l[2]) ^ Pick<J>(r[0], r[1], r[2])) & ch.left);
}
template <class F, int C>
[[gnu::always_inline]] inline Lanes8 JointValue(const JointChannel& ch, const Lanes8 (&l)[3],
                                                const Lanes8 (&r)[3]) {
    if constexpr (F::Op == ColumnOp::Guard) {
        const auto a = reinterpret_cast<Signed8>(JointLeaf<F, C, 0>(ch, l, r));
        const auto b = reinterpret_cast<Signed8>(JointLeaf<F, C, 1>(ch, l, r));
        const auto c = reinterpret_cast<Signed8>(JointLeaf<F, C, 2>(ch, l, r));
        const Signed8 bound = F::Max ? (b > c ? b : c) : (b < c ? b : c);
        const Signed8 test = F::Strict ? a < bound : a <= bound;
        return (reinterpret_cast<Lanes8>(test) & ch.differ) ^ ch.other;
    } else {
        const Lanes8 n = F::Op == ColumnOp::ProductQuotient
                             ? JointLeaf<F, C, F::D1>(ch, l, r) * ch.factor
                             : JointLeaf<F, C, F::D1>(ch, l, r) + JointLeaf<F, C, F::D2>(ch, l, r);
        return (((n * ch.m) >> ch.shift) ^ ch.sign) - ch.sign;
    }
}

template <ColumnOp O, int A, int B, bool S, bool St = true, bool M = true> struct JointKind {
    static constexpr ColumnOp Op = O;
    static constexpr int D1 = A, D2 = B;
    static constexpr bool Sums = S, Strict = St, Max = M;
};

// One column x of the joint pass: `plane` is the current red plane at x (the six planes follow one
// another in TWorld), vb, vh and va V of the red columns x - 1, x and x + 1 (the channels' V follow one
// another too). Each row's three channels are read before any is written.
template <bool Commit, class F>
[[gnu::always_inline]] inline void JointColumn(I* plane, const I* vb, const I* vh, const I* va,
                                               const JointChannel (&ch)[3]) {
    for (int i = 0; i < N; i += W8) {
        Lanes8 l[3], r[3];
#pragma GCC unroll 3
        for (int j = 0; j < 3; ++j) {
            const Lanes8 mid = Load8(vh + j * VLength + i) - Load8(plane + j * CellCount + i);
            if constexpr (F::Sums) {
                l[j] = Load8(vb + j * VLength + i) + mid + Load8(va + j * VLength + i);
            } else {
                l[j] = Load8(vb + j * VLength + i) + mid;
                r[j] = Load8(va + j * VLength + i) + mid;
            }
        }
        const Lanes8 values[3] = {JointValue<F, 0>(ch[0], l, r), JointValue<F, 1>(ch[1], l, r),
                                  JointValue<F, 2>(ch[2], l, r)};
#pragma GCC unroll 3
        for (int j = 0; j < 3; ++j) {
            I* next = plane + (3 + j) * CellCount + i;
            const Lanes8 v = (Load8(next) & ch[j].add) + values[j];
            const Lanes8 kept = v & reinterpret_cast<Lanes8>(v <= 255u);
            StoreVector(next, kept);
            if constexpr (Commit)
                StoreVector(plane + j * CellCount + i, kept);
        }
    }
}

// The joint pass's quotients where some dividend may be outside 0..2^15-1: one cell at a time.
template <bool Commit>
[[gnu::always_inline]] inline void JointColumnWide(I* plane, const I* vb, const I* vh, const I* va,
                                                   const JointForm& f, const Magic (&g)[3],
                                                   const JointChannel (&ch)[3]) {
    for (int i = 0; i < N; ++i) {
        U l[3], r[3];
        for (int j = 0; j < 3; ++j) {
            const U mid = static_cast<U>(vh[j * VLength + i]) - static_cast<U>(plane[j * CellCount + i]);
            l[j] = static_cast<U>(vb[j * VLength + i]) + mid;
            r[j] = static_cast<U>(va[j * VLength + i]) + mid;
            if (f.sums)
                l[j] += static_cast<U>(va[j * VLength + i]);
        }
        I values[3];
        for (int c = 0; c < 3; ++c) {
            const auto leaf = [&](int d) {
                const int j = (c + d) % 3;
                return r::Wrap(f.sums || f.left[static_cast<std::size_t>(c)] ? l[j] : r[j]);
            };
            const I n = f.op == ColumnOp::ProductQuotient ? r::Mul(static_cast<I>(ch[c].factor), leaf(f.d1))
                                                          : r::Add(leaf(f.d1), leaf(f.d2));
            values[c] = DivideBy(n, g[c]);
        }
        for (int c = 0; c < 3; ++c) {
            I* next = plane + (3 + c) * CellCount + i;
            const I v = r::Add(*next & static_cast<I>(ch[c].add[0]), values[c]);
            *next = static_cast<U>(v) > 255 ? 0 : v;
            if constexpr (Commit)
                plane[c * CellCount + i] = *next;
        }
    }
}

// On a copy of the channels' values that the stores to the planes cannot reach, so that they stay in
// registers rather than being read again after every store.
template <bool Commit, class F> void JointBlock(const SweepState& s, I* red, const JointChannel (&ch)[3]) {
    const JointChannel kept[3] = {ch[0], ch[1], ch[2]};
    for (int x = s.x0; x < s.x0 + Block; ++x)
        JointColumn<Commit, F>(red + x * N, s.VOf(0, x - 1), s.VOf(0, x), s.VOf(0, x + 1), kept);
}
template <bool Commit, ColumnOp O, int A, int B, bool Sums>
void JointWith(const SweepState& s, I* red, const JointForm& f, const JointChannel (&ch)[3]) {
    if constexpr (O == ColumnOp::Guard) {
        if (f.strict && f.max)
            return JointBlock<Commit, JointKind<O, 0, 0, Sums, true, true>>(s, red, ch);
        if (f.strict)
            return JointBlock<Commit, JointKind<O, 0, 0, Sums, true, false>>(s, red, ch);
        if (f.max)
            return JointBlock<Commit, JointKind<O, 0, 0, Sums, false, true>>(s, red, ch);
        JointBlock<Commit, JointKind<O, 0, 0, Sums, false, false>>(s, red, ch);
    } else {
        JointBlock<Commit, JointKind<O, A, B, Sums>>(s, red, ch);
    }
}
template <bool Commit, ColumnOp O, int A, int B>
void JointWith(const SweepState& s, I* red, const JointForm& f, const JointChannel (&ch)[3]) {
    if (f.sums)
        return JointWith<Commit, O, A, B, true>(s, red, f, ch);
    JointWith<Commit, O, A, B, false>(s, red, f, ch);
}
// Small: every quotient's dividend is in 0..2^15-1.
template <bool Commit>
void RunJointly(const SweepState& s, I* red, const JointForm& f, const JointChannel (&ch)[3], bool small,
                const Magic (&g)[3]) {
    if (f.op != ColumnOp::Guard && !small) {
        // Copies, as JointBlock's, that the stores to the planes cannot reach.
        const JointForm form = f;
        const Magic magic[3] = {g[0], g[1], g[2]};
        const JointChannel kept[3] = {ch[0], ch[1], ch[2]};
        for (int x = s.x0; x < s.x0 + Block; ++x)
            JointColumnWide<Commit>(red + x * N, s.VOf(0, x - 1), s.VOf(0, x), s.VOf(0, x + 1), form, magic,
                                    kept);
        return;
    }
    const int d = f.d1 * 3 + f.d2;
    switch (f.op) {
    case ColumnOp::Guard:
        return JointWith<Commit, ColumnOp::Guard, 0, 0>(s, red, f, ch);
    case ColumnOp::SumQuotient:
        if (d == 1)
            return JointWith<Commit, ColumnOp::SumQuotient, 0, 1>(s, red, f, ch);
        if (d == 2)
            return JointWith<Commit, ColumnOp::SumQuotient, 0, 2>(s, red, f, ch);
        return JointWith<Commit, ColumnOp::SumQuotient, 1, 2>(s, red, f, ch);
    default:
        if (f.d1 == 0)
            return JointWith<Commit, ColumnOp::ProductQuotient, 0, 0>(s, red, f, ch);
        if (f.d1 == 1)
            return JointWith<Commit, ColumnOp::ProductQuotient, 1, 1>(s, red, f, ch);
        return JointWith<Commit, ColumnOp::ProductQuotient, 2, 2>(s, red, f, ch);
    }
}

// Div or Mod (F): by one value for the whole block, when the divisor is one and the dividend is not.
template <class P, class F>
void DivideOrMap(const SweepState& s, const ColumnInstruction& in, const Magic& magic, I* d, I* also) {
    const Source a = s.Of(in.a), b = s.Of(in.b);
    if (!b.single || a.single)
        return Map<P>(d, also, a, b, F{});
    DivideByOne<P, std::is_same_v<F, DivOp>>(d, also, a.p, *b.p, magic);
}

// Whether `op` reads values into its slot (ColumnOps.h's Read).
constexpr bool IsRead(ColumnOp op) {
#define CHROMATA_IS_READ_Read true
#define CHROMATA_IS_READ_Unary false
#define CHROMATA_IS_READ_Binary false
#define CHROMATA_IS_READ_Divide false
#define CHROMATA_IS_READ_Choice false
#define CHROMATA_IS_READ_Fused false
#define CHROMATA_IS_READ(NAME, SHAPE, VALUE) op == ColumnOp::NAME ? CHROMATA_IS_READ_##SHAPE:
    return CHROMATA_COLUMN_OPS(CHROMATA_IS_READ) false;
#undef CHROMATA_IS_READ
#undef CHROMATA_IS_READ_Read
#undef CHROMATA_IS_READ_Unary
#undef CHROMATA_IS_READ_Binary
#undef CHROMATA_IS_READ_Divide
#undef CHROMATA_IS_READ_Choice
#undef CHROMATA_IS_READ_Fused
}

// `d` and `also` as P wants them: the slot, or the channel's next and current values.
template <class P>
void RunInstruction(SweepState& s, const ColumnInstruction& in, const Magic& magic, I* d, I* also) {
    const int ch = in.channel;
    const I* c = s.current[ch] + s.x0 * N;
    if (!std::is_same_v<P, ToSlot> && IsRead(in.op))
        return; // a read is never a channel's last instruction
    switch (in.op) {
    case ColumnOp::Sum:
        for (int k = 0, x = s.x0; k < Block; ++k, ++x)
            SumOf(d + k * N, s.VOf(ch, x - 1), s.VOf(ch, x), s.VOf(ch, x + 1), c + k * N);
        return;
    case ColumnOp::Left:
        for (int k = 0, x = s.x0; k < Block; ++k, ++x)
            BlockOf(d + k * N, s.VOf(ch, x - 1), s.VOf(ch, x), c + k * N);
        return;
    case ColumnOp::Right:
        for (int k = 0, x = s.x0; k < Block; ++k, ++x)
            BlockOf(d + k * N, s.VOf(ch, x), s.VOf(ch, x + 1), c + k * N);
        return;
    case ColumnOp::Offset: {
        const int dy = Wrapped(in.dy); // row i reads row i + dy, wrapped
        for (int k = 0; k < Block; ++k) {
            const I* from = s.columns[in.channel][Wrapped(s.x0 + k + in.dx)];
            I* to = d + k * N;
            CopyRun(to, from + dy, N - dy);
            CopyRun(to + (N - dy), from, dy);
        }
        return;
    }
    case ColumnOp::Divisor:
        return;
#define CHROMATA_RUN_Read(NAME)  // the reads: above
#define CHROMATA_RUN_Fused(NAME) // the fused instructions: below
#define CHROMATA_RUN_Unary(NAME)                                                                             \
    case ColumnOp::NAME:                                                                                     \
        return Map<P>(d, also, s.Of(in.a), s.Of(in.a), NAME##Op{});
#define CHROMATA_RUN_Binary(NAME)                                                                            \
    case ColumnOp::NAME:                                                                                     \
        return Map<P>(d, also, s.Of(in.a), s.Of(in.b), NAME##Op{});
#define CHROMATA_RUN_Divide(NAME)                                                                            \
    case ColumnOp::NAME:                                                                                     \
        return DivideOrMap<P, NAME##Op>(s, in, magic, d, also);
#define CHROMATA_RUN_Choice(NAME)                                                                            \
    case ColumnOp::NAME:                                                                                     \
        return Select<P>(d, also, s.Of(in.a), s.Of(in.b), s.Of(in.c));
#define CHROMATA_RUN(NAME, SHAPE, VALUE) CHROMATA_RUN_##SHAPE(NAME)
        CHROMATA_COLUMN_OPS(CHROMATA_RUN)
#undef CHROMATA_RUN
#undef CHROMATA_RUN_Read
#undef CHROMATA_RUN_Fused
#undef CHROMATA_RUN_Unary
#undef CHROMATA_RUN_Binary
#undef CHROMATA_RUN_Divide
#undef CHROMATA_RUN_Choice
    case ColumnOp::SumQuotient:
        if constexpr (!std::is_same_v<P, ToSlot>)
            QuotientOfNeighbours<P, false>(s, in, d, also, magic);
        return;
    case ColumnOp::ProductQuotient:
        if constexpr (!std::is_same_v<P, ToSlot>)
            QuotientOfNeighbours<P, true>(s, in, d, also, magic);
        return;
    case ColumnOp::Guard: {
        if constexpr (!std::is_same_v<P, ToSlot>)
            if (IsNeighbourOperand(in.a))
                return GuardOfNeighbours<P>(s, in, d, also);
        const I then = s.scalars[in.then], otherwise = s.scalars[in.otherwise];
        const I *a = s.Of(in.a).p, *b = s.Of(in.b).p, *c = s.Of(in.c).p;
        if (in.bound == ColumnOp::Min)
            return GuardWith<P, MinOp>(d, also, in.compare, a, b, c, then, otherwise);
        return GuardWith<P, MaxOp>(d, also, in.compare, a, b, c, then, otherwise);
    }
    }
}

// The next values of one channel's block: the value, or the next value plus it, dropped to 0 outside
// 0..255; also into the current plane when the step commits (`also`).
template <bool Commit, bool Add, bool Single>
[[gnu::always_inline]] inline void WriteNext(I* __restrict out, I* __restrict also, const I* __restrict v) {
    for (int i = 0; i < L; ++i) {
        const I value = Single ? *v : v[i];
        const I n = Add ? r::Add(out[i], value) : value;
        const I kept = static_cast<U>(n) > 255 ? 0 : n;
        out[i] = kept;
        if constexpr (Commit)
            also[i] = kept;
    }
}

template <bool Commit> void WriteNext(I* out, I* also, Source v, bool sets) {
    if (sets) {
        if (v.single)
            return WriteNext<Commit, false, true>(out, also, v.p);
        return WriteNext<Commit, false, false>(out, also, v.p);
    }
    if (v.single)
        return WriteNext<Commit, true, true>(out, also, v.p);
    WriteNext<Commit, true, false>(out, also, v.p);
}

// The next values of channel c's block, and with Commit its current values too.
template <bool Commit> void WriteChannel(SweepState& s, const Plan& p, std::size_t c, I* out, I* also) {
    const int last = p.final[c];
    if (last < 0)
        WriteNext<Commit>(out, also, s.Of(p.value[c]), p.sets[c]);
    else if (p.sets[c])
        RunInstruction<ToNext<false, Commit>>(s, p.instructions[last], s.magic[last], out, also);
    else
        RunInstruction<ToNext<true, Commit>>(s, p.instructions[last], s.magic[last], out, also);
}

template <bool Commit> void Sweep(const Plan& plan) {
    SweepState s;
    s.scalars = plan.scalars;
    s.magic = plan.magic;
    I* aligned = plan.scratch;
    s.v[0] = aligned;
    s.v[1] = aligned + VLength;
    s.v[2] = aligned + 2 * VLength;
    for (int c = 0; c < 3; ++c)
        s.h[c] = aligned + (3 + c) * VLength;
    s.xs = aligned + 6 * VLength;
    s.slots = s.xs + L;
    I* const* current = plan.current;
    I* const* next = plan.next;
    for (int c = 0; c < 3; ++c)
        s.current[c] = current[c];
    const JointForm* joint = plan.joint;
    const bool withH = plan.withH, checked = plan.checked;
    for (int c = 0; c < 3; ++c)
        for (int x = 0; x < N; ++x)
            s.columns[c][x] = s.current[c] + x * N;
    // A step writes each block's new values to its current plane at once. The columns a later block
    // still reads are copied first: those at the end of each block (read by the next) into one of two
    // copies in turn, and those at the start of the first (read by the last) into a copy of their own.
    const int* reach = plan.reach;
    alignas(64) I first[3][3][N];
    alignas(64) I blockEnd[2][3][3][N];
    if constexpr (Commit)
        for (int c = 0; c < 3; ++c)
            for (int x = 0; x < reach[c]; ++x) {
                CopyRun(first[c][x], s.columns[c][x], N);
                s.columns[c][x] = first[c][x];
            }
    for (int x0 = 0; x0 < N; x0 += Block) {
        s.x0 = x0;
        for (int c = 0; c < 3; ++c) {
            if (!plan.needsVerticalSums[c])
                continue;
            // V of columns x0 + 1 .. x0 + Block (and the first block's two before), not yet written but
            // for the last block's last: from the plane, or from the copy. Inlined: called as a function,
            // once a column, it cost the joint rules a tenth of their step.
            const auto sums = [&](int x) __attribute__((always_inline)) {
                bool& small = s.smallColumns[c][(x + 1) % Ring];
                if (withH)
                    small = VerticalSums<true, true>(s.columns[c][Wrapped(x)], s.VOf(c, x), s.HOf(c, x));
                else if (checked)
                    small = VerticalSums<false, true>(s.columns[c][Wrapped(x)], s.VOf(c, x), nullptr);
                else
                    VerticalSums<false, false>(s.columns[c][Wrapped(x)], s.VOf(c, x), nullptr);
            };
            if (x0 == 0)
                for (int x = -1; x <= 0; ++x)
                    sums(x);
            for (int x = x0 + 1; x <= x0 + Block; ++x)
                sums(x);
            bool small = true;
            for (const bool b : s.smallColumns[c])
                small = small && b;
            s.small[c] = small;
        }
        if (plan.readsColumn)
            for (int i = 0; i < L; ++i)
                s.xs[i] = x0 + i / N;
        const ColumnInstruction* program = plan.instructions;
        for (std::size_t k = 0; k < plan.count; ++k)
            if (!plan.deferred[k])
                RunInstruction<ToSlot>(s, program[k], s.magic[k], s.slots + program[k].dest * L, nullptr);
        if (Commit && x0 + Block < N) {
            I(*copy)[3][N] = blockEnd[(x0 / Block) % 2];
            for (int c = 0; c < 3; ++c)
                for (int j = 0; j < reach[c]; ++j) {
                    const int x = x0 + Block - 1 - j;
                    if (s.columns[c][x] != s.current[c] + x * N)
                        continue; // already in the first block's copy
                    CopyRun(copy[c][j], s.columns[c][x], N);
                    s.columns[c][x] = copy[c][j];
                }
        }
        if (joint) {
            RunJointly<Commit>(s, plan.sixPlanes, *joint, plan.together,
                               plan.factorsSmall && s.small[0] && s.small[1] && s.small[2], plan.jointMagic);
            continue;
        }
        for (std::size_t c = 0; c < 3; ++c) {
            I* out = next[c] + x0 * N;
            I* also = current[c] + x0 * N;
            if (Commit && plan.commitLast[c])
                WriteChannel<false>(s, plan, c, out, also);
            else
                WriteChannel<Commit>(s, plan, c, out, also);
        }
        if (Commit)
            for (std::size_t c = 0; c < 3; ++c)
                if (plan.commitLast[c])
                    CopyRun(current[c] + x0 * N, next[c] + x0 * N, L);
    }
}

// The entry of the path that includes this header.
[[maybe_unused]] void SweepPlan(const Plan& plan, bool commit) {
    if (commit)
        Sweep<true>(plan);
    else
        Sweep<false>(plan);
}

} // namespace
