// SPDX-License-Identifier: MIT
// The generation sweep's kernels, built once for each vector path: each path's file includes this
// header, compiled with its own unit's flags, and defines its entry of GenerationPaths.h from it.
// Everything here is in an anonymous namespace, so each path's file has its own copy: code built for
// one processor is never shared, by the linker's choice, with a path built for another.
//
// The generation pass: one sweep over the columns, every cell read and written once.
//
// For cell (x, y) let V(x, y) be the vertical three-sum c(x, y-1) + c(x, y) + c(x, y+1). Then
//   eight-neighbour sum  = V(x-1, y) + V(x, y) + V(x+1, y) - c(x, y)
//   left block           = V(x-1, y) + V(x, y) - c(x, y)
//   right block          = V(x+1, y) + V(x, y) - c(x, y)
// so each column's V is computed once and reused by its two neighbours: a ring of three columns of
// V, in L1, is all the scratch the pass needs. A vector of rows of a column at a time (eight, or
// sixteen with AVX-512: SweepPath.h) goes from the planes through the sums, the amounts and the next
// values in registers, in 32-bit lanes: every sum (at most 2040) and amount fits without a
// conversion, and the division by a divisor of 1..200 is an exact multiply-and-shift (Division.h).
// The per-cell results are exactly those of walking the grid with SumAllNeighbours / SumLeftRight and
// adding each rule's amounts.
//
// A step (compute and commit) writes each new value to the next and the current plane at once: once
// column x is done, its current values are read again only by the last column (as its right-hand
// neighbour, column 0), which reads a copy of column 0 taken before the sweep. On its way the step can
// also measure the new world (sums, changed cells, the hash of WorldMeasure.h) in registers, and a
// compute can mark which cells it changed (ChangedCells) for the window's repaint.
#pragma once

#include "BuiltInRuleAmounts.h"
#include "Division.h"
#include "GenerationPaths.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The vector helpers are inlined into the sweep and never called across an ABI boundary.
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

// floor(times * s / d) = (s * m) >> shift for 0 <= times * s <= 4080, `times` (the rule's, 1 or 2) folded
// into m: the constants of Division.h, with its high-half multiply and its shift as one 32-bit product
// and shift (at most 4080 * 2^16 < 2^31), and divisor 1 as m = 2^16.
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

// Rows at the top and bottom of a column wrap around: the world is a torus. Slid rows are inside rows
// of a sixteen-lane pass whose neighbour column is read in whole cache lines (see SlidVerticalSum).
enum class Rows { Top, Inside, Slid, Bottom };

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

// V of rows row..row+15 of a column whose cache lines start at row - 8: `lower` holds rows row-8..row+7
// and becomes rows row+8..row+23, read whole. The neighbour column of a sixteen-lane chunk starts half a
// line off the chunk's own, so reading it at the chunk's rows would split every load across two lines.
[[maybe_unused, gnu::always_inline]] inline Lanes16 SlidVerticalSum(const std::int32_t* column, int row,
                                                                    Lanes16& lower) {
    const Lanes16 upper = Load<Lanes16>(column + row + 8);
    const Lanes16 above =
        __builtin_shufflevector(lower, upper, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22);
    const Lanes16 middle =
        __builtin_shufflevector(lower, upper, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23);
    const Lanes16 below =
        __builtin_shufflevector(lower, upper, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24);
    lower = upper;
    return above + middle + below;
}

// Where one column's step reads and writes, channel by channel (red, green, blue).
struct ColumnStep {
    const std::int32_t* here[3];  // the current values of column x
    const std::int32_t* after[3]; // the current values of column x+1 (0 after 199)
    std::int32_t* next[3];        // the next values of column x
    std::int32_t* current[3];     // the current values of column x, written when the step commits
    const std::int32_t* vBefore[3];
    const std::int32_t* vHere[3];
    std::int32_t* vAfter[3]; // filled by this step
    Factor factor[3];        // the dividing rules'
};

// The built-in rules' division and comparison in 32-bit lanes, for BuiltInRuleAmounts. A rule's times
// are in the factors (FactorOf).
struct LaneArithmetic {
    const Factor (&factor)[3];

