// SPDX-License-Identifier: MIT
// The custom rule's sweep. Column by column: the vertical three-sums V of the channels the rule sums
// (the same ring of three columns as the built-in pass, Generation.cpp), then each instruction over
// the column's 200 rows, then the channels' next values. Every loop is over a whole column with the
// operands' kinds fixed, so the compiler vectorises it; the sweep is compiled once per vector unit of
// SweepPath.h, like the built-in pass. The rule reads only the current planes and writes only the next
// ones, so no column needs a copy.
#include "CustomRule.h"

#include "Neighbours.h"
#include "RuleArithmetic.h"
#include "RuleLanguage.h"
#include "SweepPath.h"

#include <bit>
#include <cstring>
#include <vector>

// The helpers are inlined into the sweep and never called across an ABI boundary.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

namespace r = rule_arithmetic;
using I = std::int32_t;
constexpr int N = GridSize;
// 208 is 13 times 16, so every column of 4-byte values spans whole 64-byte cache lines; the
// entries after the 200 rows are padding.
constexpr int Stride = 208; // a slot's column starts on a cache line

// An operand's values in one column: N of them, or one for every row.
struct Source {
    const I* p;
    // When set, only p[0] may be read, whatever the row.
    bool single;
};

// Division by one value for the whole column as a multiply and a shift: for n = |a| <= 2^31 and
// 2^(l-1) < |d| <= 2^l, m = ceil(2^(31+l) / |d|) < 2^32 and floor(n * m / 2^(31+l)) = floor(n / |d|),
// since n * (m * |d| - 2^(31+l)) < 2^31 * 2^l.
struct Magic {
    std::uint64_t m = 0;
    int shift = 31;
    bool zero = false;     // division by 0 gives 0
    bool negative = false; // the divisor is negative
};

// Builds the constants DivideBy needs. For d = 7, l is 3, the shift is 34 and m = ceil(2^34 / 7) =
// 2454267027; 100 * m >> 34 is then 14.
Magic MagicOf(I d) {
    Magic g;
    if (d == 0) {
        g.zero = true;
        return g;
    }
    // Negated as unsigned, so that the most negative value gives 2^31 instead of overflowing.
    const std::uint32_t ad = d < 0 ? 0u - static_cast<std::uint32_t>(d) : static_cast<std::uint32_t>(d);
    // The smallest l with ad <= 2^l: 7 and 8 give 3, 9 gives 4.
    const int l = ad == 1 ? 0 : 32 - std::countl_zero(ad - 1);
    g.shift = 31 + l;
    // Adding ad - 1 rounds the quotient up. The shift is at most 62, so the sum fits in 64 bits.
    g.m = ((std::uint64_t{1} << g.shift) + ad - 1) / ad;
    g.negative = d < 0;
    return g;
}

// Divides magnitudes and puts the sign back afterwards, so the quotient truncates toward zero:
// -100 by 7 gives q = 14 and then -14.
[[gnu::always_inline]] inline I DivideBy(I a, const Magic& g) {
    const std::uint32_t n = a < 0 ? 0u - static_cast<std::uint32_t>(a) : static_cast<std::uint32_t>(a);
    // n is at most 2^31 and m is below 2^32, so the 64-bit product cannot overflow.
    const auto q = static_cast<std::uint32_t>((n * g.m) >> g.shift);
    return (a < 0) != g.negative ? r::Wrap(0u - q) : r::Wrap(q);
}

// Each operation becomes a type of its own, so Map is instantiated once per operation with the
// expression inlined in its loops. Unary operations ignore b.
#define CHROMATA_OP(NAME, EXPR)                                                                              \
    struct NAME {                                                                                            \
        [[gnu::always_inline]] I operator()(I a, [[maybe_unused]] I b) const { return EXPR; }                \
    };
// Comparisons and logical operations yield 0 or 1. AndOp and OrOp use & and | on both tests, which
// leaves no short-circuit branch in the loop.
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

template <class F> [[gnu::always_inline]] inline void Map(I* d, Source a, Source b, F f) {
    // The shape of the operands is settled here, once per column, so no loop tests it per row. Two
    // single values need only one evaluation, whose result fills the column.
    if (a.single && b.single) {
        const I v = f(*a.p, *b.p);
        for (int i = 0; i < N; ++i)
            d[i] = v;
    } else if (a.single) {
        // Held in a local because d has the same element type: through the pointer, each store to
        // d might change the value and it would have to be reloaded.
        const I av = *a.p;
        for (int i = 0; i < N; ++i)
            d[i] = f(av, b.p[i]);
    } else if (b.single) {
        const I bv = *b.p;
        for (int i = 0; i < N; ++i)
            d[i] = f(a.p[i], bv);
    } else {
        for (int i = 0; i < N; ++i)
            d[i] = f(a.p[i], b.p[i]);
    }
}

