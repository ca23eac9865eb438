// SPDX-License-Identifier: MIT
// The built-in rules' arithmetic, written once: the amounts each rule adds to a cell's red, green and
// blue from its neighbourhood sums. The generation sweep (GenerationSweep.h, 32-bit lanes) and the byte
// world's (ByteWorldSweep.h, 16-bit lanes) both instantiate it, each with its own lanes, division and
// comparison, in each vector path's file. Like their kernels it is in an anonymous namespace, so every
// path's file has a copy of its own, built with that path's flags.
#pragma once

#include "BuiltInRules.h"

#include <utility>

// The arithmetic is inlined into the sweeps and never called across an ABI boundary.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

// Returns `f.template operator()<R>()` with R = `number`, a built-in rule's number as a template
// argument, so that a sweep is built once for each rule. The caller passes built-in rules only: any
// other number takes the last rule, which keeps the choice one switch.
template <int R = 0, class F> inline decltype(auto) WithBuiltInRule(int number, F&& f) {
    if constexpr (R + 1 == BuiltInRuleCount)
        return f.template operator()<R>();
    else if (number == R)
        return f.template operator()<R>();
    else
        return WithBuiltInRule<R + 1>(number, f);
}

// The amounts of built-in rule R, lane by lane, channel by channel (red, green, blue), from the sums
// the rule reads (BuiltInRules[R].Sums): `sum`, each channel's eight neighbours, or `left` and `right`,
// its five-cell blocks; the others are not read. `ops` computes in the sweep's own lanes:
//   ops.template Quotient<Times>(c, s): floor(Times * s / the divisor of channel c), for s >= 0;
//   ops.AnyLess(a, b, c, k): k in the lanes where a < b or a < c, else 0.
template <int R, class Ops, typename V>
[[gnu::always_inline]] inline void BuiltInRuleAmounts(const Ops& ops, const V (&sum)[3], const V (&left)[3],
                                                      const V (&right)[3], V (&amount)[3]) {
    static_assert(R >= 0 && R < BuiltInRuleCount);
    static_assert(BuiltInRuleCount == 4, "each built-in rule's amounts are written below");
    static_assert((R == 3) == (BuiltInRules[R].Sums == RuleSums::LeftRight), "the sums read below");
    constexpr int times = BuiltInRules[R].Times;
    if constexpr (R == 0) {
        amount[0] = ops.template Quotient<times>(0, sum[1] + sum[2]);
        amount[1] = ops.template Quotient<times>(1, sum[0] + sum[2]);
        amount[2] = ops.template Quotient<times>(2, sum[0] + sum[1]);
    } else if constexpr (R == 1) {
        amount[0] = ops.template Quotient<times>(0, sum[1]);
        amount[1] = ops.template Quotient<times>(1, sum[2]);
        amount[2] = ops.template Quotient<times>(2, sum[0]);
    } else if constexpr (R == 2) {
        amount[0] = ops.AnyLess(sum[0], sum[1], sum[2], 7);
        amount[1] = ops.AnyLess(sum[1], sum[2], sum[0], 13);
        amount[2] = ops.AnyLess(sum[2], sum[1], sum[0], 23);
    } else {
        amount[0] = ops.AnyLess(right[0], right[1], right[2], 3);
        amount[1] = ops.AnyLess(left[1], left[2], left[0], 7);
        amount[2] = ops.AnyLess(left[2], left[1], left[0], 11);
    }
}

} // namespace
