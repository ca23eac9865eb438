// SPDX-License-Identifier: MIT
// The byte world's kernels, built once for each vector path: each path's file includes this header,
// compiled with its own unit's flags, and defines its entry of ByteWorldPaths.h from it. Everything here
// is in an anonymous namespace, so each path's file has its own copy: code built for one processor is
// never shared, by the linker's choice, with a path built for another.
//
// The byte world's step walks a block of rows (32 with AVX-512, 16 otherwise, then 16 and 8 for the
// rows left) across a chunk of columns, the vertical three-sums of columns x-1, x and x+1 sliding along
// in registers, and reads one world while it writes the other: nothing to copy, no column to save for
// the torus's last column. A chunk's blocks, one after the other, read and write a few hundred cache
// lines that stay in the second-level cache, whatever the height of the world. The sums are those of
// Generation.cpp: eight neighbours = V(x-1) + V(x) + V(x+1) - c, left and right blocks V(x-1) + V(x) - c
// and V(x+1) + V(x) - c.
//
// A block writes its own rows and nothing else, so a column needs no room past its edge copies: where
// the rows left are fewer than a block, the last block is rows height-16..height-1 (height-8.. in a
// world of fewer than 16 rows) again, the same values written twice, and its hash takes the rows the
// others did not.
#pragma once

#include "BuiltInRuleAmounts.h"
#include "ByteWorldPaths.h"

#include <cstring>
#include <type_traits>

#if defined(__x86_64__)
#include <immintrin.h> // declares the builtins used below; each runs only where its unit is enabled
#endif
// GCC's names for the instructions below. Clang names some of them otherwise and lowers the portable
// forms to the same instructions, so it takes those.
#if defined(__x86_64__) && !defined(__clang__)
#define CHROMATA_X86_BUILTINS 1
#endif

// The vector helpers are inlined into the pass and never called across an ABI boundary.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

// Rows of a block side by side, one 16-bit lane each; the block's bytes; its words for the hash.
using Wide = std::int16_t __attribute__((vector_size(64)));
using Narrow = std::int16_t __attribute__((vector_size(32)));
using Half = std::int16_t __attribute__((vector_size(16)));
using WideUnsigned = std::uint16_t __attribute__((vector_size(64)));
using NarrowUnsigned = std::uint16_t __attribute__((vector_size(32)));
using Bytes32 = std::uint8_t __attribute__((vector_size(32)));
using Bytes16 = std::uint8_t __attribute__((vector_size(16)));
using Bytes8 = std::uint8_t __attribute__((vector_size(8)));
using Words8 = std::uint32_t __attribute__((vector_size(32)));
using Words4 = std::uint32_t __attribute__((vector_size(16)));
using Words2 = std::uint32_t __attribute__((vector_size(8)));

using HalfUnsigned = std::uint16_t __attribute__((vector_size(16)));

template <typename V> constexpr bool IsWide = sizeof(V) == 64;
template <typename V> constexpr bool IsHalf = sizeof(V) == 16;
template <typename V>
using BytesOf = std::conditional_t<IsWide<V>, Bytes32, std::conditional_t<IsHalf<V>, Bytes8, Bytes16>>;
template <typename V>
using WordsOf = std::conditional_t<IsWide<V>, Words8, std::conditional_t<IsHalf<V>, Words2, Words4>>;
template <typename V>
using UnsignedOf =
    std::conditional_t<IsWide<V>, WideUnsigned, std::conditional_t<IsHalf<V>, HalfUnsigned, NarrowUnsigned>>;
template <typename V> constexpr int Rows = static_cast<int>(sizeof(V) / 2);

// The vector unit a pass is compiled for: which of the processor's own instructions it may use.
enum class Unit { Generic, Avx2, Avx512 };

