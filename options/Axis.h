// SPDX-License-Identifier: MIT
// The four parameters a run varies along, for the atlas, the survey and its map alike: their names on
// the command line and in the files, and the values each takes. No Qt: the survey's files use it.
#pragma once

#include "BuiltInRules.h"

#include <array>
#include <optional>
#include <string_view>

enum class TAxis { Rule, Red, Green, Blue };

// What the command lines, the CSV's columns and the descriptions call each axis, in TAxis's order.
inline constexpr std::array<const char*, 4> AxisNames{"rule", "red", "green", "blue"};

struct TAxisRange {
    int low, high;
};
// The built-in rules (BuiltInRules.h); a divisor 1..200.
inline constexpr TAxisRange RuleRange{0, BuiltInRuleCount - 1};
inline constexpr TAxisRange DivisorRange{1, 200};
constexpr TAxisRange AxisRange(TAxis axis) {
    return axis == TAxis::Rule ? RuleRange : DivisorRange;
}

// The axis called `name` exactly ("rule", "red", "green", "blue"), or nothing.
std::optional<TAxis> AxisNamed(std::string_view name);
