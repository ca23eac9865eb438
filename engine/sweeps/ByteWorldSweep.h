// SPDX-License-Identifier: MIT
// The byte world's kernels, built once for each vector path: each path's file includes this header,
// compiled with its own unit's flags, and defines its entry of ByteWorldPaths.h from it. Everything here
// is in an anonymous namespace, so each path's file has its own copy: code built for one processor is
// never shared, by the linker's choice, with a path built for another.
//
// The byte world's step walks a block of rows (32 with AVX-512, 16 otherwise) across all 200 columns,
// the vertical three-sums of columns x-1, x and x+1 sliding along in registers, and reads one world
// while it writes the other: nothing to copy, no column to save for the torus's last column. The sums
// are those of Generation.cpp: eight neighbours = V(x-1) + V(x) + V(x+1) - c, left and right blocks
// V(x-1) + V(x) - c and V(x+1) + V(x) - c.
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

constexpr int Stride = ByteWorld::Stride;
using Planes = ByteWorld::Planes;

// Rows of a block side by side, one 16-bit lane each; the block's bytes; its words for the hash.
using Wide = std::int16_t __attribute__((vector_size(64)));
using Narrow = std::int16_t __attribute__((vector_size(32)));
using WideUnsigned = std::uint16_t __attribute__((vector_size(64)));
using NarrowUnsigned = std::uint16_t __attribute__((vector_size(32)));
using Bytes32 = std::uint8_t __attribute__((vector_size(32)));
using Bytes16 = std::uint8_t __attribute__((vector_size(16)));
using Words8 = std::uint32_t __attribute__((vector_size(32)));
using Words4 = std::uint32_t __attribute__((vector_size(16)));

template <typename V> constexpr bool IsWide = sizeof(V) == 64;
template <typename V> using BytesOf = std::conditional_t<IsWide<V>, Bytes32, Bytes16>;
template <typename V> using WordsOf = std::conditional_t<IsWide<V>, Words8, Words4>;
template <typename V> using UnsignedOf = std::conditional_t<IsWide<V>, WideUnsigned, NarrowUnsigned>;
template <typename V> constexpr int Rows = static_cast<int>(sizeof(V) / 2);

// The vector unit a pass is compiled for: which of the processor's own instructions it may use.
enum class Unit { Generic, Avx2, Avx512 };

template <typename V, Unit U> [[gnu::always_inline]] inline V Widen(const std::uint8_t* p) {
    BytesOf<V> b;
    std::memcpy(&b, p, sizeof b);
#if defined(CHROMATA_X86_BUILTINS)
    if constexpr (IsWide<V>)
        return reinterpret_cast<V>(__builtin_ia32_pmovzxbw512_mask(reinterpret_cast<__v32qi>(b), V{}, -1));
    else if constexpr (U != Unit::Generic)
        return reinterpret_cast<V>(__builtin_ia32_pmovzxbw256(reinterpret_cast<__v16qi>(b)));
#endif
    return __builtin_convertvector(b, V);
}