template <typename V, Unit U> [[gnu::always_inline]] inline V Widen(const std::uint8_t* p) {
    BytesOf<V> b;
    std::memcpy(&b, p, sizeof b);
#if defined(CHROMATA_X86_BUILTINS)
    if constexpr (IsHalf<V>)
        return __builtin_convertvector(b, V);
    else if constexpr (IsWide<V>)
        return reinterpret_cast<V>(__builtin_ia32_pmovzxbw512_mask(reinterpret_cast<__v32qi>(b), V{}, -1));
    else if constexpr (U != Unit::Generic)
        return reinterpret_cast<V>(__builtin_ia32_pmovzxbw256(reinterpret_cast<__v16qi>(b)));
#endif
    return __builtin_convertvector(b, V);
}

// The high half of the unsigned 16-bit products.
template <typename V, Unit U> [[gnu::always_inline]] inline V HighProduct(const V& a, const V& b) {
#if defined(CHROMATA_X86_BUILTINS)
    if constexpr (IsHalf<V>) {
        return reinterpret_cast<V>(__builtin_ia32_pmulhuw128(a, b));
    } else if constexpr (IsWide<V>) {
        return reinterpret_cast<V>(__builtin_ia32_pmulhuw512_mask(a, b, a, -1));
    } else if constexpr (U != Unit::Generic) {
        return reinterpret_cast<V>(__builtin_ia32_pmulhuw256(a, b));
    } else {
        using Half = std::int16_t __attribute__((vector_size(16)));
        Half lowA, highA, lowB, highB;
        std::memcpy(&lowA, &a, 16);
        std::memcpy(&highA, reinterpret_cast<const char*>(&a) + 16, 16);
        std::memcpy(&lowB, &b, 16);
        std::memcpy(&highB, reinterpret_cast<const char*>(&b) + 16, 16);
        const Half low = __builtin_ia32_pmulhuw128(lowA, lowB),
                   high = __builtin_ia32_pmulhuw128(highA, highB);
        V out;
        std::memcpy(&out, &low, 16);
        std::memcpy(reinterpret_cast<char*>(&out) + 16, &high, 16);
        return out;
    }
#else
    using U16 = UnsignedOf<V>;
    using U32 = std::uint32_t __attribute__((vector_size(sizeof(V) * 2)));
    const U32 p = __builtin_convertvector(reinterpret_cast<U16>(a), U32) *
                  __builtin_convertvector(reinterpret_cast<U16>(b), U32);
    return reinterpret_cast<V>(__builtin_convertvector(p >> 16, U16));
#endif
}

template <typename V, Unit U, int Up>
[[gnu::always_inline]] inline V Divide(const V& s, std::int16_t m, int down) {
    const V product = HighProduct<V, U>(s << Up, V{} + m);
    return reinterpret_cast<V>(reinterpret_cast<UnsignedOf<V>>(product) >> down);
}

// The built-in rules' division and comparison in 16-bit lanes, for BuiltInRuleAmounts: each channel's
// factor, in the block's locals (the stores go through bytes, which may alias anything the factors were
// read from).
template <Unit U> struct ByteArithmetic {
    std::int16_t m[3];
    int down[3];

    // A sum taken twice is shifted up one bit more (ByteFactor): 2^4 * s, or 2^5 * s, is below 2^16.
    template <int Times, typename V> [[gnu::always_inline]] inline V Quotient(int c, const V& s) const {
        static_assert(Times == 1 || Times == 2);
        return Divide < V, U, Times == 2 ? 5 : 4 > (s, m[c], down[c]);
    }
    // `amount` where a < b or a < c, else 0, from the signs of the differences (every sum is at most
    // 2040): GCC scalarises comparisons of wide vectors.
    template <typename V>
    [[gnu::always_inline]] inline V AnyLess(const V& a, const V& b, const V& c, std::int16_t amount) const {
        return (((a - b) | (a - c)) >> 15) & amount;
    }
};

// v where v <= 255, else 0 (v is at most 4335).
template <typename V> [[gnu::always_inline]] inline V DropAbove255(const V& v) {
    return v & ((v - 256) >> 15);
}

