// SPDX-License-Identifier: MIT
// The custom rule's sweep: what it needs for one generation, worked out once (the scalars, the
// divisions by one value, whether the three channels run jointly), and the vector path that runs it.
// The paths' own files hold the sweep itself (CustomRuleSweep.h).
#include "CustomStep.h"

#include "CustomRulePaths.h"
#include "RuleArithmetic.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace {

using namespace custom_sweep;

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
    g.sign = d < 0 ? -1 : 0;
    return g;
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

// The six planes as one array from the current red one, as the joint pass reads them once the sweep
// has seen that they follow one another. The address goes through an integer, so no compiler takes
// the pointer for one that reaches only the red plane.
I* SixPlanes(TWorld& w) {
    return reinterpret_cast<I*>(reinterpret_cast<std::uintptr_t>(w.CurrentRed.data()));
}

// Scratch values a sweep of the program needs: its slots, V and H, and the columns' numbers.
std::size_t ScratchFor(const CustomRuleProgram& p) {
    return static_cast<std::size_t>(p.SlotCount + 1) * L + 6 * VLength;
}

// Scratch of `wanted` values on a cache line.
I* AlignedScratch(std::size_t wanted) {
    if (Scratch.size() < wanted + 16)
        Scratch.resize(wanted + 16);
    return Scratch.data() + (16 - (reinterpret_cast<std::uintptr_t>(Scratch.data()) / sizeof(I)) % 16) % 16;
}

// A plan and the arrays it points into: what is the same for every sweep of the program over any
// world with these divisors.
struct PlanOfRule {
    Plan plan;
    std::vector<I> scalars;
    std::vector<Magic> magic;
    std::vector<char> deferred;
    std::optional<JointForm> jointForm;

    PlanOfRule(const CustomRuleProgram& p, const I (&divisors)[3]) : scalars(p.Scalars) {
        plan.instructions = p.ColumnProgram.data();
        plan.count = p.ColumnProgram.size();
        for (std::size_t c = 0; c < 3; ++c) {
            plan.final[c] = p.Final[c];
            plan.sets[c] = p.Sets[c];
            plan.value[c] = p.Value[c];
            plan.needsVerticalSums[c] = p.NeedsVerticalSums[c];
        }
        for (const ColumnInstruction& in : p.ScalarProgram)
            scalars[in.dest] =
                in.op == ColumnOp::Divisor
                    ? divisors[in.channel]
                    : EvaluateOp(in.op, scalars[in.a.index], scalars[in.b.index], scalars[in.c.index]);
        plan.scalars = scalars.data();
        magic.resize(p.ColumnProgram.size());
        for (std::size_t k = 0; k < p.ColumnProgram.size(); ++k) {
            const ColumnInstruction& in = p.ColumnProgram[k];
            if ((in.op == ColumnOp::Div || in.op == ColumnOp::Mod) && in.b.kind == OperandKind::Scalar)
                magic[k] = MagicOf(scalars[in.b.index]);
            if (in.op == ColumnOp::SumQuotient || in.op == ColumnOp::ProductQuotient)
                magic[k] = MagicOf(scalars[in.c.index]);
        }
        plan.magic = magic.data();
        plan.readsColumn = ReadsColumn(p);
        deferred.assign(p.ColumnProgram.size(), 0); // channels' last instructions, run at the end
        for (const int last : p.Final)
            if (last >= 0)
                deferred[static_cast<std::size_t>(last)] = 1;
        plan.deferred = deferred.data();
        // A channel whose whole value is a current plane (green = red) reads the block's current values
        // after the channels before it, and its own, have written theirs: in a step those channels write
        // the current plane only once all three are done.
        for (std::size_t c = 0; c < 3; ++c)
            if (p.Value[c].kind == OperandKind::Plane && p.Value[c].index <= c)
                plan.commitLast[p.Value[c].index] = true;
        const std::array<int, 3> reach = ReachOf(p);
        for (std::size_t c = 0; c < 3; ++c)
            plan.reach[c] = reach[c];
    }
    // The three last instructions as one pass, where they run jointly.
    void Joint(const CustomRuleProgram& p) {
        jointForm = JointFormOf(p);
        const JointForm* joint = plan.joint = jointForm ? &*jointForm : nullptr;
        if (joint)
            for (std::size_t c = 0; c < 3; ++c) {
                const auto k = static_cast<std::size_t>(p.Final[c]);
                const ColumnInstruction& in = p.ColumnProgram[k];
                JointChannel& ch = plan.together[c];
                const Magic& g = plan.jointMagic[c] = magic[k];
                ch.add = Lanes8{} + (p.Sets[c] ? 0u : ~0u);
                ch.left = Lanes8{} + (joint->left[c] ? ~0u : 0u);
                I then = scalars[in.then], otherwise = scalars[in.otherwise];
                if (joint->swapped[c])
                    std::swap(then, otherwise);
                ch.differ = Lanes8{} + static_cast<U>(then ^ otherwise);
                ch.other = Lanes8{} + static_cast<U>(otherwise);
                const I factor = in.op == ColumnOp::ProductQuotient ? scalars[in.a.index] : 1;
                plan.factorsSmall = plan.factorsSmall && factor >= 0 && factor <= 16;
                ch.factor = static_cast<U>(factor);
                ch.m = static_cast<U>(g.narrowM);
                ch.shift = g.narrowShift;
                ch.sign = Lanes8{} + static_cast<U>(g.sign);
            }
    }
    // Whether H is kept beside V, once the joint pass is settled: for a channel's last instruction on
    // neighbour operands.
    void KeepH(const CustomRuleProgram& p) {
        for (const int last : p.Final)
            if (last >= 0 && !plan.joint)
                plan.withH = plan.withH || IsNeighbour(p.ColumnProgram[static_cast<std::size_t>(last)].b);
    }
    PlanOfRule(const PlanOfRule&) = delete;
    PlanOfRule& operator=(const PlanOfRule&) = delete;
};

