// SPDX-License-Identifier: MIT
// The custom rule's instructions, listed once: the enum ColumnOp, the one-value arithmetic of
// RuleArithmetic.h and the column sweep's kernels (CustomRuleSweep.h) are all made from this list.
#pragma once

#include <cstdint>

// X(NAME, SHAPE, VALUE) for each instruction, in wrapping 32-bit arithmetic (see RuleLanguage.h).
// SHAPE is how the column sweep runs it: Read (into the destination slot; no value of its own), Unary
// or Binary (VALUE of a, or of a and b, lane by lane), Divide (Binary, but by one value for the whole
// block where it can), Choice (VALUE of a, b and c), Fused (the compiler's combinations, with no value
// of one cell alone). VALUE is the value of one cell from its operands a, b and c, with
// rule_arithmetic (RuleArithmetic.h) as `r`; it is 0 where the instruction has none.
//
// Guard, column program only: a `compare` bound(b, c) ? then : otherwise, `compare` one of Lt, Le, Gt,
// Ge, `bound` Min or Max, `then` and `otherwise` scalars (a select of a comparison with min or max).
// SumQuotient and ProductQuotient, a channel's last instruction only, on neighbour operands
// (OperandKind::Sum, Left, Right): (a + b) / c and (a * b) / c, c a scalar, a of the product a scalar;
// so is a Guard whose a, b and c are all neighbour operands. The sweep computes those from V and never
// stores them.
#define CHROMATA_COLUMN_OPS(X)                                                                               \
    X(Sum, Read, 0)     /* the eight neighbours' sum of `channel` */                                         \
    X(Left, Read, 0)    /* the probe's left block of `channel` */                                            \
    X(Right, Read, 0)   /* the probe's right block of `channel` */                                           \
    X(Offset, Read, 0)  /* `channel` of the cell dx columns right and dy rows down, wrapped */               \
    X(Divisor, Read, 0) /* scalar only: the divisor of `channel` */                                          \
    X(Neg, Unary, r::Neg(a))                                                                                 \
    X(Not, Unary, a == 0)                                                                                    \
    X(Abs, Unary, r::Abs(a))                                                                                 \
    X(Add, Binary, r::Add(a, b))                                                                             \
    X(Sub, Binary, r::Sub(a, b))                                                                             \
    X(Mul, Binary, r::Mul(a, b))                                                                             \
    X(Div, Divide, r::Div(a, b))                                                                             \
    X(Mod, Divide, r::Mod(a, b))                                                                             \
    X(Eq, Binary, a == b)                                                                                    \
    X(Ne, Binary, a != b)                                                                                    \
    X(Lt, Binary, a < b)                                                                                     \
    X(Le, Binary, a <= b)                                                                                    \
    X(Gt, Binary, a > b)                                                                                     \
    X(Ge, Binary, a >= b)                                                                                    \
    X(And, Binary, (a != 0) & (b != 0))                                                                      \
    X(Or, Binary, (a != 0) | (b != 0))                                                                       \
    X(Min, Binary, a < b ? a : b)                                                                            \
    X(Max, Binary, a > b ? a : b)                                                                            \
    X(Select, Choice, a != 0 ? b : c)                                                                        \
    X(Guard, Fused, 0)                                                                                       \
    X(SumQuotient, Fused, 0)                                                                                 \
    X(ProductQuotient, Fused, 0)

// What an instruction computes, lane by lane.
enum class ColumnOp : std::uint8_t {
#define CHROMATA_ENUM_OP(NAME, SHAPE, VALUE) NAME,
    CHROMATA_COLUMN_OPS(CHROMATA_ENUM_OP)
#undef CHROMATA_ENUM_OP
};
