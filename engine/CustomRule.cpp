// SPDX-License-Identifier: MIT
// The custom rule's sweep. Block by block of four columns: the vertical three-sums V of the channels
// the rule sums (the block's columns and one either side, each column's computed once, in a ring of
// six), then each instruction over the block's 800 cells, then the channels' next values. A block's
// cells are contiguous in the planes (column by column), so each loop is one run over fixed-length
// arrays that never overlap, which the compiler vectorises whole, and the cost of reading an
// instruction is shared by 800 cells. The sweep is compiled once per vector unit of SweepPath.h, like
// the built-in pass. The rule reads only the current planes and writes only the next ones; a step
// writes each block's new values to the current planes too, once the columns a later block reads (at
// most three either side) are copied.
#include "CustomRule.h"

#include "Neighbours.h"
#include "RuleArithmetic.h"
#include "RuleLanguage.h"
#include "SweepPath.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <type_traits>
#include <vector>

// The helpers are inlined into the sweep and never called across an ABI boundary.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

namespace r = rule_arithmetic;
using I = std::int32_t;
using U = std::uint32_t;
constexpr int N = GridSize;
constexpr int Block = 4;        // columns
constexpr int L = Block * N;    // cells of a block, one slot's values
constexpr int Ring = Block + 2; // V of a block's columns and one either side
constexpr int VLength = Ring * N;
static_assert(N % Block == 0 && Block >= 3, "only the next block reads a block's columns");

// An operand's values in one block: L of them, or one for every cell.
struct Source {
    const I* p;
    // When set, only p[0] may be read, whatever the row.
    bool single;
};

// Division by one value for the whole block as a multiply and a shift: for n = |a| <= 2^31 and
// 2^(l-1) < |d| <= 2^l, m = ceil(2^(31+l) / |d|) < 2^32 and floor(n * m / 2^(31+l)) = floor(n / |d|),
// since n * (m * |d| - 2^(31+l)) < 2^31 * 2^l. Where every dividend of the block is in 0..2^15-1, the
// same with 15 for 31 needs only a 32-bit product (narrowM <= 2^16), and |d| > 2^15 gives 0.
struct Magic {
    std::uint32_t m = 0; // below 2^32, so the product is one unsigned 32 x 32 -> 64-bit multiply
    int shift = 31;
    I narrowM = 0;
    int narrowShift = 0;
    I sign = 0;            // -1 when the divisor is negative
    bool zero = false;     // division by 0 gives 0
    bool negative = false; // the divisor is negative
};

Magic MagicOf(I d) {
    Magic g;
    if (d == 0) {
        g.zero = true;
        return g;
    }
    const std::uint32_t ad = d < 0 ? 0u - static_cast<std::uint32_t>(d) : static_cast<std::uint32_t>(d);
    const int l = ad == 1 ? 0 : 32 - std::countl_zero(ad - 1);
    g.shift = 31 + l;
    g.m = static_cast<std::uint32_t>(((std::uint64_t{1} << g.shift) + ad - 1) / ad);
    if (l <= 15) {
        g.narrowShift = 15 + l;
        g.narrowM = static_cast<I>(((std::uint64_t{1} << g.narrowShift) + ad - 1) / ad);
    }
    g.negative = d < 0;
    g.sign = d < 0 ? -1 : 0;
    return g;
}