    template <int Times, typename V> [[gnu::always_inline]] inline V Quotient(int c, const V& s) const {
        return Divide(s, factor[c]);
    }
    // `amount` where a < b or a < c, else 0. Sixteen lanes take the sign of the differences (every sum
    // is at most 2040), which GCC keeps in vector registers where it scalarises the comparisons.
    template <typename V>
    [[gnu::always_inline]] inline V AnyLess(const V& a, const V& b, const V& c, std::int32_t amount) const {
        if constexpr (Width<V> == 16)
            return (((a - b) | (a - c)) >> 31) & amount;
        else
            return ((a < b) | (a < c)) & amount;
    }
};

// Which hash lanes a chunk of rows fills: all of them, or in a sixteen-lane pass the low or high eight
// (cell i goes to lane i % 16; an even column ends, and an odd one starts, with eight rows).
enum class Part { Whole, Low, High };

// The same lanes unsigned, for the hash's wrapping multiply.
using UnsignedLanes8 = std::uint32_t __attribute__((vector_size(32)));
using UnsignedLanes16 = std::uint32_t __attribute__((vector_size(64)));
template <typename V> using Unsigned = std::conditional_t<Width<V> == 8, UnsignedLanes8, UnsignedLanes16>;

// A chunk of eight lanes in the sixteen of a wide tally: the other eight are zero.
template <typename V, Part P, typename C> [[gnu::always_inline]] inline V Widen(const C& c) {
    if constexpr (std::is_same_v<V, C>)
        return c;
    else if constexpr (P == Part::Low)
        return __builtin_shufflevector(c, C{}, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    else
        return __builtin_shufflevector(C{}, c, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
}

// The measure of the new world, kept in lanes of V through the sweep: sums of the new values, counts of
// the cells that changed, and the hash (WorldMeasure.h): eight-lane passes keep its lanes as
// EightLaneHash does; sixteen-lane ones in one vector, `column` chaining the cells of the column being
// stepped and `hash` folding the columns.
template <typename V, bool Sums, bool Hash> struct Tally {
    V red{}, green{}, blue{}, changed{};
    EightLaneHash<UnsignedLanes8> eight;
    Unsigned<V> hash{}, column{};

    template <Part P, typename C>
    [[gnu::always_inline]] inline void Add(const C (&now)[3], const C (&before)[3]) {
        if constexpr (Sums) {
            red += Widen<V, P>(now[0]);
            green += Widen<V, P>(now[1]);
            blue += Widen<V, P>(now[2]);
            const V differs = Widen<V, P>((now[0] ^ before[0]) | (now[1] ^ before[1]) | (now[2] ^ before[2]));
            changed = differs != 0 ? changed + 1 : changed; // a masked add where there are masks
        }
        if constexpr (Hash) {
            using U = Unsigned<V>;
            const U word = reinterpret_cast<U>(Widen<V, P>(now[0] | now[1] << 8 | now[2] << 16));
            if constexpr (Width<V> == 8) {
                eight.Add(word);
            } else {
                U chained = column;
                ChainCell(chained, word);
                if constexpr (P == Part::Whole)
                    column = chained;
                else if constexpr (P == Part::Low) // the other eight lanes have no cell here: they stay
                    column = __builtin_shufflevector(chained, column, 0, 1, 2, 3, 4, 5, 6, 7, 24, 25, 26, 27,
                                                     28, 29, 30, 31);
                else
                    column = __builtin_shufflevector(column, chained, 0, 1, 2, 3, 4, 5, 6, 7, 24, 25, 26, 27,
                                                     28, 29, 30, 31);
            }
        }
    }

    // After the last chunk of a column.
    template <bool Odd> [[gnu::always_inline]] inline void EndColumn() {
        if constexpr (Hash && Width<V> == 8) {
            eight.template EndColumn<Odd>();
        } else if constexpr (Hash) {
            FoldColumn(hash, column);
            column = Unsigned<V>{};
        }
    }

    // The figures, with the hash still as its lanes.
    PartMeasure Finish() const {
        PartMeasure part;
        WorldMeasure& m = part.Figures;
        const auto total = [](const V& v) {
            std::int64_t sum = 0;
            for (int l = 0; l < Width<V>; ++l)
                sum += v[l];
            return sum;
        };
        if constexpr (Sums) {
            m.SumRed = total(red);
            m.SumGreen = total(green);
            m.SumBlue = total(blue);
            m.ChangedCells = static_cast<std::int32_t>(total(changed));
        }
        if constexpr (Hash && Width<V> == 8)
            eight.Lanes(part.Lanes);
        else if constexpr (Hash)
            std::memcpy(part.Lanes, &hash, sizeof hash);
        return part;
    }
};

// Lanes that are all ones or zero (a comparison's result) as bits, the first lane lowest.
template <typename C> [[gnu::always_inline]] inline std::uint64_t LaneBits(const C& lanes) {
    constexpr int n = Width<C>;
#if defined(__SSE2__)
    // Four lanes at a time by their sign bits: the baseline's instruction, which each vector unit's
    // pass runs on the quarters of its register.
    std::uint64_t bits = 0;
    for (int k = 0; k < n / 4; ++k) {
        __m128 quarter;
        std::memcpy(&quarter, reinterpret_cast<const char*>(&lanes) + 16 * k, 16);
        bits |= static_cast<std::uint64_t>(_mm_movemask_ps(quarter)) << (4 * k);
    }
    return bits;
#else
    using Bytes8 = std::int8_t __attribute__((vector_size(8)));
    using Bytes16 = std::int8_t __attribute__((vector_size(16)));
    using Bytes = std::conditional_t<n == 8, Bytes8, Bytes16>;
    const Bytes bytes = __builtin_convertvector(lanes, Bytes);
    std::uint64_t bits = 0;
    for (int k = 0; k < n / 8; ++k) { // eight bytes of 0 or 1 gathered into one by a multiply
        std::uint64_t eight;
        std::memcpy(&eight, reinterpret_cast<const char*>(&bytes) + 8 * k, 8);
        eight &= 0x0101010101010101u;
        if constexpr (std::endian::native == std::endian::big)
            eight = __builtin_bswap64(eight);
        bits |= ((eight * 0x0102040810204080u) >> 56) << (8 * k);
    }
    return bits;
#endif
}

// What a compute that finds the changed cells (ChangedCells) keeps instead of a Tally. The sweep's
// chunks come in plane order, eight or sixteen rows of a column each, so their bits are gathered in a
// register and stored a whole word at a time: a word store cannot be taken for a store to the planes,
// as a byte's could, so the sweep keeps its values in registers.
struct ChangeMarks {
    std::uint64_t* next = nullptr;
    std::uint64_t pending = 0;
    int filled = 0;

    // The chunk's lanes that differ from the current values in some channel, as Chunk finds them: it
    // reads the current values again rather than holding them through the rule, which would take more
    // registers than the vector unit has.
    template <typename C> [[gnu::always_inline]] inline void Mark(const C& differs) {
        constexpr int n = Width<C>;
        const std::uint64_t bits = LaneBits(differs != 0);
        pending |= bits << filled;
        filled += n;
        if (filled >= 64) {
            *next++ = pending;
            filled -= 64;
            pending = filled != 0 ? bits >> (n - filled) : 0;
        }
    }
    template <bool Odd> [[gnu::always_inline]] inline void EndColumn() {}
    PartMeasure Finish() const { return {}; }
};

// Rows row..row+n-1 of column x under rule R: their neighbourhood sums, amounts and next values, also
// written to the current plane when Commit, and measured into `tally`.
template <int R, typename V, Rows E, Part P, bool Commit, class T>
[[gnu::always_inline]] inline void Chunk(const ColumnStep& s, int row, T& tally, V* lower = nullptr) {
    V sum[3], left[3], right[3], before[3];
    // Both loops over the channels unrolled: left as loops, GCC keeps the channels' vectors in arrays on
    // the stack, which with AVX2's sixteen registers made the sweep take twice as long.
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c) {
        V after;
        if constexpr (E == Rows::Slid)
            after = SlidVerticalSum(s.after[c], row, lower[c]);
        else
            after = VerticalSum<V, E>(s.after[c], row);
        Store(s.vAfter[c] + row, after);
        before[c] = Load<V>(s.here[c] + row);
        const V middle = Load<V>(s.vHere[c] + row) - before[c];
        const V vBefore = Load<V>(s.vBefore[c] + row);
        if constexpr (BuiltInRules[R].Sums == RuleSums::LeftRight) {
            left[c] = vBefore + middle;
            right[c] = after + middle;
        } else {
            sum[c] = vBefore + middle + after;
        }
    }
    V amount[3];
    BuiltInRuleAmounts<R>(LaneArithmetic{s.factor}, sum, left, right, amount);
    V now[3];
    [[maybe_unused]] V differs{};
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c) {
        const V v = Load<V>(s.next[c] + row) + amount[c];
        now[c] = v & (v <= 255); // above 255 drops to 0
        Store(s.next[c] + row, now[c]);
        if constexpr (Commit)
            Store(s.current[c] + row, now[c]);
        if constexpr (std::is_same_v<T, ChangeMarks>)
            differs |= now[c] ^ Load<V>(s.here[c] + row);
    }
    if constexpr (std::is_same_v<T, ChangeMarks>)
        tally.Mark(differs);
    else
        tally.template Add<P>(now, before);
}