// The bytes of v where v <= 255, else 0: AVX-512 tests the high bytes into a mask and narrows through it.
template <typename V, Unit U> [[gnu::always_inline]] inline BytesOf<V> NextBytes(const V& v) {
#if defined(CHROMATA_X86_BUILTINS)
    if constexpr (U == Unit::Avx512 && !IsHalf<V>) {
        const V high = V{} + static_cast<std::int16_t>(-256); // 0xFF00
        if constexpr (IsWide<V>)
            return reinterpret_cast<BytesOf<V>>(__builtin_ia32_pmovwb512_mask(
                v, __v32qi{}, __builtin_ia32_ptestnmw512(v, high, static_cast<__mmask32>(-1))));
        else
            return reinterpret_cast<BytesOf<V>>(__builtin_ia32_pmovwb256_mask(
                v, __v16qi{}, __builtin_ia32_ptestnmw256(v, high, static_cast<__mmask16>(-1))));
    }
#endif
    return __builtin_convertvector(DropAbove255(v), BytesOf<V>);
}

// V of the block's rows of the column at `column` (its copy of the last row), and the rows themselves.
template <typename V, Unit U>
[[gnu::always_inline]] inline V VerticalSum(const std::uint8_t* column, int row, V& middle) {
    middle = Widen<V, U>(column + row + 1);
    return Widen<V, U>(column + row) + middle + Widen<V, U>(column + row + 2);
}

// Columns a block walks before the next block of rows: a few hundred cache lines of the two worlds, in
// whole blocks of the hash.
constexpr int ChunkColumns = 8 * ByteHashBlock;
static_assert(ChunkColumns % ByteHashBlock == 0);

__extension__ typedef unsigned __int128 Bits128;

// The 200 x 200 world's column: its 202 bytes rounded up to 32 (ByteWorld.cpp's StrideFor).
constexpr int GridStride = 224;

// A plane above this many bytes (six of them outgrow a last-level cache) is read ahead, Ahead bytes
// down each column (the next cache line); below it the requests cost more than they save.
constexpr std::ptrdiff_t PrefetchAbove = std::ptrdiff_t{4} << 20;
constexpr int Ahead = 64;

// Where a block's hash words come from: its rows from the first (Aligned), its groups of four from the
// group at lane `shift` on (a multiple of 4); or, in a block that is the last rows again where they are
// not groups of four from its start, its rows from lane `shift` on (Shifted).
enum class Words { Aligned, Shifted };