void Sweep(TWorld& w, bool commit) {
    const CustomRuleProgram& p = w.Rule.Compiled()->Program();
    const I divisors[3] = {w.DivisorRed, w.DivisorGreen, w.DivisorBlue};
    PlanOfRule rule(p, divisors);
    Plan& plan = rule.plan;
    plan.scratch = AlignedScratch(ScratchFor(p));
    Plane* current[3] = {&w.CurrentRed, &w.CurrentGreen, &w.CurrentBlue};
    Plane* next[3] = {&w.NextRed, &w.NextGreen, &w.NextBlue};
    for (int c = 0; c < 3; ++c) {
        plan.current[c] = current[c]->data();
        plan.next[c] = next[c]->data();
    }
    // The joint pass reads the six planes as one array from the current red one.
    const bool planesInARow = w.CurrentGreen.data() == w.CurrentRed.data() + CellCount &&
                              w.CurrentBlue.data() == w.CurrentRed.data() + 2 * CellCount &&
                              w.NextRed.data() == w.CurrentRed.data() + 3 * CellCount &&
                              w.NextGreen.data() == w.CurrentRed.data() + 4 * CellCount &&
                              w.NextBlue.data() == w.CurrentRed.data() + 5 * CellCount;
    plan.sixPlanes = SixPlanes(w);
    if (planesInARow)
        rule.Joint(p);
    const JointForm* joint = plan.joint;
    plan.checked = joint ? joint->op != ColumnOp::Guard : false;
    rule.KeepH(p);
    [[maybe_unused]] const SweepPath path = ActiveSweepPath();
#if defined(CHROMATA_VECTOR_PATHS)
    switch (path) {
    case SweepPath::Avx512:
        return Avx512Sweep(plan, commit);
    case SweepPath::Avx2:
        return Avx2Sweep(plan, commit);
    case SweepPath::Baseline:
        break;
    }
#endif
    BaselineSweep(plan, commit);
}

} // namespace

void ComputeCustomNext(TWorld& w) {
    Sweep(w, false);
}

void StepCustom(TWorld& w) {
    Sweep(w, true);
}

void StepCustomBytes(const BytePlanes& planes, const CustomRule& rule, const std::int32_t (&divisors)[3],
                     bool fromZero, int x0, int x1) {
    const bool sized = IsWorldSize({planes.width, planes.height}) && planes.stride >= planes.height + 2;
    if (!sized || x0 < 0 || x1 > planes.width || x0 >= x1)
        return;
    const CustomRuleProgram& p = rule.Program();
    PlanOfRule prepared(p, divisors);
    Plan& plan = prepared.plan;
    const std::size_t wanted = ScratchFor(p);
    plan.scratch = AlignedScratch(wanted + TileValues);
    plan.tile = plan.scratch + wanted;
    prepared.Joint(p);
    prepared.KeepH(p);
    [[maybe_unused]] const SweepPath path = ActiveSweepPath();
#if defined(CHROMATA_VECTOR_PATHS)
    switch (path) {
    case SweepPath::Avx512:
        return Avx512Bytes(plan, planes, fromZero, x0, x1);
    case SweepPath::Avx2:
        return Avx2Bytes(plan, planes, fromZero, x0, x1);
    case SweepPath::Baseline:
        break;
    }
#endif
    BaselineBytes(plan, planes, fromZero, x0, x1);
}
