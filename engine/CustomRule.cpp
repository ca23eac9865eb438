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
#include <cstring>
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
template <bool Add, bool Commit> struct ToNext {
    [[gnu::always_inline]] static void Put(I* __restrict d, I* __restrict also, int i, I v) {
        const I n = Add ? r::Add(d[i], v) : v;
        const I kept = static_cast<U>(n) > 255 ? 0 : n;
        d[i] = kept;
        if constexpr (Commit)
            also[i] = kept;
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
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
[[gnu::always_inline]] inline void StoreLanes(I* p, const Lanes& v) {
    std::memcpy(p, &v, sizeof v);
}

// n values from s to d, which do not overlap: whole vectors, the last one overlapping the one before.
[[gnu::always_inline]] inline void CopyRun(I* __restrict d, const I* __restrict s, int n) {
    if (n < W) {
        for (int i = 0; i < n; ++i)
            d[i] = s[i];
        return;
    }
    for (int i = 0; i < n - W; i += W)
        StoreLanes(d + i, LoadLanes(s + i));
    StoreLanes(d + n - W, LoadLanes(s + n - W));
}

// V of the column at `column` into v; rows wrap: the world is a torus. Unsigned: any values at all.
[[gnu::always_inline]] inline void VerticalSums(const I* __restrict column, I* __restrict v) {
    const auto at = [&](int i) { return static_cast<U>(column[i]); };
    v[0] = r::Wrap(at(N - 1) + at(0) + at(1));
    for (int i = 1; i < N - 1 - W; i += W)
        StoreLanes(v + i, LoadLanes(column + i - 1) + LoadLanes(column + i) + LoadLanes(column + i + 1));
    StoreLanes(v + N - 1 - W,
               LoadLanes(column + N - 2 - W) + LoadLanes(column + N - 1 - W) + LoadLanes(column + N - W));
    v[N - 1] = r::Wrap(at(N - 2) + at(N - 1) + at(0));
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
    I* xs = nullptr; // the block's column numbers, when the rule reads x
    const I* current[3] = {};
    // Where each column's current values are read outside the block: the plane, or in a step a copy
    // of a column already committed that a later block still reads.
    const I* columns[3][N];
    int x0 = 0;

    [[gnu::always_inline]] I* VOf(int channel, int x) const { return v[channel] + (x + 1) % Ring * N; }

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
            break;
        }
        return {xs, false};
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
    case ColumnOp::Guard: {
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

template <bool Commit> [[gnu::always_inline]] inline void Sweep(TWorld& w) {
    const CustomRuleProgram& p = w.Custom->Program();
    const std::size_t wanted = static_cast<std::size_t>(p.SlotCount + 1) * L + 3 * VLength + 16;
    if (Scratch.size() < wanted)
        Scratch.resize(wanted);
    I* aligned =
        Scratch.data() + (16 - (reinterpret_cast<std::uintptr_t>(Scratch.data()) / sizeof(I)) % 16) % 16;
    SweepState s;
    s.scalars = p.Scalars;
    s.v[0] = aligned;
    s.v[1] = aligned + VLength;
    s.v[2] = aligned + 2 * VLength;
    s.xs = aligned + 3 * VLength;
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
    }
    const bool readsColumn = ReadsColumn(p);
    std::vector<char> deferred(p.ColumnProgram.size(), 0); // channels' last instructions, run at the end
    for (const int last : p.Final)
        if (last >= 0)
            deferred[static_cast<std::size_t>(last)] = 1;
    for (int c = 0; c < 3; ++c)
        for (int x = 0; x < N; ++x)
            s.columns[c][x] = s.current[c] + x * N;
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
            if (x0 == 0)
                for (int x = -1; x <= 0; ++x)
                    VerticalSums(s.columns[c][WrapIndex(x)], s.VOf(c, x));
            for (int x = x0 + 1; x <= x0 + Block; ++x)
                VerticalSums(s.columns[c][WrapIndex(x)], s.VOf(c, x));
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
        for (std::size_t c = 0; c < 3; ++c) {
            I* out = next[c]->data() + x0 * N;
            I* also = current[c]->data() + x0 * N;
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

void ComputeCustomNext(TWorld& w) {
    SweepOnActivePath<false>(w);
}

void StepCustom(TWorld& w) {
    SweepOnActivePath<true>(w);
}
