// SPDX-License-Identifier: MIT
// The rule language's arithmetic on one value: signed 32-bit, wrapping, with no undefined behaviour
// (sums and products are taken in unsigned), division and remainder truncating, by 0 giving 0, and
// INT_MIN / -1 giving INT_MIN. The column sweep applies the same functions lane by lane.
#pragma once

#include "CustomRule.h"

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

// One operation on one value; a, b and c as the instruction's operands (unused ones ignored).
inline std::int32_t EvaluateOp(ColumnOp op, std::int32_t a, std::int32_t b, std::int32_t c) {
    namespace r = rule_arithmetic;
    switch (op) {
    case ColumnOp::Neg:
        return r::Neg(a);
    case ColumnOp::Not:
        return a == 0;
    case ColumnOp::Abs:
        return r::Abs(a);
    case ColumnOp::Add:
        return r::Add(a, b);
    case ColumnOp::Sub:
        return r::Sub(a, b);
    case ColumnOp::Mul:
        return r::Mul(a, b);
    case ColumnOp::Div:
        return r::Div(a, b);
    case ColumnOp::Mod:
        return r::Mod(a, b);
    case ColumnOp::Eq:
        return a == b;
    case ColumnOp::Ne:
        return a != b;
    case ColumnOp::Lt:
        return a < b;
    case ColumnOp::Le:
        return a <= b;
    case ColumnOp::Gt:
        return a > b;
    case ColumnOp::Ge:
        return a >= b;
    case ColumnOp::And:
        return a != 0 && b != 0;
    case ColumnOp::Or:
        return a != 0 || b != 0;
    case ColumnOp::Min:
        return a < b ? a : b;
    case ColumnOp::Max:
        return a > b ? a : b;
    case ColumnOp::Select:
        return a != 0 ? b : c;
    default:
        return 0; // reads have no value here
    }
}