[[gnu::always_inline]] inline void Select(I* d, Source a, Source b, Source c) {
    // A step of 0 keeps the index at 0 for a single value; a step of 1 walks the column.
    const int sa = a.single ? 0 : 1, sb = b.single ? 0 : 1, sc = c.single ? 0 : 1;
    if (sa && sb && sc) {
        for (int i = 0; i < N; ++i)
            d[i] = a.p[i] != 0 ? b.p[i] : c.p[i];
    } else if (sa && !sb && !sc) {
        const I bv = *b.p, cv = *c.p;
        for (int i = 0; i < N; ++i)
            d[i] = a.p[i] != 0 ? bv : cv;
    } else {
        // Covers the remaining mixes, including a single condition. With only b single, sb is 0
        // and every row reads b.p[0].
        for (int i = 0; i < N; ++i)
            d[i] = a.p[i * sa] != 0 ? b.p[i * sb] : c.p[i * sc];
    }
}

// V of the column at `column` into v; rows wrap: the world is a torus.
[[gnu::always_inline]] inline void VerticalSums(const I* column, I* v) {
    // The first and last rows are done apart from the loop, so that the loop needs no wrapping of
    // its index.
    v[0] = column[N - 1] + column[0] + column[1];
    for (int i = 1; i < N - 1; ++i)
        v[i] = column[i - 1] + column[i] + column[i + 1];
    v[N - 1] = column[N - 2] + column[N - 1] + column[0];
}

struct Rows {
    alignas(64) I y[Stride];
    Rows() {
        for (int i = 0; i < Stride; ++i)
            y[i] = i;
    }
};
const Rows RowNumbers;

// Everything one sweep keeps: the scalars, the slots and the ring of V.
struct SweepState {
    // The state borrows the program and the world; both must outlive the sweep.
    const CustomRuleProgram& program;
    TWorld& w;
    // A copy of the program's scalars, since the scalar program writes its results here and the
    // program itself stays const.
    std::vector<I> scalars;
    std::vector<Magic> magic; // per column instruction: its divisor's, when the divisor is one value
    // Points into storage owned by Sweep, at its first 64-byte boundary.
    I* slots;
    I (*ring)[3][Stride]; // ring[slot][channel]
    // The column being computed. It must be set before Of or RunInstruction is called, as both
    // derive addresses from it.
    I x = 0;

    const I* CurrentOf(int channel) const {
        const Plane* planes[3] = {&w.CurrentRed, &w.CurrentGreen, &w.CurrentBlue};
        return planes[channel]->data();
    }

    // Resolves an operand for the current x only: a plane's address moves with x, so Sources are
    // fetched again for every column.
    [[gnu::always_inline]] Source Of(const Operand& o) const {
        switch (o.kind) {
        case OperandKind::Slot:
            return {slots + o.index * Stride, false};
        case OperandKind::Scalar:
            return {&scalars[o.index], true};
        case OperandKind::Plane:
            return {CurrentOf(o.index) + PlaneIndex(x, 0), false};
        case OperandKind::Row:
            return {RowNumbers.y, false};
        case OperandKind::Column:
            break;
        }
        // Points at the state's own x, so the value read follows the sweep.
        return {&x, true};
    }
};

