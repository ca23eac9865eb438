// SPDX-License-Identifier: MIT
// The built-in rules, listed once: how many there are, what the window's rule list calls each, which
// neighbourhood sums each reads (and so the probe shows), and by how much a rule that divides multiplies
// its sum first. Every other place that counts, names or tells the rules apart reads it from here; the
// arithmetic of each rule's amounts is BuiltInRuleAmounts.h's.
#pragma once

#include <array>
#include <string_view>

// Which sums of a cell's neighbourhood a rule reads: the eight neighbours of each channel, or the
// five-cell blocks to its left and right (the probe shows right minus left).
enum class RuleSums { AllNeighbours, LeftRight };

struct BuiltInRule {
    std::string_view Name; // as the window's rule list shows it
    RuleSums Sums;
    int Times; // a dividing rule's sum is taken this many times before the division (1 or 2)
};

inline constexpr std::array<BuiltInRule, 4> BuiltInRules{{
    {"Opp Color (BW ok)", RuleSums::AllNeighbours, 1},
    {"Next Color (BW OK)", RuleSums::AllNeighbours, 2},
    {"Total (Color Only)", RuleSums::AllNeighbours, 1},
    {"Horiz (Color Only)", RuleSums::LeftRight, 1},
}};

// The built-in rules are numbered 0 to BuiltInRuleCount - 1.
inline constexpr int BuiltInRuleCount = static_cast<int>(BuiltInRules.size());

// Whether `number` is a built-in rule's.
constexpr bool IsBuiltInRuleNumber(int number) {
    return number >= 0 && number < BuiltInRuleCount;
}

// The sums built-in rule `number` reads; any other number (no rule, a custom rule) the eight neighbours'.
constexpr RuleSums SumsOfRule(int number) {
    return IsBuiltInRuleNumber(number) ? BuiltInRules[static_cast<std::size_t>(number)].Sums
                                       : RuleSums::AllNeighbours;
}
