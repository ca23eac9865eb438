// The generation pass: one sweep over the columns, every cell read and written once.
//
// For cell (x, y) let V(x, y) be the vertical three-sum c(x, y-1) + c(x, y) + c(x, y+1). Then
//   eight-neighbour sum  = V(x-1, y) + V(x, y) + V(x+1, y) - c(x, y)
//   left block           = V(x-1, y) + V(x, y) - c(x, y)
//   right block          = V(x+1, y) + V(x, y) - c(x, y)
// so each column's V is computed once and reused by its two neighbours: a ring of three columns of
// V, in L1, is all the scratch the pass needs. Eight rows of a column at a time go from the planes
// through the sums, the amounts and the next values in registers, in 32-bit lanes: every sum (at
// most 2040) and amount fits without a conversion, and the division by a divisor of 1..200 is an
// exact multiply-and-shift (Division.h). The per-cell results are exactly those of walking the grid
// with SumAllNeighbours / SumLeftRight and adding each rule's amounts.
#include "Generation.h"

#include "Division.h"

#include <cstdint>
#include <cstring>
#include <utility>

// The vector helpers are inlined into the pass and never called across an ABI boundary.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

// Rows of one column side by side in 32-bit lanes: eight for SSE2 and AVX2, sixteen for AVX-512.
// A column is walked in chunks of the wider vector, then its last eight rows (200 = 12 * 16 + 8).
using Lanes8 = std::int32_t __attribute__((vector_size(32)));
using Lanes16 = std::int32_t __attribute__((vector_size(64)));
constexpr int TailRow = GridSize - 8;
static_assert(TailRow % 16 == 0);

template <typename V> constexpr int Width = static_cast<int>(sizeof(V) / sizeof(std::int32_t));

