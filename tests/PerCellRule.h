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

    struct Node {
        enum class Kind { Constant, Name, Offset, Unary, Binary, Select } kind = Kind::Constant;
        std::string op;         // the operator, the function or the name as written
        std::int64_t value = 0; // a constant's
        int dx = 0, dy = 0;     // an offset's
        int a = -1, b = -1, c = -1;
    };

private:
    std::vector<Node> nodes_;
    std::array<int, 3> root_{-1, -1, -1}; // -1: no statement, `+= 0`
    std::array<bool, 3> sets_{};
};
