// SPDX-License-Identifier: MIT
// The byte world: its planes, taken from and given back to a TWorld, and its step on the vector path
// SweepPath.h chose. The step itself is ByteWorldSweep.h's, built once per path.
#include "ByteWorld.h"

#include "ByteWorldPaths.h"
#include "Division.h"
#include "Generation.h"
#include "SweepPath.h"

#include <cstring>

namespace {

constexpr int Stride = ByteWorld::Stride;
using Planes = ByteWorld::Planes;

ByteFactor ByteFactorOf(std::int32_t divisor) {
    const Division d = MakeDivision(divisor);
    if (d.identity != 0)
        return {static_cast<std::int16_t>(1 << 15), 3};
    return {static_cast<std::int16_t>(d.m), 4 + d.shift};
}

// The copies of rows 0 and 199 that keep the sums from wrapping.
void CopyEdges(Planes& planes) {
    for (auto& plane : planes)
        for (int x = 0; x < GridSize; ++x) {
            std::uint8_t* column = &plane[x * Stride];
            column[0] = column[GridSize];
            column[GridSize + 1] = column[1];
        }
}

bool NextIs(const TWorld& w, bool zero) {
    for (int c = 0; c < 3; ++c) {
        const Plane& next = c == 0 ? w.NextRed : c == 1 ? w.NextGreen : w.NextBlue;
        const Plane& current = c == 0 ? w.CurrentRed : c == 1 ? w.CurrentGreen : w.CurrentBlue;
        for (int i = 0; i < CellCount; ++i)
            if (next[i] != (zero ? 0 : current[i]))
                return false;
    }
    return true;
}

const Plane& CurrentPlane(const TWorld& w, int c) {
    return c == 0 ? w.CurrentRed : c == 1 ? w.CurrentGreen : w.CurrentBlue;
}

} // namespace

std::uint64_t FinishByteHash(const std::uint32_t (&values)[ByteHashValues]) {
    std::uint64_t x = 0x243F6A8885A308D3ull;
    for (int i = 0; i < ByteHashValues; i += 2) {
        x = (x ^ (values[i] | std::uint64_t{values[i + 1]} << 32)) * 0x9E3779B97F4A7C15ull;
        x ^= x >> 29;
    }
    return x;
}

bool ByteWorld::Holds(const TWorld& w, bool& nextCleared) {
    for (int c = 0; c < 3; ++c)
        for (const std::int32_t v : CurrentPlane(w, c))
            if (v < 0 || v > 255)
                return false;
    nextCleared = NextIs(w, true);
    return nextCleared || NextIs(w, false);
}

void ByteWorld::UseRules(const TWorld& rules) {
    rule_ = rules.Rule.Number();
    divisors_[0] = rules.DivisorRed;
    divisors_[1] = rules.DivisorGreen;
    divisors_[2] = rules.DivisorBlue;
}

void ByteWorld::Take(const TWorld& w) {
    fromZero_ = NextIs(w, true);
    current_ = &planes_[0];
    before_ = nullptr;
    UseRules(w);
    for (int c = 0; c < 3; ++c) {
        const Plane& plane = CurrentPlane(w, c);
        for (int x = 0; x < GridSize; ++x) {
            std::uint8_t* column = &planes_[0][c][x * Stride];
            for (int y = 0; y < GridSize; ++y)
                column[y + 1] = static_cast<std::uint8_t>(plane[PlaneIndex(x, y)]);
        }
    }
    CopyEdges(planes_[0]);
}

void ByteWorld::Restart(const ByteWorld& start, const TWorld& rules) {
    current_ = start.current_;
    before_ = nullptr;
    fromZero_ = start.fromZero_;
    UseRules(rules);
}

std::uint64_t ByteWorld::Step() {
    const ByteFactor factor[3] = {ByteFactorOf(divisors_[0]), ByteFactorOf(divisors_[1]),
                                  ByteFactorOf(divisors_[2])};
    std::uint32_t values[ByteHashValues];
    const Planes& from = *current_;
    Planes& to = current_ == &planes_[0] ? planes_[1] : planes_[0];
    [[maybe_unused]] const SweepPath path = ActiveSweepPath();
#if defined(CHROMATA_VECTOR_PATHS)
    if (path == SweepPath::Avx512)
        Avx512ByteSweep(from, to, rule_, fromZero_, factor, values);
    else if (path == SweepPath::Avx2)
        Avx2ByteSweep(from, to, rule_, fromZero_, factor, values);
    else
#endif
        BaselineByteSweep(from, to, rule_, fromZero_, factor, values);
    before_ = current_;
    current_ = &to;
    fromZero_ = false;
    return FinishByteHash(values);
}

void ByteWorld::Give(TWorld& w) const {
    Plane* current[3] = {&w.CurrentRed, &w.CurrentGreen, &w.CurrentBlue};
    Plane* next[3] = {&w.NextRed, &w.NextGreen, &w.NextBlue};
    for (int c = 0; c < 3; ++c) {
        for (int x = 0; x < GridSize; ++x) {
            const std::uint8_t* column = &(*current_)[c][x * Stride + 1];
            std::int32_t* to = &(*current[c])[PlaneIndex(x, 0)];
            for (int y = 0; y < GridSize; ++y)
                to[y] = column[y];
        }
        *next[c] = *current[c];
    }
}

WorldMeasure ByteWorld::Measure() const {
    WorldMeasure m;
    std::int64_t* sums[3] = {&m.SumRed, &m.SumGreen, &m.SumBlue};
    std::uint8_t changed[GridSize];
    for (int x = 0; x < GridSize; ++x) {
        std::memset(changed, 0, sizeof changed);
        for (int c = 0; c < 3; ++c) {
            const std::uint8_t* now = &(*current_)[c][x * Stride + 1];
            std::int32_t sum = 0;
            for (int y = 0; y < GridSize; ++y)
                sum += now[y];
            *sums[c] += sum;
            if (before_ != nullptr) {
                const std::uint8_t* before = &(*before_)[c][x * Stride + 1];
                for (int y = 0; y < GridSize; ++y)
                    changed[y] |= now[y] ^ before[y];
            }
        }
        for (int y = 0; y < GridSize; ++y)
            m.ChangedCells += changed[y] != 0;
    }
    return m;
}