// Fills the destination slot for column x. Instructions must run in program order, since operands
// may be slots filled earlier. Sum, Left and Right also need the ring to hold columns x - 1, x and
// x + 1 of their channel.
[[gnu::always_inline]] inline void RunInstruction(SweepState& s, const ColumnInstruction& in,
                                                  const Magic& magic) {
    I* d = s.slots + in.dest * Stride;
    const I(*ring)[3][Stride] = s.ring;
    // Column c lives in ring slot (c + 1) % 3. At x = 4, columns 3, 4 and 5 are in slots 1, 2 and
    // 0.
    const I* vBefore = ring[s.x % 3][in.channel];
    const I* vHere = ring[(s.x + 1) % 3][in.channel];
    const I* vAfter = ring[(s.x + 2) % 3][in.channel];
    switch (in.op) {
    // Three vertical sums cover the 3 by 3 block; taking away the cell itself leaves its eight
    // neighbours. A plane filled with 10 gives 80.
    case ColumnOp::Sum: {
        const I* c = s.CurrentOf(in.channel) + PlaneIndex(s.x, 0);
        for (int i = 0; i < N; ++i)
            d[i] = vBefore[i] + vHere[i] + vAfter[i] - c[i];
        return;
    }
    // Five cells: the three of the column before, and those directly above and below. A plane
    // filled with 10 gives 50. Right mirrors this with the column after.
    case ColumnOp::Left: {
        const I* c = s.CurrentOf(in.channel) + PlaneIndex(s.x, 0);
        for (int i = 0; i < N; ++i)
            d[i] = vBefore[i] + vHere[i] - c[i];
        return;
    }
    case ColumnOp::Right: {
        const I* c = s.CurrentOf(in.channel) + PlaneIndex(s.x, 0);
        for (int i = 0; i < N; ++i)
            d[i] = vAfter[i] + vHere[i] - c[i];
        return;
    }
    case ColumnOp::Offset: {
        const I* c = s.CurrentOf(in.channel) + PlaneIndex(WrapIndex(s.x + in.dx), 0);
        const int dy = WrapIndex(in.dy); // row i reads row i + dy, wrapped
        // Two copies replace a wrap per row. With dy = -1, wrapped to 199, the first copy puts row
        // 199 in row 0 and the second puts rows 0 to 198 in rows 1 to 199.
        std::memcpy(d, c + dy, static_cast<std::size_t>(N - dy) * sizeof(I));
        std::memcpy(d + (N - dy), c, static_cast<std::size_t>(dy) * sizeof(I));
        return;
    }
    case ColumnOp::Divisor:
        return;
    case ColumnOp::Neg:
        // Passing a twice gives Map two operands of the same shape, so it takes either the
        // all-single or the all-column path.
        return Map(d, s.Of(in.a), s.Of(in.a), NegOp{});
    case ColumnOp::Not:
        return Map(d, s.Of(in.a), s.Of(in.a), NotOp{});
    case ColumnOp::Abs:
        return Map(d, s.Of(in.a), s.Of(in.a), AbsOp{});
    case ColumnOp::Add:
        return Map(d, s.Of(in.a), s.Of(in.b), AddOp{});
    case ColumnOp::Sub:
        return Map(d, s.Of(in.a), s.Of(in.b), SubOp{});
    case ColumnOp::Mul:
        return Map(d, s.Of(in.a), s.Of(in.b), MulOp{});
    case ColumnOp::Div:
    case ColumnOp::Mod: {
        const Source a = s.Of(in.a), b = s.Of(in.b);
        if (!b.single || a.single) {
            if (in.op == ColumnOp::Div)
                return Map(d, a, b, DivOp{});
            return Map(d, a, b, ModOp{});
        }
        if (magic.zero) {
            std::memset(d, 0, N * sizeof(I));
        } else if (in.op == ColumnOp::Div) {
            for (int i = 0; i < N; ++i)
                d[i] = DivideBy(a.p[i], magic);
        } else {
            const I bv = *b.p;
            // The remainder is a - q * d and takes the sign of a: -100 by 7 gives -100 + 98 = -2.
            for (int i = 0; i < N; ++i)
                d[i] = r::Sub(a.p[i], r::Mul(DivideBy(a.p[i], magic), bv));
        }
        return;
    }
    case ColumnOp::Eq:
        return Map(d, s.Of(in.a), s.Of(in.b), EqOp{});
    case ColumnOp::Ne:
        return Map(d, s.Of(in.a), s.Of(in.b), NeOp{});
    case ColumnOp::Lt:
        return Map(d, s.Of(in.a), s.Of(in.b), LtOp{});
    case ColumnOp::Le:
        return Map(d, s.Of(in.a), s.Of(in.b), LeOp{});
    case ColumnOp::Gt:
        return Map(d, s.Of(in.a), s.Of(in.b), GtOp{});
    case ColumnOp::Ge:
        return Map(d, s.Of(in.a), s.Of(in.b), GeOp{});
    case ColumnOp::And:
        return Map(d, s.Of(in.a), s.Of(in.b), AndOp{});
    case ColumnOp::Or:
        return Map(d, s.Of(in.a), s.Of(in.b), OrOp{});
    case ColumnOp::Min:
        return Map(d, s.Of(in.a), s.Of(in.b), MinOp{});
    case ColumnOp::Max:
        return Map(d, s.Of(in.a), s.Of(in.b), MaxOp{});
    case ColumnOp::Select:
        return Select(d, s.Of(in.a), s.Of(in.b), s.Of(in.c));
    }
}