template <typename V> [[gnu::always_inline]] inline V Load(const std::int32_t* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename V> [[gnu::always_inline]] inline void Store(std::int32_t* p, const V& v) {
    std::memcpy(p, &v, sizeof v);
}

// [fill, v0, .., v(n-2)] and [v1, .., v(n-1), fill].
template <typename V, std::size_t... I>
[[gnu::always_inline]] inline V ShiftDown(const V& v, std::int32_t fill, std::index_sequence<I...>) {
    return __builtin_shufflevector(v, V{} + fill, Width<V>, static_cast<int>(I)...);
}
template <typename V, std::size_t... I>
[[gnu::always_inline]] inline V ShiftUp(const V& v, std::int32_t fill, std::index_sequence<I...>) {
    return __builtin_shufflevector(v, V{} + fill, static_cast<int>(I + 1)..., Width<V>);
}

// floor(s / d) = (s * m) >> shift for 0 <= s <= 2040 and the factor `times` folded into m: the
// constants of Division.h, with the high-half multiply and the shift as one 32-bit product and
// shift (at most 2040 * 2^17 < 2^31), and divisor 1 as m = 2^16.
struct Factor {
    std::int32_t m = 0;
    int shift = 0;
};

Factor FactorOf(std::int32_t divisor, std::int32_t times) {
    const Division d = MakeDivision(divisor);
    if (d.identity != 0)
        return {times << 16, 16};
    return {times * d.m, 16 + d.shift};
}

template <typename V> [[gnu::always_inline]] inline V Divide(const V& s, Factor f) {
    return (s * f.m) >> f.shift;
}

// Rows at the top and bottom of a column wrap around: the world is a torus.
enum class Rows { Top, Inside, Bottom };

// V of rows row..row+n-1 of the column that starts at `column`.
template <typename V, Rows E>
[[gnu::always_inline]] inline V VerticalSum(const std::int32_t* column, int row) {
    constexpr auto others = std::make_index_sequence<Width<V> - 1>{};
    const V middle = Load<V>(column + row);
    V above, below;
    if constexpr (E == Rows::Top)
        above = ShiftDown(middle, column[GridSize - 1], others);
    else
        above = Load<V>(column + row - 1);
    if constexpr (E == Rows::Bottom)
        below = ShiftUp(middle, column[0], others);
    else
        below = Load<V>(column + row + 1);
    return above + middle + below;
}

// Where one column's step reads and writes, channel by channel (red, green, blue).
struct ColumnStep {
    const std::int32_t* here[3];  // the current values of column x
    const std::int32_t* after[3]; // the current values of column x+1 (0 after 199)
    std::int32_t* next[3];        // the next values of column x
    const std::int32_t* vBefore[3];
    const std::int32_t* vHere[3];
    std::int32_t* vAfter[3]; // filled by this step
    Factor factor[3];        // rules 0 and 1
};

// `amount` where a < b or a < c, else 0. Sixteen lanes take the sign of the differences (every sum is
// at most 2040), which GCC keeps in vector registers where it scalarises the comparisons.
template <typename V>
[[gnu::always_inline]] inline V AnyLess(const V& a, const V& b, const V& c, std::int32_t amount) {
    if constexpr (Width<V> == 16)
        return (((a - b) | (a - c)) >> 31) & amount;
    else
        return ((a < b) | (a < c)) & amount;
}

// Rows row..row+n-1 of column x under rule R: their neighbourhood sums, amounts and next values.
template <int R, typename V, Rows E> [[gnu::always_inline]] inline void Chunk(const ColumnStep& s, int row) {
    V sum[3], left[3], right[3];
    for (int c = 0; c < 3; ++c) {
        const V after = VerticalSum<V, E>(s.after[c], row);
        Store(s.vAfter[c] + row, after);
        const V middle = Load<V>(s.vHere[c] + row) - Load<V>(s.here[c] + row);
        const V before = Load<V>(s.vBefore[c] + row);
        if constexpr (R == 3) {
            left[c] = before + middle;
            right[c] = after + middle;
        } else {
            sum[c] = before + middle + after;
        }
    }
    V amount[3];
    if constexpr (R == 0) {
        amount[0] = Divide(sum[1] + sum[2], s.factor[0]);
        amount[1] = Divide(sum[0] + sum[2], s.factor[1]);
        amount[2] = Divide(sum[0] + sum[1], s.factor[2]);
    } else if constexpr (R == 1) { // the doubling is in the factors
        amount[0] = Divide(sum[1], s.factor[0]);
        amount[1] = Divide(sum[2], s.factor[1]);
        amount[2] = Divide(sum[0], s.factor[2]);
    } else if constexpr (R == 2) {
        amount[0] = AnyLess(sum[0], sum[1], sum[2], 7);
        amount[1] = AnyLess(sum[1], sum[2], sum[0], 13);
        amount[2] = AnyLess(sum[2], sum[1], sum[0], 23);
    } else {
        amount[0] = AnyLess(right[0], right[1], right[2], 3);
        amount[1] = AnyLess(left[1], left[2], left[0], 7);
        amount[2] = AnyLess(left[2], left[1], left[0], 11);
    }
    for (int c = 0; c < 3; ++c) {
        const V v = Load<V>(s.next[c] + row) + amount[c];
        Store(s.next[c] + row, v & (v <= 255)); // above 255 drops to 0
    }
}

// V of a whole column into `v`.
template <typename V>
[[gnu::always_inline]] inline void ColumnVerticalSums(const std::int32_t* column, std::int32_t* v) {
    Store(v, VerticalSum<V, Rows::Top>(column, 0));
    for (int row = Width<V>; row < TailRow; row += Width<V>)
        Store(v + row, VerticalSum<V, Rows::Inside>(column, row));
    Store(v + TailRow, VerticalSum<Lanes8, Rows::Bottom>(column, TailRow));
}

// V of columns x-1, x and x+1 for column x are in ring[x % 3], ring[(x+1) % 3], ring[(x+2) % 3];
// a constant slot keeps them at fixed places on the stack.
using Ring = std::int32_t[3][3][GridSize];

// With the planes on 64-byte boundaries, even columns start on one and odd columns halfway; an odd
// column starts with eight rows so that its wide chunks are whole cache lines too.
template <int R, typename V, int Slot, bool Odd, bool LastColumn>
[[gnu::always_inline]] inline void Column(TWorld& w, Ring& ring, const Factor (&factor)[3], int x) {
    const int at = PlaneIndex(x, 0);
    const int after = LastColumn ? 0 : at + GridSize;
    const ColumnStep s{{&w.CurrentRed[at], &w.CurrentGreen[at], &w.CurrentBlue[at]},
                       {&w.CurrentRed[after], &w.CurrentGreen[after], &w.CurrentBlue[after]},
                       {&w.NextRed[at], &w.NextGreen[at], &w.NextBlue[at]},
                       {ring[Slot][0], ring[Slot][1], ring[Slot][2]},
                       {ring[(Slot + 1) % 3][0], ring[(Slot + 1) % 3][1], ring[(Slot + 1) % 3][2]},
                       {ring[(Slot + 2) % 3][0], ring[(Slot + 2) % 3][1], ring[(Slot + 2) % 3][2]},
                       {factor[0], factor[1], factor[2]}};
    if constexpr (Odd) {
        Chunk<R, Lanes8, Rows::Top>(s, 0);
        for (int row = 8; row < GridSize - Width<V>; row += Width<V>)
            Chunk<R, V, Rows::Inside>(s, row);
        Chunk<R, V, Rows::Bottom>(s, GridSize - Width<V>);
    } else {
        Chunk<R, V, Rows::Top>(s, 0);
        for (int row = Width<V>; row < TailRow; row += Width<V>)
            Chunk<R, V, Rows::Inside>(s, row);
        Chunk<R, Lanes8, Rows::Bottom>(s, TailRow);
    }
}

template <int R, typename V> [[gnu::always_inline]] inline void RulePass(TWorld& w) {
    const std::int32_t times = R == 1 ? 2 : 1;
    const Factor factor[3] = {FactorOf(w.DivisorRed, times), FactorOf(w.DivisorGreen, times),
                              FactorOf(w.DivisorBlue, times)};
    alignas(64) Ring ring;
    const int last = PlaneIndex(GridSize - 1, 0);
    ColumnVerticalSums<V>(&w.CurrentRed[last], ring[0][0]);
    ColumnVerticalSums<V>(&w.CurrentGreen[last], ring[0][1]);
    ColumnVerticalSums<V>(&w.CurrentBlue[last], ring[0][2]);
    ColumnVerticalSums<V>(&w.CurrentRed[0], ring[1][0]);
    ColumnVerticalSums<V>(&w.CurrentGreen[0], ring[1][1]);
    ColumnVerticalSums<V>(&w.CurrentBlue[0], ring[1][2]);
    // Six columns at a time fix both the ring slot (x % 3) and the parity (x % 2).
    static_assert(GridSize % 6 == 2);
    int x = 0;
    for (; x < GridSize - 2; x += 6) {
        Column<R, V, 0, false, false>(w, ring, factor, x);
        Column<R, V, 1, true, false>(w, ring, factor, x + 1);
        Column<R, V, 2, false, false>(w, ring, factor, x + 2);
        Column<R, V, 0, true, false>(w, ring, factor, x + 3);
        Column<R, V, 1, false, false>(w, ring, factor, x + 4);
        Column<R, V, 2, true, false>(w, ring, factor, x + 5);
    }
    Column<R, V, 0, false, false>(w, ring, factor, x);
    Column<R, V, 1, true, true>(w, ring, factor, x + 1);
}

// No rule: nothing is added, but values above 255 still drop to 0.
[[gnu::always_inline]] inline void DropOverflow(Plane& plane) {
    for (auto& v : plane)
        v = v > 255 ? 0 : v;
}

template <typename V> [[gnu::always_inline]] inline void PassOf(TWorld& w) {
    switch (w.Rule) {
    case 0:
        RulePass<0, V>(w);
        break;
    case 1:
        RulePass<1, V>(w);
        break;
    case 2:
        RulePass<2, V>(w);
        break;
    case 3:
        RulePass<3, V>(w);
        break;
    default:
        DropOverflow(w.NextRed);
        DropOverflow(w.NextGreen);
        DropOverflow(w.NextBlue);
        break;
    }
}

// Compiled for the baseline x86-64 and for AVX2, and with sixteen lanes for AVX-512; picked at
// load time.
#if defined(__x86_64__) && !defined(CHROMATA_NO_DISPATCH)
__attribute__((target_clones("avx2", "default")))
#endif
void NarrowPass(TWorld& w) {
    PassOf<Lanes8>(w);
}

#if defined(__x86_64__) && !defined(CHROMATA_NO_DISPATCH)
__attribute__((target("avx512f,avx512vl,avx512bw,avx512dq"))) void WidePass(TWorld& w) {
    PassOf<Lanes16>(w);
}

bool HasWide() {
    static const bool wide = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
               __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq");
    }();
    return wide;
}
#endif

void Pass(TWorld& w) {
#if defined(__x86_64__) && !defined(CHROMATA_NO_DISPATCH)
    if (HasWide())
        return WidePass(w);
#endif
    NarrowPass(w);
}

} // namespace

void ComputeNextGeneration(TWorld& w) {
    Pass(w);
}

void CommitGeneration(TWorld& w) {
    w.CurrentRed = w.NextRed;
    w.CurrentGreen = w.NextGreen;
    w.CurrentBlue = w.NextBlue;
}