// Rows row..row+n-1 of columns x0..x1-1 (a chunk) under rule R (-1: none), from current into next, and
// their hash: the chunk's value of each group of four rows, groups group0.. (`groups` of them), folded
// into values[channel * groupCount + group] as h * multiplier + chunk's value.
template <int R, typename V, Unit U, bool FromZero, Words Hash, bool Grid>
[[gnu::always_inline]] inline void Block(const BytePlanes& p, int x0, int x1, int row,
                                         const ByteArithmetic<U>& arithmetic, int shift, int group0,
                                         int groups, std::uint32_t multiplier, std::uint32_t* values) {
    using W = WordsOf<V>;
    constexpr bool leftRight = SumsOfRule(R) == RuleSums::LeftRight;
    // Everything the loop reads, in locals: the stores go through bytes, which may alias anything the
    // planes' pointers and the factors were read from.
    const ByteArithmetic<U> ops = arithmetic;
    // The block's rows folded into the planes' pointers: a column's bytes are then one index away.
    const std::uint8_t* const current[3] = {p.current[0] + row, p.current[1] + row, p.current[2] + row};
    std::uint8_t* const next[3] = {p.next[0] + row + 1, p.next[1] + row + 1, p.next[2] + row + 1};
    const int stride = Grid ? GridStride : p.stride, height = Grid ? GridSize : p.height;
    const int width = Grid ? GridSize : p.width;
    // Each column is a stream of its own, too many for the processor's prefetcher: in a world larger
    // than the caches, each block asks for the line of each column a later block of the chunk reads.
    const bool prefetch = !Grid && std::ptrdiff_t{width} * stride > PrefetchAbove;
    const std::ptrdiff_t before = std::ptrdiff_t{x0 == 0 ? width - 1 : x0 - 1} * stride;
    const std::ptrdiff_t wrap = std::ptrdiff_t{width - 1} * stride; // the last column's; the first's is 0
    V vBefore[3], vHere[3], here[3];
    for (int c = 0; c < 3; ++c) {
        V unused;
        vBefore[c] = VerticalSum<V, U>(current[c] + before, 0, unused);
        vHere[c] = VerticalSum<V, U>(current[c] + std::ptrdiff_t{x0} * stride, 0, here[c]);
    }
    W hash[3] = {};
    for (int b0 = x0; b0 < x1; b0 += ByteHashBlock) {
        const int b1 = b0 + ByteHashBlock < x1 ? b0 + ByteHashBlock : x1;
        W chain[3] = {};
        for (int x = b0; x < b1; ++x) {
            const std::ptrdiff_t at = std::ptrdiff_t{x} * stride;
            const std::ptrdiff_t after = at == wrap ? 0 : at + stride;
            V vAfter[3], there[3], sum[3], left[3], right[3];
            if (prefetch)
                for (int c = 0; c < 3; ++c) {
                    __builtin_prefetch(current[c] + after + Ahead);
                    __builtin_prefetch(next[c] + at + Ahead, 1);
                }
            for (int c = 0; c < 3; ++c) {
                vAfter[c] = VerticalSum<V, U>(current[c] + after, 0, there[c]);
                const V middle = vHere[c] - here[c];
                if constexpr (leftRight) {
                    left[c] = vBefore[c] + middle;
                    right[c] = vAfter[c] + middle;
                } else {
                    sum[c] = vBefore[c] + middle + vAfter[c];
                }
            }
            V amount[3] = {};
            if constexpr (R >= 0)
                BuiltInRuleAmounts<R>(ops, sum, left, right, amount);
            for (int c = 0; c < 3; ++c) {
                const V v = (FromZero ? V{} : here[c]) + amount[c];
                const BytesOf<V> now = NextBytes<V, U>(v);
                std::memcpy(next[c] + at, &now, sizeof now);
                W word;
                if constexpr (Hash == Words::Aligned) {
                    std::memcpy(&word, &now, sizeof word);
                } else {
                    // The rows from lane `shift` on, zeros after: a shift of the whole block's bytes as one
                    // number (little-endian, row 0 lowest), in registers.
                    static_assert(sizeof now == 8 || sizeof now == 16);
                    using Whole = std::conditional_t<sizeof now == 16, Bits128, std::uint64_t>;
                    Whole bits;
                    std::memcpy(&bits, &now, sizeof bits);
                    bits >>= 8 * shift;
                    std::memcpy(&word, &bits, sizeof word);
                }
                chain[c] = (chain[c] << HashTurn | chain[c] >> (32 - HashTurn)) + word;
                vBefore[c] = vHere[c];
                vHere[c] = vAfter[c];
                here[c] = there[c];
            }
        }
        for (int c = 0; c < 3; ++c)
            hash[c] = hash[c] * HashMultiplier + chain[c];
    }
    const int groupCount = ByteHashGroupsOf(height);
    for (int c = 0; c < 3; ++c)
        for (int g = 0; g < groups; ++g) {
            std::uint32_t& h = values[c * groupCount + group0 + g];
            h = h * multiplier + hash[c][(Hash == Words::Aligned ? shift / 4 : 0) + g];
        }
}