[[gnu::always_inline]] inline I DivideBy(I a, const Magic& g) {
    const std::uint32_t n = a < 0 ? 0u - static_cast<std::uint32_t>(a) : static_cast<std::uint32_t>(a);
    const auto q = static_cast<std::uint32_t>((std::uint64_t{n} * std::uint64_t{g.m}) >> g.shift);
    return (a < 0) != g.negative ? r::Wrap(0u - q) : r::Wrap(q);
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

#define CHROMATA_OP(NAME, EXPR)                                                                              \
    struct NAME {                                                                                            \
        [[gnu::always_inline]] I operator()(I a, [[maybe_unused]] I b) const { return EXPR; }                \
    };
CHROMATA_OP(AddOp, r::Add(a, b))
CHROMATA_OP(SubOp, r::Sub(a, b))
CHROMATA_OP(MulOp, r::Mul(a, b))
CHROMATA_OP(DivOp, r::Div(a, b))
CHROMATA_OP(ModOp, r::Mod(a, b))
CHROMATA_OP(EqOp, a == b)
CHROMATA_OP(NeOp, a != b)
CHROMATA_OP(LtOp, a < b)
CHROMATA_OP(LeOp, a <= b)
CHROMATA_OP(GtOp, a > b)
CHROMATA_OP(GeOp, a >= b)
CHROMATA_OP(AndOp, (a != 0) & (b != 0))
CHROMATA_OP(OrOp, (a != 0) | (b != 0))
CHROMATA_OP(MinOp, a < b ? a : b)
CHROMATA_OP(MaxOp, a > b ? a : b)
CHROMATA_OP(NegOp, r::Neg(a))
CHROMATA_OP(NotOp, a == 0)
CHROMATA_OP(AbsOp, r::Abs(a))
#undef CHROMATA_OP

// Where an instruction's values go: its slot, or for a channel's last instruction (Final in
// CustomRule.h) straight to the channel's next values, added to them or not (Add), dropped to 0 outside
// 0..255, and also to the current plane when the step commits (Commit).
struct ToSlot {
    [[gnu::always_inline]] static void Put(I* __restrict d, I* __restrict, int i, I v) { d[i] = v; }
};
// Eight lanes at a time for the kernels of neighbour operands, written out: left to the vectoriser,
// their loops of many arrays were versioned for aliasing or left scalar.
using Lanes8 = U __attribute__((vector_size(32)));
using Signed8 = I __attribute__((vector_size(32)));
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

template <class P, class F> [[gnu::always_inline]] inline void Map(I* d, I* also, Source a, Source b, F f) {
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
[[gnu::always_inline]] inline void GuardWith(I* d, I* also, ColumnOp compare, const I* a, const I* b,
                                             const I* c, I then, I otherwise) {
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

template <class P> [[gnu::always_inline]] inline void Select(I* d, I* also, Source a, Source b, Source c) {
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

struct RowsOfBlock {
    alignas(64) I y[L];
    RowsOfBlock() {
        for (int i = 0; i < L; ++i)
            y[i] = i % N;
    }
};
const RowsOfBlock RowNumbers;

// Everything one sweep keeps: the scalars, the slots, V and where the block is.
struct SweepState {
    std::vector<I> scalars;
    std::vector<Magic> magic; // per column instruction: its divisor's, when the divisor is one value
    I* slots = nullptr;
    // Per channel, V of the Ring columns x0 - 1 .. x0 + Block, column x at (x + 1) % Ring (x from -1,
    // not wrapped): each block computes only its new ones, and nothing is moved.
    I* v[3] = {};
    I* h[3] = {};                 // H beside V, when a channel's last instruction reads neighbour operands
    bool smallColumns[3][Ring]{}; // beside V: the column's values are all in 0..255
    bool small[3]{};              // the block's V and H are all of values in 0..255
    I* xs = nullptr;              // the block's column numbers, when the rule reads x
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
            return {RowNumbers.y, false};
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

template <class P, bool Quotient>
[[gnu::always_inline]] inline void DivideByOne(I* __restrict d, I* __restrict also, const I* __restrict a,
                                               I b, const Magic& g) {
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

[[gnu::always_inline]] inline bool IsNeighbour(const Operand& o) {
    return o.kind == OperandKind::Sum || o.kind == OperandKind::Left || o.kind == OperandKind::Right;
}

template <class P, bool Three, bool Strict, bool Max>
[[gnu::always_inline]] inline void GuardOfNeighbours(const SweepState& s, const ColumnInstruction& in, I* d,
                                                     I* also, I then, I otherwise) {
    for (int k = 0, x = s.x0; k < Block; ++k, ++x)
        GuardColumn<P, Three, Strict, Max>(d + k * N, also + k * N, LeafOf(s, in.a, x), LeafOf(s, in.b, x),
                                           LeafOf(s, in.c, x), then, otherwise);
}
template <class P, bool Three, bool Strict>
[[gnu::always_inline]] inline void GuardOfNeighbours(const SweepState& s, const ColumnInstruction& in, I* d,
                                                     I* also, I then, I otherwise) {
    if (in.bound == ColumnOp::Max)
        return GuardOfNeighbours<P, Three, Strict, true>(s, in, d, also, then, otherwise);
    GuardOfNeighbours<P, Three, Strict, false>(s, in, d, also, then, otherwise);
}
// a > m is not a <= m, and a >= m not a < m: two comparisons with the values swapped cover the four.
template <class P>
[[gnu::always_inline]] inline void GuardOfNeighbours(const SweepState& s, const ColumnInstruction& in, I* d,
                                                     I* also) {
    I then = s.scalars[in.then], otherwise = s.scalars[in.otherwise];
    if (in.compare == ColumnOp::Gt || in.compare == ColumnOp::Ge)
        std::swap(then, otherwise);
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
[[gnu::always_inline]] inline void QuotientOfNeighbours(const SweepState& s, const ColumnInstruction& in,
                                                        I* d, I* also, I factor, const Magic& g) {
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
[[gnu::always_inline]] inline void QuotientOfNeighbours(const SweepState& s, const ColumnInstruction& in,
                                                        I* d, I* also, const Magic& g) {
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

// The three channels' last instructions as one pass (RunsJointly): the operands' channels counted from
// the instruction's own (d1, d2), the neighbour operands all sums or each channel's all left or all
// right blocks, and a Guard's comparison as < or <= with its values swapped for > and >=.
struct JointForm {
    ColumnOp op = ColumnOp::Add;
    int d1 = 0, d2 = 0;
    bool sums = true;
    bool strict = true, max = true;
    std::array<bool, 3> left{}, swapped{};
};

std::optional<JointForm> JointFormOf(const CustomRuleProgram& p) {
    JointForm f;
    std::array<const ColumnInstruction*, 3> ins{};
    for (std::size_t c = 0; c < 3; ++c) {
        if (p.Final[c] < 0)
            return std::nullopt;
        ins[c] = &p.ColumnProgram[static_cast<std::size_t>(p.Final[c])];
    }
    f.op = ins[0]->op;
    for (std::size_t c = 0; c < 3; ++c) {
        const ColumnInstruction& in = *ins[c];
        if (in.op != f.op || !IsNeighbour(in.b))
            return std::nullopt;
        const auto from = [&](const Operand& o) { return (o.index + 3 - static_cast<int>(c)) % 3; };
        std::array<const Operand*, 3> leaves{&in.b, &in.b, &in.b};
        int d1 = from(in.b), d2 = d1;
        if (in.op == ColumnOp::SumQuotient) {
            leaves[0] = &in.a;
            d1 = std::min(from(in.a), from(in.b));
            d2 = std::max(from(in.a), from(in.b));
        } else if (in.op == ColumnOp::Guard) {
            leaves = {&in.a, &in.b, &in.c};
            if (from(in.a) != 0 || from(in.b) + from(in.c) != 3 || from(in.b) == 0 || from(in.c) == 0)
                return std::nullopt;
            d1 = d2 = 0; // its own against the other two, in either order
            f.swapped[c] = in.compare == ColumnOp::Gt || in.compare == ColumnOp::Ge;
            const bool strict = in.compare == ColumnOp::Lt || in.compare == ColumnOp::Ge;
            const bool max = in.bound == ColumnOp::Max;
            if (c > 0 && (strict != f.strict || max != f.max))
                return std::nullopt;
            f.strict = strict, f.max = max;
        } else if (in.op != ColumnOp::ProductQuotient) {
            return std::nullopt;
        }
        if (c > 0 && (d1 != f.d1 || d2 != f.d2))
            return std::nullopt;
        f.d1 = d1, f.d2 = d2;
        const OperandKind kind = leaves[0]->kind;
        for (const Operand* o : leaves)
            if (o->kind != kind)
                return std::nullopt;
        const bool sums = kind == OperandKind::Sum;
        if (c > 0 && sums != f.sums)
            return std::nullopt;
        f.sums = sums;
        f.left[c] = kind == OperandKind::Left;
    }
    if (f.op == ColumnOp::SumQuotient && f.d1 == f.d2)
        return std::nullopt;
    return f;
}

// Per channel, what the joint pass keeps in registers or beside them.
struct JointChannel {
    Lanes8 add, left;     // all ones where the channel adds to its next value, where it reads left blocks
    Lanes8 differ, other; // Guard: then ^ otherwise, otherwise
    U factor = 1, m = 0;  // ProductQuotient's factor; the quotient's multiplier (Magic's narrowM)
    int shift = 0;
    Lanes8 sign;
};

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

template <bool Commit, class F>
[[gnu::always_inline]] inline void JointBlock(const SweepState& s, I* red, const JointChannel (&ch)[3]) {
    for (int x = s.x0; x < s.x0 + Block; ++x)
        JointColumn<Commit, F>(red + x * N, s.VOf(0, x - 1), s.VOf(0, x), s.VOf(0, x + 1), ch);
}
template <bool Commit, ColumnOp O, int A, int B, bool Sums>
[[gnu::always_inline]] inline void JointWith(const SweepState& s, I* red, const JointForm& f,
                                             const JointChannel (&ch)[3]) {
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
[[gnu::always_inline]] inline void JointWith(const SweepState& s, I* red, const JointForm& f,
                                             const JointChannel (&ch)[3]) {
    if (f.sums)
        return JointWith<Commit, O, A, B, true>(s, red, f, ch);
    JointWith<Commit, O, A, B, false>(s, red, f, ch);
}
// Small: every quotient's dividend is in 0..2^15-1.
template <bool Commit>
[[gnu::always_inline]] inline void RunJointly(const SweepState& s, I* red, const JointForm& f,
                                              const JointChannel (&ch)[3], bool small, const Magic (&g)[3]) {
    if (f.op != ColumnOp::Guard && !small) {
        for (int x = s.x0; x < s.x0 + Block; ++x)
            JointColumnWide<Commit>(red + x * N, s.VOf(0, x - 1), s.VOf(0, x), s.VOf(0, x + 1), f, g, ch);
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

// `d` and `also` as P wants them: the slot, or the channel's next and current values.
template <class P>
[[gnu::always_inline]] inline void RunInstruction(SweepState& s, const ColumnInstruction& in,
                                                  const Magic& magic, I* d, I* also) {
    const int ch = in.channel;
    const I* c = s.current[ch] + s.x0 * N;
    const bool reads = in.op == ColumnOp::Sum || in.op == ColumnOp::Left || in.op == ColumnOp::Right ||
                       in.op == ColumnOp::Offset || in.op == ColumnOp::Divisor;
    if (!std::is_same_v<P, ToSlot> && reads)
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
        const int dy = WrapIndex(in.dy); // row i reads row i + dy, wrapped
        for (int k = 0; k < Block; ++k) {
            const I* from = s.columns[in.channel][WrapIndex(s.x0 + k + in.dx)];
            I* to = d + k * N;
            CopyRun(to, from + dy, N - dy);
            CopyRun(to + (N - dy), from, dy);
        }
        return;
    }
    case ColumnOp::Divisor:
        return;
    case ColumnOp::Neg:
        return Map<P>(d, also, s.Of(in.a), s.Of(in.a), NegOp{});
    case ColumnOp::Not:
        return Map<P>(d, also, s.Of(in.a), s.Of(in.a), NotOp{});
    case ColumnOp::Abs:
        return Map<P>(d, also, s.Of(in.a), s.Of(in.a), AbsOp{});
    case ColumnOp::Add:
        return Map<P>(d, also, s.Of(in.a), s.Of(in.b), AddOp{});
    case ColumnOp::Sub:
        return Map<P>(d, also, s.Of(in.a), s.Of(in.b), SubOp{});
    case ColumnOp::Mul:
        return Map<P>(d, also, s.Of(in.a), s.Of(in.b), MulOp{});
    case ColumnOp::Div:
    case ColumnOp::Mod: {
        const Source a = s.Of(in.a), b = s.Of(in.b);
        if (!b.single || a.single) {
            if (in.op == ColumnOp::Div)
                return Map<P>(d, also, a, b, DivOp{});
            return Map<P>(d, also, a, b, ModOp{});
        }
        if (in.op == ColumnOp::Div)
            return DivideByOne<P, true>(d, also, a.p, *b.p, magic);
        return DivideByOne<P, false>(d, also, a.p, *b.p, magic);
    }
    case ColumnOp::Eq:
        return Map<P>(d, also, s.Of(in.a), s.Of(in.b), EqOp{});
    case ColumnOp::Ne:
        return Map<P>(d, also, s.Of(in.a), s.Of(in.b), NeOp{});
    case ColumnOp::Lt:
        return Map<P>(d, also, s.Of(in.a), s.Of(in.b), LtOp{});
    case ColumnOp::Le:
        return Map<P>(d, also, s.Of(in.a), s.Of(in.b), LeOp{});
    case ColumnOp::Gt:
        return Map<P>(d, also, s.Of(in.a), s.Of(in.b), GtOp{});
    case ColumnOp::Ge:
        return Map<P>(d, also, s.Of(in.a), s.Of(in.b), GeOp{});
    case ColumnOp::And:
        return Map<P>(d, also, s.Of(in.a), s.Of(in.b), AndOp{});
    case ColumnOp::Or:
        return Map<P>(d, also, s.Of(in.a), s.Of(in.b), OrOp{});
    case ColumnOp::Min:
        return Map<P>(d, also, s.Of(in.a), s.Of(in.b), MinOp{});
    case ColumnOp::Max:
        return Map<P>(d, also, s.Of(in.a), s.Of(in.b), MaxOp{});
    case ColumnOp::Select:
        return Select<P>(d, also, s.Of(in.a), s.Of(in.b), s.Of(in.c));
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
            if (IsNeighbour(in.a))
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

template <bool Commit> [[gnu::always_inline]] inline void WriteNext(I* out, I* also, Source v, bool sets) {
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
template <bool Commit>
[[gnu::always_inline]] inline void WriteChannel(SweepState& s, const CustomRuleProgram& p, std::size_t c,
                                                I* out, I* also) {
    const int last = p.Final[c];
    if (last < 0)
        WriteNext<Commit>(out, also, s.Of(p.Value[c]), p.Sets[c]);
    else if (p.Sets[c])
        RunInstruction<ToNext<false, Commit>>(s, p.ColumnProgram[static_cast<std::size_t>(last)],
                                              s.magic[static_cast<std::size_t>(last)], out, also);
    else
        RunInstruction<ToNext<true, Commit>>(s, p.ColumnProgram[static_cast<std::size_t>(last)],
                                             s.magic[static_cast<std::size_t>(last)], out, also);
}

// How many columns either side of a cell the rule reads of each channel.
std::array<int, 3> ReachOf(const CustomRuleProgram& p) {
    std::array<int, 3> reach{};
    for (std::size_t c = 0; c < 3; ++c)
        reach[c] = p.NeedsVerticalSums[c] ? 1 : 0;
    for (const ColumnInstruction& in : p.ColumnProgram)
        if (in.op == ColumnOp::Offset) {
            int& r = reach[in.channel];
            r = std::max(r, in.dx < 0 ? -in.dx : in.dx);
        }
    return reach;
}

bool ReadsColumn(const CustomRuleProgram& p) {
    const auto column = [](const Operand& o) { return o.kind == OperandKind::Column; };
    for (const ColumnInstruction& in : p.ColumnProgram)
        if (column(in.a) || column(in.b) || column(in.c))
            return true;
    for (const Operand& o : p.Value)
        if (column(o))
            return true;
    return false;
}

// The sweep's scratch, kept by each thread from one sweep to the next: a rule's sweep allocates only
// when it needs more than any sweep before it on the thread.
thread_local std::vector<I> Scratch;

// The six planes as one array from the current red one, as the joint pass reads them once the sweep
// has seen that they follow one another. The address goes through an integer, so no compiler takes
// the pointer for one that reaches only the red plane.
I* SixPlanes(TWorld& w) {
    return reinterpret_cast<I*>(reinterpret_cast<std::uintptr_t>(w.CurrentRed.data()));
}

template <bool Commit> [[gnu::always_inline]] inline void Sweep(TWorld& w) {
    const CustomRuleProgram& p = w.Custom->Program();
    const std::size_t wanted = static_cast<std::size_t>(p.SlotCount + 1) * L + 6 * VLength + 16;
    if (Scratch.size() < wanted)
        Scratch.resize(wanted);
    I* aligned =
        Scratch.data() + (16 - (reinterpret_cast<std::uintptr_t>(Scratch.data()) / sizeof(I)) % 16) % 16;
    SweepState s;
    s.scalars = p.Scalars;
    s.v[0] = aligned;
    s.v[1] = aligned + VLength;
    s.v[2] = aligned + 2 * VLength;
    for (int c = 0; c < 3; ++c)
        s.h[c] = aligned + (3 + c) * VLength;
    s.xs = aligned + 6 * VLength;
    s.slots = s.xs + L;
    Plane* current[3] = {&w.CurrentRed, &w.CurrentGreen, &w.CurrentBlue};
    Plane* next[3] = {&w.NextRed, &w.NextGreen, &w.NextBlue};
    for (int c = 0; c < 3; ++c)
        s.current[c] = current[c]->data();
    const I divisors[3] = {w.DivisorRed, w.DivisorGreen, w.DivisorBlue};
    for (const ColumnInstruction& in : p.ScalarProgram)
        s.scalars[in.dest] =
            in.op == ColumnOp::Divisor
                ? divisors[in.channel]
                : EvaluateOp(in.op, s.scalars[in.a.index], s.scalars[in.b.index], s.scalars[in.c.index]);
    s.magic.resize(p.ColumnProgram.size());
    for (std::size_t k = 0; k < p.ColumnProgram.size(); ++k) {
        const ColumnInstruction& in = p.ColumnProgram[k];
        if ((in.op == ColumnOp::Div || in.op == ColumnOp::Mod) && in.b.kind == OperandKind::Scalar)
            s.magic[k] = MagicOf(s.scalars[in.b.index]);
        if (in.op == ColumnOp::SumQuotient || in.op == ColumnOp::ProductQuotient)
            s.magic[k] = MagicOf(s.scalars[in.c.index]);
    }
    // The joint pass reads the six planes as one array from the current red one.
    const bool planesInARow = w.CurrentGreen.data() == w.CurrentRed.data() + CellCount &&
                              w.CurrentBlue.data() == w.CurrentRed.data() + 2 * CellCount &&
                              w.NextRed.data() == w.CurrentRed.data() + 3 * CellCount &&
                              w.NextGreen.data() == w.CurrentRed.data() + 4 * CellCount &&
                              w.NextBlue.data() == w.CurrentRed.data() + 5 * CellCount;
    const std::optional<JointForm> jointForm = planesInARow ? JointFormOf(p) : std::nullopt;
    const JointForm* joint = jointForm ? &*jointForm : nullptr;
    JointChannel together[3];
    Magic jointMagic[3];
    bool factorsSmall = true;
    if (joint)
        for (std::size_t c = 0; c < 3; ++c) {
            const auto k = static_cast<std::size_t>(p.Final[c]);
            const ColumnInstruction& in = p.ColumnProgram[k];
            JointChannel& ch = together[c];
            const Magic& g = jointMagic[c] = s.magic[k];
            ch.add = Lanes8{} + (p.Sets[c] ? 0u : ~0u);
            ch.left = Lanes8{} + (joint->left[c] ? ~0u : 0u);
            I then = s.scalars[in.then], otherwise = s.scalars[in.otherwise];
            if (joint->swapped[c])
                std::swap(then, otherwise);
            ch.differ = Lanes8{} + static_cast<U>(then ^ otherwise);
            ch.other = Lanes8{} + static_cast<U>(otherwise);
            const I factor = in.op == ColumnOp::ProductQuotient ? s.scalars[in.a.index] : 1;
            factorsSmall = factorsSmall && factor >= 0 && factor <= 16;
            ch.factor = static_cast<U>(factor);
            ch.m = static_cast<U>(g.narrowM);
            ch.shift = g.narrowShift;
            ch.sign = Lanes8{} + static_cast<U>(g.sign);
        }
    // Whether V is checked for values outside 0..255, and H kept beside it.
    const bool checked = joint ? joint->op != ColumnOp::Guard : false;
    bool withH = false; // some channel's last instruction reads neighbour operands alone
    for (const int last : p.Final)
        if (last >= 0 && !joint)
            withH = withH || IsNeighbour(p.ColumnProgram[static_cast<std::size_t>(last)].b);
    const bool readsColumn = ReadsColumn(p);
    std::vector<char> deferred(p.ColumnProgram.size(), 0); // channels' last instructions, run at the end
    for (const int last : p.Final)
        if (last >= 0)
            deferred[static_cast<std::size_t>(last)] = 1;
    for (int c = 0; c < 3; ++c)
        for (int x = 0; x < N; ++x)
            s.columns[c][x] = s.current[c] + x * N;
    // A channel whose whole value is a current plane (green = red) reads the block's current values
    // after the channels before it, and its own, have written theirs: in a step those channels write
    // the current plane only once all three are done.
    std::array<bool, 3> commitLast{};
    for (std::size_t c = 0; c < 3; ++c)
        if (p.Value[c].kind == OperandKind::Plane && p.Value[c].index <= c)
            commitLast[p.Value[c].index] = true;
    const bool anyCommitLast = commitLast[0] || commitLast[1] || commitLast[2];
    // A step writes each block's new values to its current plane at once. The columns a later block
    // still reads are copied first: those at the end of each block (read by the next) into one of two
    // copies in turn, and those at the start of the first (read by the last) into a copy of their own.
    const std::array<int, 3> reach = ReachOf(p);
    alignas(64) I first[3][3][N];
    alignas(64) I blockEnd[2][3][3][N];
    if constexpr (Commit)
        for (int c = 0; c < 3; ++c)
            for (int x = 0; x < reach[static_cast<std::size_t>(c)]; ++x) {
                CopyRun(first[c][x], s.columns[c][x], N);
                s.columns[c][x] = first[c][x];
            }
    for (int x0 = 0; x0 < N; x0 += Block) {
        s.x0 = x0;
        for (int c = 0; c < 3; ++c) {
            if (!p.NeedsVerticalSums[static_cast<std::size_t>(c)])
                continue;
            // V of columns x0 + 1 .. x0 + Block (and the first block's two before), not yet written but
            // for the last block's last: from the plane, or from the copy.
            const auto sums = [&](int x) {
                bool& small = s.smallColumns[c][(x + 1) % Ring];
                if (withH)
                    small = VerticalSums<true, true>(s.columns[c][WrapIndex(x)], s.VOf(c, x), s.HOf(c, x));
                else if (checked)
                    small = VerticalSums<false, true>(s.columns[c][WrapIndex(x)], s.VOf(c, x), nullptr);
                else
                    VerticalSums<false, false>(s.columns[c][WrapIndex(x)], s.VOf(c, x), nullptr);
            };
            if (x0 == 0)
                for (int x = -1; x <= 0; ++x)
                    sums(x);
            for (int x = x0 + 1; x <= x0 + Block; ++x)
                sums(x);
            s.small[c] = std::all_of(std::begin(s.smallColumns[c]), std::end(s.smallColumns[c]),
                                     [](bool b) { return b; });
        }
        if (readsColumn)
            for (int i = 0; i < L; ++i)
                s.xs[i] = x0 + i / N;
        for (std::size_t k = 0; k < p.ColumnProgram.size(); ++k)
            if (!deferred[k])
                RunInstruction<ToSlot>(s, p.ColumnProgram[k], s.magic[k],
                                       s.slots + p.ColumnProgram[k].dest * L, nullptr);
        if (Commit && x0 + Block < N) {
            I(*copy)[3][N] = blockEnd[(x0 / Block) % 2];
            for (int c = 0; c < 3; ++c)
                for (int j = 0; j < reach[static_cast<std::size_t>(c)]; ++j) {
                    const int x = x0 + Block - 1 - j;
                    if (s.columns[c][x] != s.current[c] + x * N)
                        continue; // already in the first block's copy
                    CopyRun(copy[c][j], s.columns[c][x], N);
                    s.columns[c][x] = copy[c][j];
                }
        }
        if (joint) {
            RunJointly<Commit>(s, SixPlanes(w), *joint, together,
                               factorsSmall && s.small[0] && s.small[1] && s.small[2], jointMagic);
            continue;
        }
        for (std::size_t c = 0; c < 3; ++c) {
            I* out = next[c]->data() + x0 * N;
            I* also = current[c]->data() + x0 * N;
            if (Commit && anyCommitLast && commitLast[c])
                WriteChannel<false>(s, p, c, out, also);
            else
                WriteChannel<Commit>(s, p, c, out, also);
        }
        if (Commit && anyCommitLast)
            for (std::size_t c = 0; c < 3; ++c)
                if (commitLast[c])
                    CopyRun(current[c]->data() + x0 * N, next[c]->data() + x0 * N, L);
    }
}

template <bool Commit> void BaselineSweep(TWorld& w) {
    Sweep<Commit>(w);
}

#if defined(__x86_64__) && !defined(CHROMATA_NO_DISPATCH)
template <bool Commit> __attribute__((target("avx2"))) void Avx2Sweep(TWorld& w) {
    Sweep<Commit>(w);
}

template <bool Commit>
__attribute__((target("avx512f,avx512vl,avx512bw,avx512dq"))) void Avx512Sweep(TWorld& w) {
    Sweep<Commit>(w);
}
#endif

template <bool Commit> void SweepOnActivePath(TWorld& w) {
    [[maybe_unused]] const SweepPath path = ActiveSweepPath();
#if defined(__x86_64__) && !defined(CHROMATA_NO_DISPATCH)
    switch (path) {
    case SweepPath::Avx512:
        return Avx512Sweep<Commit>(w);
    case SweepPath::Avx2:
        return Avx2Sweep<Commit>(w);
    case SweepPath::Baseline:
        break;
    }
#endif
    BaselineSweep<Commit>(w);
}

} // namespace

bool RunsJointly(const CustomRuleProgram& p) {
    return JointFormOf(p).has_value();
}

void ComputeCustomNext(TWorld& w) {
    SweepOnActivePath<false>(w);
}

void StepCustom(TWorld& w) {
    SweepOnActivePath<true>(w);
}
