// SPDX-License-Identifier: MIT
// The measure rides on the commit's copy: the planes are read once, 16 cells at a time in vector
// lanes, with every sum and hash chain kept in registers.
#include "Measure.h"

#include "SweepPath.h"

#include <cstring>

namespace {

// Eight 32-bit lanes (GCC's vector extension): one AVX2 register, or two SSE2 ones in the baseline code.
using Vector = std::uint32_t __attribute__((vector_size(32)));
constexpr int VectorLanes = 8;
constexpr int Chains = 2; // lanes 0..7 and 8..15
constexpr int Lanes = VectorLanes * Chains;
static_assert(Lanes == HashLanes);

static_assert(CellCount % Lanes == 0);

// By reference: a vector passed by value would change the baseline code's calling convention.
[[gnu::always_inline]] inline void Load(Vector& v, const std::int32_t* p) {
    std::memcpy(&v, p, sizeof v);
}

[[gnu::always_inline]] inline void Store(std::int32_t* p, const Vector& v) {
    std::memcpy(p, &v, sizeof v);
}

std::int64_t SumLanes(const Vector (&chains)[Chains]) {
    std::int64_t sum = 0;
    for (const Vector& c : chains)
        for (int l = 0; l < VectorLanes; ++l)
            sum += c[l];
    return sum;
}

// Reads the next planes and commits them when Commit, else reads the current planes (w may be const);
// sums and counts when Sums, hashes when Hash (its lanes as EightLaneHash keeps them). Per lane a sum
// stays below 2^32: 2,500 cells of 255. Eight cells at a time go to the sums' vectors 0 and 1 in turn.
template <bool Commit, bool Sums, bool Hash, class AnyWorld>
[[gnu::always_inline]] inline WorldMeasure Measure(AnyWorld& w) {
    const std::int32_t* red = Commit ? w.NextRed.data() : w.CurrentRed.data();
    const std::int32_t* green = Commit ? w.NextGreen.data() : w.CurrentGreen.data();
    const std::int32_t* blue = Commit ? w.NextBlue.data() : w.CurrentBlue.data();
    EightLaneHash<Vector> hash;
    Vector sumRed[Chains] = {}, sumGreen[Chains] = {}, sumBlue[Chains] = {}, unchanged[Chains] = {};
    const auto group = [&](int at, int k) [[gnu::always_inline]] {
        Vector r, g, b;
        Load(r, red + at);
        Load(g, green + at);
        Load(b, blue + at);
        if constexpr (Commit && Sums) {
            Vector cr, cg, cb;
            Load(cr, &w.CurrentRed[at]);
            Load(cg, &w.CurrentGreen[at]);
            Load(cb, &w.CurrentBlue[at]);
            const Vector differs = (r ^ cr) | (g ^ cg) | (b ^ cb);
            unchanged[k] -= reinterpret_cast<Vector>(differs == 0); // a true lane is all ones: -1
        }
        if constexpr (Commit) {
            Store(&w.CurrentRed[at], r);
            Store(&w.CurrentGreen[at], g);
            Store(&w.CurrentBlue[at], b);
        }
        if constexpr (Sums) {
            sumRed[k] += r;
            sumGreen[k] += g;
            sumBlue[k] += b;
        }
        if constexpr (Hash)
            hash.Add(r | g << 8 | b << 16);
    };
    constexpr int Groups = GridSize / VectorLanes;
    static_assert(Groups % 2 == 1 && Chains == 2);
    for (int x = 0; x < GridSize; x += 2) {
        const int even = x * GridSize, odd = even + GridSize;
        for (int i = 0; i + 1 < Groups; i += 2) {
            group(even + i * VectorLanes, 0);
            group(even + (i + 1) * VectorLanes, 1);
        }
        group(even + (Groups - 1) * VectorLanes, 0);
        if constexpr (Hash)
            hash.template EndColumn<false>();
        group(odd, 1);
        for (int i = 1; i < Groups; i += 2) {
            group(odd + i * VectorLanes, 0);
            group(odd + (i + 1) * VectorLanes, 1);
        }
        if constexpr (Hash)
            hash.template EndColumn<true>();
    }
    WorldMeasure m;
    if constexpr (Sums) {
        m.SumRed = SumLanes(sumRed);
        m.SumGreen = SumLanes(sumGreen);
        m.SumBlue = SumLanes(sumBlue);
        if constexpr (Commit)
            m.ChangedCells = static_cast<std::int32_t>(CellCount - SumLanes(unchanged));
    }
    if constexpr (Hash) {
        std::uint32_t lanes[HashLanes];
        hash.Lanes(lanes);
        m.Hash = FinishHash(lanes);
    }
    return m;
}

[[gnu::always_inline]] inline WorldMeasure CommitMeasure(TWorld& w, MeasureParts parts) {
    switch (parts) {
    case MeasureParts::Statistics:
        return Measure<true, true, false>(w);
    case MeasureParts::Hash:
        return Measure<true, false, true>(w);
    case MeasureParts::All:
        break;
    }
    return Measure<true, true, true>(w);
}

// The baseline's code, and AVX2's where the sweep runs AVX2 or AVX-512 (SweepPath.h): eight lanes are
// all the measure uses. Chosen by a branch, not by the loader: a resolver the loader runs would run
// before ThreadSanitizer's runtime is up.
WorldMeasure BaselineReadPass(const TWorld& w) {
    return Measure<false, true, true>(w);
}

WorldMeasure BaselineCommitPass(TWorld& w, MeasureParts parts) {
    return CommitMeasure(w, parts);
}

#if defined(__x86_64__) && !defined(CHROMATA_NO_DISPATCH)
__attribute__((target("avx2"))) WorldMeasure Avx2ReadPass(const TWorld& w) {
    return Measure<false, true, true>(w);
}

__attribute__((target("avx2"))) WorldMeasure Avx2CommitPass(TWorld& w, MeasureParts parts) {
    return CommitMeasure(w, parts);
}
#endif

WorldMeasure ReadPass(const TWorld& w) {
#if defined(__x86_64__) && !defined(CHROMATA_NO_DISPATCH)
    if (ActiveSweepPath() != SweepPath::Baseline)
        return Avx2ReadPass(w);
#endif
    return BaselineReadPass(w);
}

WorldMeasure CommitPass(TWorld& w, MeasureParts parts) {
#if defined(__x86_64__) && !defined(CHROMATA_NO_DISPATCH)
    if (ActiveSweepPath() != SweepPath::Baseline)
        return Avx2CommitPass(w, parts);
#endif
    return BaselineCommitPass(w, parts);
}

} // namespace

std::uint64_t FinishHash(const std::uint32_t (&lanes)[HashLanes]) {
    std::uint64_t x = 0x243F6A8885A308D3ull;
    for (const std::uint32_t lane : lanes) {
        x = (x ^ lane) * 0x9E3779B97F4A7C15ull;
        x ^= x >> 29;
    }
    return x;
}

std::uint64_t WorldHash(const TWorld& w) {
    return ReadPass(w).Hash;
}

WorldMeasure MeasureWorld(const TWorld& w) {
    return ReadPass(w);
}

WorldMeasure MeasureAndCommit(TWorld& w, MeasureParts parts) {
    return CommitPass(w, parts);
}
