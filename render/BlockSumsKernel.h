// SPDX-License-Identifier: MIT
// The block sums' kernels (BlockSums.h), written once for every vector width: each path's file includes
// this with its own flags and gets its own copy, private to it, of everything here.
//
// From eight rows a block up, the processor's sum of eight bytes (psadbw) makes a lane's sum of eight
// rows of a column as it reads it; the block's columns' lanes are added up in `scratch`, each column read
// whole before the next, and the next lies just after it in memory, so a block's columns are read as one
// run. Blocks of four and two rows add byte pairs into 16 bits (pmaddubsw) and word pairs into 32 bits
// (pmaddwd) where the processor has them; the baseline's SSE2 has not, and masks its sums of eight bytes
// instead. Whatever a vector's width leaves over at the end is added one byte at a time.
#pragma once

#include <algorithm>
#include <cstdint>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {

#if defined(__AVX512BW__)
using Vec = __m512i;
constexpr int VecBytes = 64;
Vec Load(const void* p) {
    return _mm512_loadu_si512(p);
}
void Store(void* p, Vec v) {
    _mm512_storeu_si512(p, v);
}
Vec SumsOfEight(Vec v) {
    return _mm512_sad_epu8(v, _mm512_setzero_si512());
}
Vec Add64(Vec a, Vec b) {
    return _mm512_add_epi64(a, b);
}
Vec Add16(Vec a, Vec b) {
    return _mm512_add_epi16(a, b);
}
Vec BytePairs(Vec v) {
    return _mm512_maddubs_epi16(v, _mm512_set1_epi8(1));
}
Vec WordPairs(Vec v) {
    return _mm512_madd_epi16(v, _mm512_set1_epi16(1));
}
#elif defined(__AVX2__)
using Vec = __m256i;
constexpr int VecBytes = 32;
Vec Load(const void* p) {
    return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}
void Store(void* p, Vec v) {
    _mm256_storeu_si256(static_cast<__m256i*>(p), v);
}
Vec SumsOfEight(Vec v) {
    return _mm256_sad_epu8(v, _mm256_setzero_si256());
}
Vec Add64(Vec a, Vec b) {
    return _mm256_add_epi64(a, b);
}
Vec Add16(Vec a, Vec b) {
    return _mm256_add_epi16(a, b);
}
Vec BytePairs(Vec v) {
    return _mm256_maddubs_epi16(v, _mm256_set1_epi8(1));
}
Vec WordPairs(Vec v) {
    return _mm256_madd_epi16(v, _mm256_set1_epi16(1));
}
#elif defined(__SSE2__)
using Vec = __m128i;
constexpr int VecBytes = 16;
Vec Load(const void* p) {
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
}
void Store(void* p, Vec v) {
    _mm_storeu_si128(static_cast<__m128i*>(p), v);
}
Vec SumsOfEight(Vec v) {
    return _mm_sad_epu8(v, _mm_setzero_si128());
}
Vec Add64(Vec a, Vec b) {
    return _mm_add_epi64(a, b);
}
#endif

#if defined(__SSE2__)
// Asks for the cache line `ahead` bytes past `p`, which may lie past the planes: a prefetch never faults,
// and the address is only counted, never dereferenced.
void Prefetch(const std::uint8_t* p, int ahead) {
    _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(p) + ahead), _MM_HINT_T0);
}
#endif

// Blocks k = from..count-1, a byte at a time.
template <int Block>
void ScalarSums(const std::uint8_t* const* columns, int start, int from, int count, std::uint32_t* sums) {
    for (int k = from; k < count; ++k) {
        const int row = start + k * Block;
        std::uint32_t sum = 0;
        for (int j = 0; j < Block; ++j)
            for (int r = 0; r < Block; ++r)
                sum += columns[j][row + r];
        sums[k] = sum;
    }
}

template <int Block>
void Sums(const std::uint8_t* const* columns, int start, int count, std::uint32_t* sums,
          std::uint64_t* scratch) {
    int done = 0;
#if defined(__SSE2__)
    if constexpr (Block >= 8) {
        // Lane i of `scratch`: rows start + 8i .. start + 8i + 7 of every column, added up.
        constexpr int Lanes = VecBytes / 8;
        // The processor's own prefetch falls behind, this loop read alone: asked for two columns of a
        // big world ahead, the next columns' bytes arrive in time (a drawing at 1/8 in three quarters of the
        // time).
        constexpr int Ahead = 8192;
        const int vectors = count * Block / VecBytes;
        for (int j = 0; j < Block; ++j) {
            const std::uint8_t* column = columns[j] + start;
            for (int i = 0; i < vectors; ++i) {
                Prefetch(column + i * VecBytes, Ahead);
                const Vec lanes = SumsOfEight(Load(column + i * VecBytes));
                Store(scratch + i * Lanes, j == 0 ? lanes : Add64(Load(scratch + i * Lanes), lanes));
            }
        }
        int lanes = vectors * Lanes;
        // What a wide vector leaves, sixteen bytes at a time.
        if constexpr (VecBytes > 16) {
            const int narrow = count * Block / 16;
            for (int j = 0; j < Block; ++j) {
                const std::uint8_t* column = columns[j] + start;
                for (int i = lanes / 2; i < narrow; ++i) {
                    const __m128i part =
                        _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(column + i * 16)),
                                     _mm_setzero_si128());
                    auto* to = reinterpret_cast<__m128i*>(scratch + i * 2);
                    _mm_storeu_si128(to, j == 0 ? part : _mm_add_epi64(_mm_loadu_si128(to), part));
                }
            }
            lanes = std::max(lanes, narrow * 2);
        }
        done = lanes * 8 / Block;
        for (int k = 0; k < done; ++k) {
            std::uint64_t sum = 0;
            for (int l = 0; l < Block / 8; ++l)
                sum += scratch[k * (Block / 8) + l];
            sums[k] = static_cast<std::uint32_t>(sum);
        }
    }
