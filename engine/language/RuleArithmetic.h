// SPDX-License-Identifier: MIT
// The rule language's arithmetic on one value: signed 32-bit, wrapping, with no undefined behaviour
// (sums and products are taken in unsigned), division and remainder truncating, by 0 giving 0, and
// INT_MIN / -1 giving INT_MIN. The column sweep applies the same functions lane by lane.
#pragma once

#include "ColumnOps.h"

#include <cstdint>

namespace rule_arithmetic {

using U = std::uint32_t;
using I = std::int32_t;

[[gnu::always_inline]] inline I Wrap(U v) {
    return static_cast<I>(v);
}
[[gnu::always_inline]] inline I Add(I a, I b) {
    return Wrap(static_cast<U>(a) + static_cast<U>(b));
}
[[gnu::always_inline]] inline I Sub(I a, I b) {
    return Wrap(static_cast<U>(a) - static_cast<U>(b));
}
[[gnu::always_inline]] inline I Mul(I a, I b) {
    return Wrap(static_cast<U>(a) * static_cast<U>(b));
}
[[gnu::always_inline]] inline I Neg(I a) {
    return Wrap(0u - static_cast<U>(a));
}
[[gnu::always_inline]] inline I Abs(I a) {
    return a < 0 ? Neg(a) : a;
}
[[gnu::always_inline]] inline I Div(I a, I b) {
    if (b == 0)
        return 0;
    if (b == -1)
        return Neg(a);
    return a / b;
}
[[gnu::always_inline]] inline I Mod(I a, I b) {
    if (b == 0 || b == -1)
        return 0;
    return a % b;
}

} // namespace rule_arithmetic

// One operation on one value; a, b and c as the instruction's operands (unused ones ignored). Reads
// have no value here: 0.
inline std::int32_t EvaluateOp(ColumnOp op, std::int32_t a, [[maybe_unused]] std::int32_t b,
                               [[maybe_unused]] std::int32_t c) {
    namespace r = rule_arithmetic;
    switch (op) {
#define CHROMATA_EVALUATE_OP(NAME, SHAPE, VALUE)                                                             \
    case ColumnOp::NAME:                                                                                     \
        return VALUE;
        CHROMATA_COLUMN_OPS(CHROMATA_EVALUATE_OP)
#undef CHROMATA_EVALUATE_OP
    }
    return 0;
}