// Each sweep (a rule, from 0 or not) is a function of its own, its blocks inlined into it and it into
// nothing: the compiler's time on one function grows faster than the function. Measured, the baseline's
// step takes twice as long when its blocks are calls.
template <int R, typename V, Unit U, bool FromZero, bool Grid>
[[gnu::noinline]] void SweepWith(const BytePlanes& p, int x0, int x1, const ByteFactor (&factor)[3],
                                 std::uint32_t* values) {
    if constexpr (Grid) {
        x0 = 0;
        x1 = GridSize;
    }
    const ByteArithmetic<U> ops{{factor[0].m, factor[1].m, factor[2].m},
                                {factor[0].down, factor[1].down, factor[2].down}};
    const int height = Grid ? GridSize : p.height, stride = Grid ? GridStride : p.stride;
    for (int c0 = x0; c0 < x1; c0 += ChunkColumns) {
        const int c1 = c0 + ChunkColumns < x1 ? c0 + ChunkColumns : x1;
        std::uint32_t multiplier = 1; // HashMultiplier to the power of the chunk's blocks of the hash
        for (int b = c0; b < c1; b += ByteHashBlock)
            multiplier *= HashMultiplier;
        int row = 0;
        for (; row + Rows<V> <= height; row += Rows<V>)
            Block<R, V, U, FromZero, Words::Aligned, Grid>(p, c0, c1, row, ops, 0, row / 4, Rows<V> / 4,
                                                           multiplier, values);
        if constexpr (IsWide<V>)
            if (row + 16 <= height) {
                Block<R, Narrow, U, FromZero, Words::Aligned, Grid>(p, c0, c1, row, ops, 0, row / 4, 4,
                                                                    multiplier, values);
                row += 16;
            }
        // The rows left, fewer than a block: the last 16 rows again where there are 16 (an eight-row block
        // costs nearly as much as a sixteen-row one), else the worlds of 8..15 rows in blocks of 8.
        if (row < height && height >= 16) {
            const int shift = 16 - (height - row), groups = (height - row + 3) / 4;
            if (shift % 4 == 0)
                Block<R, Narrow, U, FromZero, Words::Aligned, Grid>(p, c0, c1, height - 16, ops, shift,
                                                                    row / 4, groups, multiplier, values);
            else
                Block<R, Narrow, U, FromZero, Words::Shifted, Grid>(p, c0, c1, height - 16, ops, shift,
                                                                    row / 4, groups, multiplier, values);
        } else if (row < height) {
            Block<R, Half, U, FromZero, Words::Aligned, Grid>(p, c0, c1, 0, ops, 0, 0, 2, multiplier, values);
            if (height > 8)
                Block<R, Half, U, FromZero, Words::Shifted, Grid>(p, c0, c1, height - 8, ops, 16 - height, 2,
                                                                  (height - 5) / 4, multiplier, values);
        }
        // The chunk's copies of its first and last rows, from the rows just written (in the cache still):
        // a pass of its own keeps the blocks free of tests for the edges.
        for (int c = 0; c < 3; ++c)
            for (std::uint8_t *column = p.next[c] + std::ptrdiff_t{c0} * stride,
                              *end = p.next[c] + std::ptrdiff_t{c1} * stride;
                 column != end; column += stride) {
                column[0] = column[height];
                column[height + 1] = column[1];
            }
    }
}

// The 200 x 200 world on one thread, the survey's, has its sizes built in: its loops and addresses then
// cost what they did when it was the only size.
template <int R, typename V, Unit U, bool FromZero>
void SweepGeometry(const BytePlanes& p, int x0, int x1, const ByteFactor (&factor)[3],
                   std::uint32_t* values) {
    if (p.width == GridSize && p.height == GridSize && p.stride == GridStride && x0 == 0 && x1 == GridSize)
        SweepWith<R, V, U, FromZero, true>(p, x0, x1, factor, values);
    else
        SweepWith<R, V, U, FromZero, false>(p, x0, x1, factor, values);
}

template <int R, typename V, Unit U>
void SweepRule(const BytePlanes& p, int x0, int x1, bool fromZero, const ByteFactor (&factor)[3],
               std::uint32_t* values) {
    if (fromZero)
        SweepGeometry<R, V, U, true>(p, x0, x1, factor, values);
    else
        SweepGeometry<R, V, U, false>(p, x0, x1, factor, values);
}

template <typename V, Unit U>
void Sweep(const BytePlanes& p, int x0, int x1, std::int32_t rule, bool fromZero,
           const ByteFactor (&factor)[3], std::uint32_t* values) {
    if (rule < 0)
        return SweepRule<-1, V, U>(p, x0, x1, fromZero, factor, values);
    return WithBuiltInRule(rule,
                           [&]<int R>() { return SweepRule<R, V, U>(p, x0, x1, fromZero, factor, values); });
}

} // namespace
