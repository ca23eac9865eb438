// SPDX-License-Identifier: MIT
// A rule of the user's own as RuleLanguage.h compiles it, the program that the custom sweep
// (CustomStep.h) runs: the rule's expressions become a short list of instructions, each of which runs
// over a block of whole columns at a time, so the cost of reading an instruction is shared by hundreds
// of cells and the loops vectorise. Parts of an expression that depend only on constants and divisors
// are computed once per generation as scalars.
#pragma once

#include "ColumnOps.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Where an operand's values are.
enum class OperandKind : std::uint8_t {
    Slot,   // a block of scratch values
    Scalar, // one value for every cell: a constant or a value computed once per generation
    Plane,  // the current values of channel `index` in the block
    Row,    // y
    Column, // x
    // The neighbour sum, the left block and the right block of channel `index`: operands of a channel's
    // last instruction only (SumQuotient, ProductQuotient, Guard).
    Sum,
    Left,
    Right,
};

struct Operand {
    OperandKind kind = OperandKind::Scalar;
    std::uint16_t index = 0;
};

// A neighbour operand: a sum or a block either side. (The vector paths have their own copy: they call
// no library code.)
bool IsNeighbour(const Operand& o);

struct ColumnInstruction {
    ColumnOp op = ColumnOp::Add;
    std::uint16_t dest = 0; // a slot (column program) or a scalar (scalar program)
    std::uint8_t channel = 0;
    std::int8_t dx = 0, dy = 0;
    Operand a, b, c;
    ColumnOp compare = ColumnOp::Lt, bound = ColumnOp::Max; // Guard only
    std::uint16_t then = 0, otherwise = 0;                  // Guard only: scalars
};

class CustomRuleProgram {
public:
    std::vector<std::int32_t> Scalars;            // constants, then the scalar program's results
    std::vector<ColumnInstruction> ScalarProgram; // once per generation, on scalars only
    std::vector<ColumnInstruction> ColumnProgram; // once per block of columns; no destination is an operand
    int SlotCount = 0;
    std::array<Operand, 3> Value{};          // each channel's amount or value
    std::array<bool, 3> Sets{};              // `=`: the next value is Value, not next + Value
    std::array<bool, 3> NeedsVerticalSums{}; // a Sum, Left or Right of the channel is read
    // Per channel: the column instruction that computes its Value and is read by nothing else, run last
    // with its values going straight to the next plane; -1 when there is none. Its operands are no Plane
    // (a step has written the current planes by then) and keep their slots to the end; it has no slot
    // of its own, so its dest and the channel's Value name none.
    std::array<int, 3> Final{-1, -1, -1};
};

// A compiled rule: its text, its name and the program the generation sweep runs.
class CustomRule : public std::enable_shared_from_this<CustomRule> {
public:
    CustomRule(std::string text, std::string name, std::unique_ptr<const CustomRuleProgram> program);
    ~CustomRule();
    CustomRule(const CustomRule&) = delete;
    CustomRule& operator=(const CustomRule&) = delete;

    // The text it was compiled from, unchanged.
    const std::string& Text() const { return text_; }
    // The `name:` statement's text, trimmed; "Custom rule" when there is none.
    const std::string& Name() const { return name_; }
    const CustomRuleProgram& Program() const { return *program_; }

private:
    std::string text_;
    std::string name_;
    std::unique_ptr<const CustomRuleProgram> program_;
};

// The three channels' last instructions as one pass (RunsJointly): the operands' channels counted from
// the instruction's own (d1, d2), the neighbour operands all sums or each channel's all left or all
// right blocks, and a Guard's comparison as < or <= with its values swapped for > and >=.
struct JointForm {
    ColumnOp op = ColumnOp::Add;
    int d1 = 0, d2 = 0;
    bool sums = true;
    bool strict = true, max = true;
    bool left[3]{}, swapped[3]{};
};

// Whether the sweep computes the three channels' last instructions together, in one pass sharing the
// neighbour values: each is the same fused instruction (SumQuotient, ProductQuotient or Guard) on the
// same channels counted from its own. The compiler fuses a Guard only then: alone it gains nothing.
bool RunsJointly(const CustomRuleProgram& p);
// The joint form of the program's three last instructions, when they run jointly.
std::optional<JointForm> JointFormOf(const CustomRuleProgram& p);