// V of a whole column into `v`.
template <typename V> void ColumnVerticalSums(const std::int32_t* column, std::int32_t* v) {
    Store(v, VerticalSum<V, Rows::Top>(column, 0));
    for (int row = Width<V>; row < TailRow; row += Width<V>)
        Store(v + row, VerticalSum<V, Rows::Inside>(column, row));
    Store(v + TailRow, VerticalSum<Lanes8, Rows::Bottom>(column, TailRow));
}

// V of columns x-1, x and x+1 for column x are in ring[x % 3], ring[(x+1) % 3], ring[(x+2) % 3];
// the ring stays on the stack, in L1.
using Ring = std::int32_t[3][3][GridSize];

// With the planes on 64-byte boundaries, even columns start on one and odd columns halfway; an odd
// column starts with eight rows so that its wide chunks are whole cache lines too. The last column of
// a range reads its right-hand neighbour from `edge` (see Range).
template <int R, typename V, bool Odd, bool LastColumn, bool Commit, class T>
void Column(TWorld& w, Ring& ring, const Factor (&factor)[3], int x, const std::int32_t* const (&edge)[3],
            T& tally) {
    const int slot = x % 3;
    const int at = PlaneIndex(x, 0);
    const int after = at + GridSize;
    const ColumnStep s{{&w.CurrentRed[at], &w.CurrentGreen[at], &w.CurrentBlue[at]},
                       {LastColumn ? edge[0] : &w.CurrentRed[after],
                        LastColumn ? edge[1] : &w.CurrentGreen[after],
                        LastColumn ? edge[2] : &w.CurrentBlue[after]},
                       {&w.NextRed[at], &w.NextGreen[at], &w.NextBlue[at]},
                       {&w.CurrentRed[at], &w.CurrentGreen[at], &w.CurrentBlue[at]},
                       {ring[slot][0], ring[slot][1], ring[slot][2]},
                       {ring[(slot + 1) % 3][0], ring[(slot + 1) % 3][1], ring[(slot + 1) % 3][2]},
                       {ring[(slot + 2) % 3][0], ring[(slot + 2) % 3][1], ring[(slot + 2) % 3][2]},
                       {factor[0], factor[1], factor[2]}};
    constexpr bool wide = Width<V> == 16;
    constexpr Rows inside = wide ? Rows::Slid : Rows::Inside;
    // The neighbour column's line before the first inside chunk's rows: rows 0..15 of an even column,
    // 8..23 of an odd one.
    V lower[3];
    const int firstInside = Odd ? 8 : Width<V>;
    if constexpr (wide)
        for (int c = 0; c < 3; ++c)
            lower[c] = Load<V>(s.after[c] + firstInside - 8);
    if constexpr (Odd) {
        Chunk<R, Lanes8, Rows::Top, wide ? Part::High : Part::Whole, Commit>(s, 0, tally);
        for (int row = firstInside; row < GridSize - Width<V>; row += Width<V>)
            Chunk<R, V, inside, Part::Whole, Commit>(s, row, tally, lower);
        Chunk<R, V, Rows::Bottom, Part::Whole, Commit>(s, GridSize - Width<V>, tally);
    } else {
        Chunk<R, V, Rows::Top, Part::Whole, Commit>(s, 0, tally);
        for (int row = firstInside; row < TailRow; row += Width<V>)
            Chunk<R, V, inside, Part::Whole, Commit>(s, row, tally, lower);
        Chunk<R, Lanes8, Rows::Bottom, wide ? Part::Low : Part::Whole, Commit>(s, TailRow, tally);
    }
    tally.template EndColumn<Odd>();
}

