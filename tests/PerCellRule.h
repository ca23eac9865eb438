// SPDX-License-Identifier: MIT
// A rule's text read again on its own and evaluated cell by cell straight from its syntax tree, in
// 64-bit arithmetic wrapped to 32 bits after each operation: the independent reference the compiled
// sweep is compared with. It reads only texts the language accepts.
#pragma once

#include "World.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A world of any size: each plane width * height values, column by column (x * height + y), the
// current values and the next ones `+=` adds to, and the divisors dr, dg and db.
struct SizedCells {
    int width = 0, height = 0;
    std::array<std::vector<std::int32_t>, 3> current, next;
    std::int32_t divisors[3] = {180, 185, 190};
};

class PerCellRule {
public:
    // The rule of `text`, which CompileRule accepted; nullopt where this reading fails (so the two
    // readers disagree), with the reason in `why` when it is given.
    static std::optional<PerCellRule> Read(std::string_view text, std::string* why = nullptr);

    // The next values the rule gives `cells` (indices into the planes, each once; all of them only in
    // their order) of `w`, from its current planes, its next planes (for `+=`) and its divisors:
    // next[channel][k] for cells[k].
    std::array<std::vector<std::int32_t>, 3> Next(const TWorld& w, const std::vector<int>& cells) const;
    // The same for every cell, as planes.
    std::array<std::vector<std::int32_t>, 3> Next(const TWorld& w) const;
    // The next values of every cell of a world of any size, as its planes.
    std::array<std::vector<std::int32_t>, 3> Next(const SizedCells& w) const;

    struct Field; // the world as the evaluator reads it

    struct Node {
        enum class Kind { Constant, Name, Offset, Unary, Binary, Select } kind = Kind::Constant;
        std::string op;         // the operator, the function or the name as written
        std::int64_t value = 0; // a constant's
        int dx = 0, dy = 0;     // an offset's
        int a = -1, b = -1, c = -1;
    };

private:
    std::array<std::vector<std::int32_t>, 3> NextOf(const Field& f, const std::vector<int>& cells) const;

    std::vector<Node> nodes_;
    std::array<int, 3> root_{-1, -1, -1}; // -1: no statement, `+= 0`
    std::array<bool, 3> sets_{};
};