#if defined(__AVX2__)
    else {
        // A vector's bytes give VecBytes / Block blocks' sums, the block's columns read side by side.
        constexpr int PerVector = VecBytes / Block;
        for (; done + PerVector <= count; done += PerVector) {
            const int row = start + done * Block;
            Vec pairs = BytePairs(Load(columns[0] + row));
            for (int j = 1; j < Block; ++j)
                pairs = Add16(pairs, BytePairs(Load(columns[j] + row)));
            if constexpr (Block == 4) {
                Store(sums + done, WordPairs(pairs));
            } else {
                alignas(64) std::uint16_t words[VecBytes / 2];
                Store(words, pairs);
                for (int k = 0; k < PerVector; ++k)
                    sums[done + k] = words[k];
            }
        }
        // What a wide vector leaves, sixteen bytes at a time.
        const __m128i bytePairs = _mm_set1_epi8(1), wordPairs = _mm_set1_epi16(1);
        for (; done + 16 / Block <= count; done += 16 / Block) {
            const int row = start + done * Block;
            __m128i pairs = _mm_setzero_si128();
            for (int j = 0; j < Block; ++j)
                pairs = _mm_add_epi16(
                    pairs,
                    _mm_maddubs_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(columns[j] + row)),
                                      bytePairs));
            if constexpr (Block == 4) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + done), _mm_madd_epi16(pairs, wordPairs));
            } else {
                alignas(16) std::uint16_t words[8];
                _mm_store_si128(reinterpret_cast<__m128i*>(words), pairs);
                for (int k = 0; k < 8; ++k)
                    sums[done + k] = words[k];
            }
        }
    }
#else
    else if constexpr (Block == 4) {
        // Bytes 0..3 and 8..11 of sixteen in one sum of eight, 4..7 and 12..15 in another.
        const __m128i even = _mm_set_epi32(0, -1, 0, -1), zero = _mm_setzero_si128();
        for (; done + 4 <= count; done += 4) {
            const int row = start + done * Block;
            __m128i a = zero, b = zero;
            for (int j = 0; j < Block; ++j) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(columns[j] + row));
                a = _mm_add_epi64(a, _mm_sad_epu8(_mm_and_si128(v, even), zero));
                b = _mm_add_epi64(b, _mm_sad_epu8(_mm_andnot_si128(even, v), zero));
            }
            alignas(16) std::uint64_t lanes[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(lanes), a);
            _mm_store_si128(reinterpret_cast<__m128i*>(lanes + 2), b);
            sums[done] = static_cast<std::uint32_t>(lanes[0]);
            sums[done + 1] = static_cast<std::uint32_t>(lanes[2]);
            sums[done + 2] = static_cast<std::uint32_t>(lanes[1]);
            sums[done + 3] = static_cast<std::uint32_t>(lanes[3]);
        }
    } else {
        // The two columns' bytes widened and added, then each pair of rows.
        const __m128i ones = _mm_set1_epi16(1), zero = _mm_setzero_si128();
        for (; done + 8 <= count; done += 8) {
            const int row = start + done * Block;
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(columns[0] + row));
            const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(columns[1] + row));
            const __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(v, zero), _mm_unpacklo_epi8(w, zero));
            const __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(v, zero), _mm_unpackhi_epi8(w, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + done), _mm_madd_epi16(lo, ones));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + done + 4), _mm_madd_epi16(hi, ones));
        }
    }
#endif
#endif
    ScalarSums<Block>(columns, start, done, count, sums);
}

void BlockSumsOf(int block, const std::uint8_t* const* columns, int start, int count, std::uint32_t* sums,
                 std::uint64_t* scratch) {
    switch (block) {
    case 2:
        return Sums<2>(columns, start, count, sums, scratch);
    case 4:
        return Sums<4>(columns, start, count, sums, scratch);
    case 8:
        return Sums<8>(columns, start, count, sums, scratch);
    case 16:
        return Sums<16>(columns, start, count, sums, scratch);
    case 32:
        return Sums<32>(columns, start, count, sums, scratch);
    default:
        return Sums<64>(columns, start, count, sums, scratch);
    }
}

} // namespace
