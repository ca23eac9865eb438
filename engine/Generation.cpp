// The generation pass, computed column by column from separable sums.
//
// For cell (x, y) let V(x, y) be the vertical three-sum c(x, y-1) + c(x, y) + c(x, y+1). Then
//   eight-neighbour sum  = V(x-1, y) + V(x, y) + V(x+1, y) - c(x, y)
//   left block           = V(x-1, y) + V(x, y) - c(x, y)
//   right block          = V(x+1, y) + V(x, y) - c(x, y)
// so each column's V is computed once and reused by its two neighbours. A ring of three columns
// (current values and V, in 16-bit lanes) is all the scratch the pass needs; it stays in L1. Every
// sum is at most 2040 and every amount at most 4080, so 16 bits hold them exactly, and the division
// by a divisor of 1..200 is an exact multiply-and-shift. The per-cell results are exactly those of
// walking the grid with SumAllNeighbours / SumLeftRight and adding each rule's amounts.
#include "Generation.h"

#include "Division.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

using Lane = DivisionLane;

struct Column {
    alignas(64) Lane red[GridSize];
    alignas(64) Lane green[GridSize];
    alignas(64) Lane blue[GridSize];
};

// One column's current values (as lanes) and vertical three-sums, wrapping at the top and bottom.
struct ColumnSums {
    Column value;
    Column vertical;
};

[[gnu::always_inline]] inline void LoadChannel(const std::int32_t* plane, Lane* value, Lane* vertical) {
    for (int y = 0; y < GridSize; ++y)
        value[y] = static_cast<Lane>(plane[y]);
    vertical[0] = static_cast<Lane>(value[GridSize - 1] + value[0] + value[1]);
    for (int y = 1; y < GridSize - 1; ++y)
        vertical[y] = static_cast<Lane>(value[y - 1] + value[y] + value[y + 1]);
    vertical[GridSize - 1] = static_cast<Lane>(value[GridSize - 2] + value[GridSize - 1] + value[0]);
}

[[gnu::always_inline]] inline void LoadColumn(const TWorld& w, int x, ColumnSums& c) {
    const int base = PlaneIndex(x, 0);
    LoadChannel(&w.CurrentRed[base], c.value.red, c.vertical.red);
    LoadChannel(&w.CurrentGreen[base], c.value.green, c.vertical.green);
    LoadChannel(&w.CurrentBlue[base], c.value.blue, c.vertical.blue);
}

// Adds the amounts to the next values and drops any value above 255 to 0.
[[gnu::always_inline]] inline void AddToNext(std::int32_t* next, const Lane* amount) {
    for (int y = 0; y < GridSize; ++y) {
        const std::int32_t v = next[y] + amount[y];
        next[y] = v > 255 ? 0 : v;
    }
}

struct Divisions {
    Division red, green, blue;
};

[[gnu::always_inline]] inline Lane AnyLess(Lane a, Lane b, Lane c, Lane amount) {
    return static_cast<Lane>(((a < b) | (a < c)) ? amount : 0);
}

// The neighbourhood sums of one column, from the columns to its left (l), itself (m) and right (r):
// the eight-neighbour sums, or for rule 3 the left and right block sums.
struct ColumnNeighbourhood {
    Column all, left, right;
};

template <int R>
[[gnu::always_inline]] inline void ColumnSumsOf(const ColumnSums& l, const ColumnSums& m, const ColumnSums& r,
                                                ColumnNeighbourhood& n) {
    auto channel = [](const Lane* lv, const Lane* mv, const Lane* mc, const Lane* rv, Lane* all, Lane* left,
                      Lane* right) {
        for (int y = 0; y < GridSize; ++y) {
            const Lane middle = static_cast<Lane>(mv[y] - mc[y]);
            if constexpr (R == 3) {
                left[y] = static_cast<Lane>(lv[y] + middle);
                right[y] = static_cast<Lane>(rv[y] + middle);
            } else {
                all[y] = static_cast<Lane>(lv[y] + middle + rv[y]);
            }
        }
    };
    channel(l.vertical.red, m.vertical.red, m.value.red, r.vertical.red, n.all.red, n.left.red, n.right.red);
    channel(l.vertical.green, m.vertical.green, m.value.green, r.vertical.green, n.all.green, n.left.green,
            n.right.green);
    channel(l.vertical.blue, m.vertical.blue, m.value.blue, r.vertical.blue, n.all.blue, n.left.blue,
            n.right.blue);
}

