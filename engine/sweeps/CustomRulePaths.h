// SPDX-License-Identifier: MIT
// The custom rule's sweep on each vector path of SweepPath.h, each built in a file of its own with its
// unit's compile flags (CustomRuleBaseline.cpp, CustomRuleAvx2.cpp, CustomRuleAvx512.cpp, from the
// kernels of CustomRuleSweep.h), and the plan of one generation that CustomRule.cpp makes for them.
// The plan is plain data: the path files call no library code, whose copies built for one processor
// the linker could otherwise pick for all.
#pragma once

#include "BytePlanes.h"
#include "CustomRule.h"
#include "SweepPath.h"
#include "World.h"

#include <cstddef>
#include <cstdint>

namespace custom_sweep {

using I = std::int32_t;
using U = std::uint32_t;
constexpr int N = GridSize;
constexpr int Block = 4;        // columns
constexpr int L = Block * N;    // cells of a block, one slot's values
constexpr int Ring = Block + 2; // V of a block's columns and one either side
constexpr int VLength = Ring * N;
static_assert(N % Block == 0 && Block >= 3, "only the next block reads a block's columns");
// A byte world's tile: its rows, then its current and next values of each channel, each L of them at
// the start of a plane's length, as the joint pass reads TWorld's six planes.
constexpr int TileValues = L + 6 * CellCount;

// Eight lanes at a time for the kernels of neighbour operands, written out: left to the vectoriser,
// their loops of many arrays were versioned for aliasing or left scalar.
using Lanes8 = U __attribute__((vector_size(32)));
using Signed8 = I __attribute__((vector_size(32)));

// Division by one value for the whole block as a multiply and a shift: for n = |a| <= 2^31 and
// 2^(l-1) < |d| <= 2^l, m = ceil(2^(31+l) / |d|) < 2^32 and floor(n * m / 2^(31+l)) = floor(n / |d|),
// since n * (m * |d| - 2^(31+l)) < 2^31 * 2^l. Where every dividend of the block is in 0..2^15-1, the
// same with 15 for 31 needs only a 32-bit product (narrowM <= 2^16), and |d| > 2^15 gives 0.
struct Magic {
    std::uint32_t m = 0; // below 2^32, so the product is one unsigned 32 x 32 -> 64-bit multiply
    int shift = 31;
    I narrowM = 0;
    int narrowShift = 0;
    I sign = 0;        // -1 when the divisor is negative
    bool zero = false; // division by 0 gives 0
};

// The three channels' last instructions as one pass (CustomRule.h).
using ::JointForm;

// Per channel, what the joint pass keeps in registers or beside them.
struct JointChannel {
    Lanes8 add, left;     // all ones where the channel adds to its next value, where it reads left blocks
    Lanes8 differ, other; // Guard: then ^ otherwise, otherwise
    U factor = 1, m = 0;  // ProductQuotient's factor; the quotient's multiplier (Magic's narrowM)
    int shift = 0;
    Lanes8 sign;
};

// One generation of a rule, as the sweep runs it: everything that is the same for every block.
struct Plan {
    const ColumnInstruction* instructions = nullptr; // the column program
    std::size_t count = 0;
    int final[3] = {-1, -1, -1}; // CustomRuleProgram's Final, Sets, Value and NeedsVerticalSums
    bool sets[3] = {};
    Operand value[3] = {};
    bool needsVerticalSums[3] = {};
    const I* scalars = nullptr;     // the constants and the scalar program's results
    const Magic* magic = nullptr;   // per column instruction: its divisor's, when the divisor is one value
    const char* deferred = nullptr; // per column instruction: a channel's last one, run at the end
    I* scratch = nullptr;           // 6 * VLength + (SlotCount + 1) * L values, on a cache line
    I* current[3] = {};
    I* next[3] = {};
    I* sixPlanes = nullptr;  // the six planes as one array from the current red one, for the joint pass
    int reach[3] = {};       // how many columns either side of a cell the rule reads of each channel
    bool commitLast[3] = {}; // a later channel's value is this plane: a step writes its block after all three
    bool checked = false;    // V is checked for values outside 0..255
    bool withH = false;      // H is kept beside V: some channel's last instruction reads neighbour operands
    bool readsColumn = false;
    const JointForm* joint = nullptr; // set when the three last instructions run jointly
    JointChannel together[3];
    Magic jointMagic[3];
    bool factorsSmall = true;
    // For byte planes only: TileValues beside the scratch, a tile's rows and its six planes.
    I* tile = nullptr;
};

// One generation of the plan's rule; with `commit`, a step (ComputeCustomNext, or StepCustom).
void BaselineSweep(const Plan& plan, bool commit);
// One generation of the plan's rule (never joint) over columns x0..x1-1 of byte planes.
void BaselineBytes(const Plan& plan, const BytePlanes& planes, bool fromZero, int x0, int x1);
#if defined(CHROMATA_VECTOR_PATHS)
void Avx2Sweep(const Plan& plan, bool commit);
void Avx512Sweep(const Plan& plan, bool commit);
void Avx2Bytes(const Plan& plan, const BytePlanes& planes, bool fromZero, int x0, int x1);
void Avx512Bytes(const Plan& plan, const BytePlanes& planes, bool fromZero, int x0, int x1);
#endif

} // namespace custom_sweep