// The dispatch runs from the outside in: SweepWholeWorld (the whole world, or StepColumns a range) ->
// OnActivePath (the vector unit of SweepPath.h) -> ForBuiltInRule (the rule) -> ForSweepKind (what
// the sweep does besides computing) -> SweepColumnsWith, the sweep with all of them fixed. A custom
// rule's sweep is CustomRule.cpp's, chosen before any of these. Each sweep is a function of its own and
// nothing of it is inlined into its caller: the compiler's time on one function grows faster than the
// function, and a call per sweep costs nothing. Only a chunk and what it calls are always inlined (into
// the column): the compiler inlines the columns where it finds it pays, and measured, the step is as
// fast that way as with them forced, or faster.
template <int R, typename V, bool Commit, bool Sums, bool Hash, bool Marks = false>
[[gnu::noinline]] PartMeasure SweepColumnsWith(TWorld& w, const Range& range) {
    constexpr std::int32_t times = BuiltInRules[R].Times;
    const Factor factor[3] = {FactorOf(w.DivisorRed, times), FactorOf(w.DivisorGreen, times),
                              FactorOf(w.DivisorBlue, times)};
    alignas(64) Ring ring;
    std::conditional_t<Marks, ChangeMarks, Tally<V, Sums, Hash>> tally;
    static_assert(CellCount % 64 == 0); // the last word is full when the sweep ends
    if constexpr (Marks)
        tally.next = range.marks;
    const int x0 = range.x0;
    const int start = PlaneIndex(x0, 0);
    for (int c = 0; c < 3; ++c)
        ColumnVerticalSums<V>(range.left[c], ring[x0 % 3][c]);
    ColumnVerticalSums<V>(&w.CurrentRed[start], ring[(x0 + 1) % 3][0]);
    ColumnVerticalSums<V>(&w.CurrentGreen[start], ring[(x0 + 1) % 3][1]);
    ColumnVerticalSums<V>(&w.CurrentBlue[start], ring[(x0 + 1) % 3][2]);
    // Two columns at a time fix the parity (x % 2).
    int x = x0;
    for (; x < range.x1 - 2; x += 2) {
        Column<R, V, false, false, Commit>(w, ring, factor, x, range.right, tally);
        Column<R, V, true, false, Commit>(w, ring, factor, x + 1, range.right, tally);
    }
    Column<R, V, false, false, Commit>(w, ring, factor, x, range.right, tally);
    Column<R, V, true, true, Commit>(w, ring, factor, x + 1, range.right, tally);
    return tally.Finish();
}

template <int R, typename V> PartMeasure ForSweepKind(TWorld& w, Sweep sweep, const Range& range) {
    switch (sweep) {
    case Sweep::Compute:
        return SweepColumnsWith<R, V, false, false, false>(w, range);
    case Sweep::ComputeAndMark:
        return SweepColumnsWith<R, V, false, false, false, true>(w, range);
    case Sweep::Step:
        return SweepColumnsWith<R, V, true, false, false>(w, range);
    case Sweep::StepAndStatistics:
        return SweepColumnsWith<R, V, true, true, false>(w, range);
    case Sweep::StepAndHash:
        return SweepColumnsWith<R, V, true, false, true>(w, range);
    case Sweep::StepAndMeasure:
        break;
    }
    return SweepColumnsWith<R, V, true, true, true>(w, range);
}

// Built-in rules only; the caller handles any other.
template <typename V> PartMeasure ForBuiltInRule(TWorld& w, Sweep sweep, const Range& range) {
    return WithBuiltInRule(w.Rule.Number(), [&]<int R>() { return ForSweepKind<R, V>(w, sweep, range); });
}

} // namespace