// The amounts of rule R from one column's sums.
template <int R>
[[gnu::always_inline]] inline void ColumnAmounts(const ColumnNeighbourhood& n, Divisions div, Column& out) {
    const Column& s = n.all;
    if constexpr (R == 0) {
        for (int y = 0; y < GridSize; ++y)
            out.red[y] = Divide(static_cast<Lane>(s.green[y] + s.blue[y]), div.red);
        for (int y = 0; y < GridSize; ++y)
            out.green[y] = Divide(static_cast<Lane>(s.red[y] + s.blue[y]), div.green);
        for (int y = 0; y < GridSize; ++y)
            out.blue[y] = Divide(static_cast<Lane>(s.red[y] + s.green[y]), div.blue);
    } else if constexpr (R == 1) {
        for (int y = 0; y < GridSize; ++y)
            out.red[y] = Divide(static_cast<Lane>(2 * s.green[y]), div.red);
        for (int y = 0; y < GridSize; ++y)
            out.green[y] = Divide(static_cast<Lane>(2 * s.blue[y]), div.green);
        for (int y = 0; y < GridSize; ++y)
            out.blue[y] = Divide(static_cast<Lane>(2 * s.red[y]), div.blue);
    } else if constexpr (R == 2) {
        for (int y = 0; y < GridSize; ++y) {
            out.red[y] = AnyLess(s.red[y], s.green[y], s.blue[y], 7);
            out.green[y] = AnyLess(s.green[y], s.blue[y], s.red[y], 13);
            out.blue[y] = AnyLess(s.blue[y], s.green[y], s.red[y], 23);
        }
    } else {
        const Column& l = n.left;
        const Column& r = n.right;
        for (int y = 0; y < GridSize; ++y) {
            out.red[y] = AnyLess(r.red[y], r.green[y], r.blue[y], 3);
            out.green[y] = AnyLess(l.green[y], l.blue[y], l.red[y], 7);
            out.blue[y] = AnyLess(l.blue[y], l.green[y], l.red[y], 11);
        }
    }
}

template <int R> [[gnu::always_inline]] inline void RulePass(TWorld& w) {
    const Divisions div{MakeDivision(w.DivisorRed), MakeDivision(w.DivisorGreen),
                        MakeDivision(w.DivisorBlue)};
    ColumnSums ring[3];
    ColumnNeighbourhood sums;
    Column amount;
    LoadColumn(w, GridSize - 1, ring[0]); // column x-1 for x = 0: the world wraps
    LoadColumn(w, 0, ring[1]);
    for (int x = 0; x < GridSize; ++x) {
        const ColumnSums& left = ring[x % 3];
        const ColumnSums& middle = ring[(x + 1) % 3];
        ColumnSums& right = ring[(x + 2) % 3];
        LoadColumn(w, x + 1 < GridSize ? x + 1 : 0, right);
        ColumnSumsOf<R>(left, middle, right, sums);
        ColumnAmounts<R>(sums, div, amount);
        const int base = PlaneIndex(x, 0);
        AddToNext(&w.NextRed[base], amount.red);
        AddToNext(&w.NextGreen[base], amount.green);
        AddToNext(&w.NextBlue[base], amount.blue);
    }
}

// No rule: nothing is added, but values above 255 still drop to 0.
[[gnu::always_inline]] inline void DropOverflow(Plane& plane) {
    for (auto& v : plane)
        v = v > 255 ? 0 : v;
}

// Compiled for the baseline x86-64 and for AVX2, picked at load time.
#if defined(__x86_64__) && !defined(CHROMATA_NO_DISPATCH)
__attribute__((target_clones("avx2", "default")))
#endif
void Pass(TWorld& w) {
    switch (w.Rule) {
    case 0:
        RulePass<0>(w);
        break;
    case 1:
        RulePass<1>(w);
        break;
    case 2:
        RulePass<2>(w);
        break;
    case 3:
        RulePass<3>(w);
        break;
    default:
        DropOverflow(w.NextRed);
        DropOverflow(w.NextGreen);
        DropOverflow(w.NextBlue);
        break;
    }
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