// The high half of the unsigned 16-bit products.
template <typename V, Unit U> [[gnu::always_inline]] inline V HighProduct(const V& a, const V& b) {
#if defined(CHROMATA_X86_BUILTINS)
    if constexpr (IsWide<V>) {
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
    if constexpr (U == Unit::Avx512) {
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

// V of the block's rows of the column at `column` (its row-199 byte), and the rows themselves.
template <typename V, Unit U>
[[gnu::always_inline]] inline V VerticalSum(const std::uint8_t* column, int row, V& middle) {
    middle = Widen<V, U>(column + row + 1);
    return Widen<V, U>(column + row) + middle + Widen<V, U>(column + row + 2);
}

// Which block of rows: the first writes the copy of row 0 after row 199, the last (rows 192..207) keeps
// rows 200..207 to itself and writes the copy of row 199 before row 0.
enum class Edge { None, First, Last };

// Rows row..row+n-1 of every column under rule R, from `from` into `to`, and their hash values (the
// first `groups` groups of four rows of the block) into values[channel * 50 + row / 4 + group].
template <int R, typename V, Unit U, bool FromZero, Edge E>
[[gnu::always_inline]] inline void Block(const Planes& from, Planes& to, int row,
                                         const ByteFactor (&factor)[3],
                                         std::uint32_t (&values)[ByteHashValues], int groups) {
    using W = WordsOf<V>;
    const ByteArithmetic<U> ops{{factor[0].m, factor[1].m, factor[2].m},
                                {factor[0].down, factor[1].down, factor[2].down}};
    V vBefore[3], vHere[3], here[3];
    for (int c = 0; c < 3; ++c) {
        V unused;
        vBefore[c] = VerticalSum<V, U>(&from[c][(GridSize - 1) * Stride], row, unused);
        vHere[c] = VerticalSum<V, U>(&from[c][0], row, here[c]);
    }
    W hash[3] = {};
    for (int x0 = 0; x0 < GridSize; x0 += ByteHashBlock) {
        W chain[3] = {};
        for (int x = x0; x < x0 + ByteHashBlock; ++x) {
            const int after = x + 1 == GridSize ? 0 : (x + 1) * Stride;
            V vAfter[3], there[3], sum[3], left[3], right[3];
            for (int c = 0; c < 3; ++c) {
                vAfter[c] = VerticalSum<V, U>(&from[c][after], row, there[c]);
                const V middle = vHere[c] - here[c];
                if constexpr (BuiltInRules[R].Sums == RuleSums::LeftRight) {
                    left[c] = vBefore[c] + middle;
                    right[c] = vAfter[c] + middle;
                } else {
                    sum[c] = vBefore[c] + middle + vAfter[c];
                }
            }
            V amount[3];
            BuiltInRuleAmounts<R>(ops, sum, left, right, amount);
            for (int c = 0; c < 3; ++c) {
                const V v = (FromZero ? V{} : here[c]) + amount[c];
                const BytesOf<V> now = NextBytes<V, U>(v);
                std::uint8_t* column = &to[c][x * Stride];
                if constexpr (E == Edge::Last) {
                    std::memcpy(column + row + 1, &now, 8);
                    column[0] = now[7];
                } else {
                    std::memcpy(column + row + 1, &now, sizeof now);
                }
                if constexpr (E == Edge::First)
                    column[GridSize + 1] = now[0];
                W word;
                std::memcpy(&word, &now, sizeof word);
                chain[c] = (chain[c] << HashTurn | chain[c] >> (32 - HashTurn)) + word;
                vBefore[c] = vHere[c];
                vHere[c] = vAfter[c];
                here[c] = there[c];
            }
        }
        for (int c = 0; c < 3; ++c)
            hash[c] = hash[c] * HashMultiplier + chain[c];
    }
    for (int c = 0; c < 3; ++c)
        for (int g = 0; g < groups; ++g)
            values[c * ByteHashGroups + row / 4 + g] = hash[c][g];
}

// Each sweep (a rule, from 0 or not) is a function of its own, its blocks inlined into it and it into
// nothing: the compiler's time on one function grows faster than the function. Measured, the baseline's
// step takes twice as long when its blocks are calls.
template <int R, typename V, Unit U, bool FromZero>
[[gnu::noinline]] void SweepWith(const Planes& from, Planes& to, const ByteFactor (&factor)[3],
                                 std::uint32_t (&values)[ByteHashValues]) {
    constexpr int last = GridSize - 8; // the last block: rows 192..207, of which 192..199 are the world's
    static_assert(last % Rows<V> == 0 && last % 16 == 0);
    Block<R, V, U, FromZero, Edge::First>(from, to, 0, factor, values, Rows<V> / 4);
    for (int row = Rows<V>; row < last; row += Rows<V>)
        Block<R, V, U, FromZero, Edge::None>(from, to, row, factor, values, Rows<V> / 4);
    Block<R, Narrow, U, FromZero, Edge::Last>(from, to, last, factor, values, 2);
}

template <int R, typename V, Unit U>
void SweepRule(const Planes& from, Planes& to, bool fromZero, const ByteFactor (&factor)[3],
               std::uint32_t (&values)[ByteHashValues]) {
    if (fromZero)
        SweepWith<R, V, U, true>(from, to, factor, values);
    else
        SweepWith<R, V, U, false>(from, to, factor, values);
}

template <typename V, Unit U>
void Sweep(const Planes& from, Planes& to, std::int32_t rule, bool fromZero, const ByteFactor (&factor)[3],
           std::uint32_t (&values)[ByteHashValues]) {
    return WithBuiltInRule(rule,
                           [&]<int R>() { return SweepRule<R, V, U>(from, to, fromZero, factor, values); });
}

} // namespace
