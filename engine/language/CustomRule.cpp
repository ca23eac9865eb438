// SPDX-License-Identifier: MIT
// A compiled rule, and the shape of its program that the compiler and the sweep both read.
#include "CustomRule.h"

#include <algorithm>
#include <array>
#include <utility>

CustomRule::CustomRule(std::string text, std::string name, std::unique_ptr<const CustomRuleProgram> program)
    : text_(std::move(text)), name_(std::move(name)), program_(std::move(program)) {}

CustomRule::~CustomRule() = default;

bool IsNeighbour(const Operand& o) {
    return o.kind == OperandKind::Sum || o.kind == OperandKind::Left || o.kind == OperandKind::Right;
}

std::optional<JointForm> JointFormOf(const CustomRuleProgram& p) {
    JointForm f;
    std::array<const ColumnInstruction*, 3> ins{};
    for (std::size_t c = 0; c < 3; ++c) {
        // One channel without a last instruction is enough to rule out a joint pass.
        if (p.Final[c] < 0)
            return std::nullopt;
        ins[c] = &p.ColumnProgram[static_cast<std::size_t>(p.Final[c])];
    }
    f.op = ins[0]->op;
    for (std::size_t c = 0; c < 3; ++c) {
        const ColumnInstruction& in = *ins[c];
        if (in.op != f.op || !IsNeighbour(in.b))
            return std::nullopt;
        // Distance from the instruction's own channel: green (1) reading red (0) gives (0 + 3 - 1)
        // % 3 = 2, as does blue reading green.
        const auto from = [&](const Operand& o) { return (o.index + 3 - static_cast<int>(c)) % 3; };
        // ProductQuotient has b as its one neighbour, so b fills all three places and the kind
        // check below holds for it.
        std::array<const Operand*, 3> leaves{&in.b, &in.b, &in.b};
        int d1 = from(in.b), d2 = d1;
        if (in.op == ColumnOp::SumQuotient) {
            leaves[0] = &in.a;
            d1 = std::min(from(in.a), from(in.b));
            d2 = std::max(from(in.a), from(in.b));
        } else if (in.op == ColumnOp::Guard) {
            leaves = {&in.a, &in.b, &in.c};
            // Own channel first, then distances 1 and 2 in either order, the pairs that add up to
            // 3.
            if (from(in.a) != 0 || from(in.b) + from(in.c) != 3 || from(in.b) == 0 || from(in.c) == 0)
                return std::nullopt;
            d1 = d2 = 0; // its own against the other two, in either order
            // a > m is the negation of a <= m, and a >= m that of a < m, so swapping the two
            // results leaves only < and <= to run.
            f.swapped[c] = in.compare == ColumnOp::Gt || in.compare == ColumnOp::Ge;
            const bool strict = in.compare == ColumnOp::Lt || in.compare == ColumnOp::Ge;
            const bool max = in.bound == ColumnOp::Max;
            if (c > 0 && (strict != f.strict || max != f.max))
                return std::nullopt;
            f.strict = strict, f.max = max;
        } else if (in.op != ColumnOp::ProductQuotient) {
            return std::nullopt;
        }
        if (c > 0 && (d1 != f.d1 || d2 != f.d2))
            return std::nullopt;
        f.d1 = d1, f.d2 = d2;
        // b is a neighbour, so matching kinds make every leaf one.
        const OperandKind kind = leaves[0]->kind;
        for (const Operand* o : leaves)
            if (o->kind != kind)
                return std::nullopt;
        const bool sums = kind == OperandKind::Sum;
        if (c > 0 && sums != f.sums)
            return std::nullopt;
        f.sums = sums;
        f.left[c] = kind == OperandKind::Left;
    }
    // Kinds already match, so equal distances mean an operand added to itself, such as sum_red +
    // sum_red, which has no joint form.
    if (f.op == ColumnOp::SumQuotient && f.d1 == f.d2)
        return std::nullopt;
    return f;
}

bool RunsJointly(const CustomRuleProgram& p) {
    return JointFormOf(p).has_value();
}