// Runs the scalar program first, since the divisor constants come from its results, then primes
// the ring and goes through the columns in order. w.Custom must be set.
[[gnu::always_inline]] inline void Sweep(TWorld& w) {
    const CustomRuleProgram& p = w.Custom->Program();
    // The 16 extra entries leave room to move the start up to a cache line boundary.
    std::vector<I> slots(static_cast<std::size_t>(p.SlotCount) * Stride + 16);
    // Left uninitialised: only channels flagged in NeedsVerticalSums are ever filled.
    alignas(64) I ring[3][3][Stride];
    // Skips 0 to 15 entries: a start 4 entries past a boundary moves on by 12.
    I* aligned = slots.data() + (16 - (reinterpret_cast<std::uintptr_t>(slots.data()) / sizeof(I)) % 16) % 16;
    SweepState s{p, w, p.Scalars, {}, aligned, ring};
    const I divisors[3] = {w.DivisorRed, w.DivisorGreen, w.DivisorBlue};
    // Runs in order, as a result may be an operand of a later instruction. EvaluateOp is handed
    // all three operands whatever the operation, so even unused ones need a valid index.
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
    for (int c = 0; c < 3; ++c)
        if (p.NeedsVerticalSums[static_cast<std::size_t>(c)]) {
            // Columns 199 and 0 go in slots 0 and 1, where column 0 looks for its left neighbour
            // and itself; the loop then adds one column per step.
            VerticalSums(s.CurrentOf(c) + PlaneIndex(N - 1, 0), ring[0][c]);
            VerticalSums(s.CurrentOf(c), ring[1][c]);
        }
    Plane* next[3] = {&w.NextRed, &w.NextGreen, &w.NextBlue};
    for (int x = 0; x < N; ++x) {
        s.x = x;
        // Column x + 1 overwrites column x - 2, which is no longer needed. At x = 199 it wraps to
        // column 0.
        for (int c = 0; c < 3; ++c)
            if (p.NeedsVerticalSums[static_cast<std::size_t>(c)])
                VerticalSums(s.CurrentOf(c) + PlaneIndex(WrapIndex(x + 1), 0), ring[(x + 2) % 3][c]);
        for (std::size_t k = 0; k < p.ColumnProgram.size(); ++k)
            RunInstruction(s, p.ColumnProgram[k], s.magic[k]);
        for (int c = 0; c < 3; ++c) {
            I* out = next[c]->data() + PlaneIndex(x, 0);
            // Read only after the whole column program has run, because the value may be in a slot
            // it fills.
            const Source v = s.Of(p.Value[static_cast<std::size_t>(c)]);
            const int step = v.single ? 0 : 1;
            if (p.Sets[static_cast<std::size_t>(c)]) {
                for (int i = 0; i < N; ++i) {
                    const I n = v.p[i * step];
                    // As unsigned, a negative value becomes huge, so one comparison catches both
                    // ends: -1 and 256 become 0, while 255 stays.
                    out[i] = static_cast<std::uint32_t>(n) > 255 ? 0 : n;
                }
            } else {
                for (int i = 0; i < N; ++i) {
                    // Builds on what the next plane already holds, so that must be in place before
                    // the sweep: 250 plus 10 is 260, which is stored as 0.
                    const I n = r::Add(out[i], v.p[i * step]);
                    out[i] = static_cast<std::uint32_t>(n) > 255 ? 0 : n;
                }
            }
        }
    }
}

// Uses the instruction set the build targets by default.
void BaselineSweep(TWorld& w) {
    Sweep(w);
}

#if defined(__x86_64__) && !defined(CHROMATA_NO_DISPATCH)
// Sweep and its helpers are inlined here and so compiled for AVX2; calling this on a processor
// without it would hit illegal instructions.
__attribute__((target("avx2"))) void Avx2Sweep(TWorld& w) {
    Sweep(w);
}

// Needs all four listed AVX-512 extensions, not just the foundation set.
__attribute__((target("avx512f,avx512vl,avx512bw,avx512dq"))) void Avx512Sweep(TWorld& w) {
    Sweep(w);
}
#endif

} // namespace

void ComputeCustomNext(TWorld& w) {
    // Goes unread when the dispatch below is compiled out, hence the attribute.
    [[maybe_unused]] const SweepPath path = ActiveSweepPath();
#if defined(__x86_64__) && !defined(CHROMATA_NO_DISPATCH)
    switch (path) {
    case SweepPath::Avx512:
        return Avx512Sweep(w);
    case SweepPath::Avx2:
        return Avx2Sweep(w);
    // Leaves the switch for the call below, which is also the only path in builds without
    // dispatch.
    case SweepPath::Baseline:
        break;
    }
#endif
    BaselineSweep(w);
}
