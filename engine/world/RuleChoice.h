// SPDX-License-Identifier: MIT
// Which rule a world runs: a built-in rule (BuiltInRules.h) by its number, a rule of the user's own with
// its compiled program, or none, which adds nothing (values above 255 still drop to 0) and is what the
// rule list selects with no entry chosen. A custom rule is shared, so it lives as long as any world,
// history or setting that runs it.
//
// The stored forms are made from it: a world PNG's Chromata.Rule says Number() of a rule that is not
// custom (-1 for none) and a custom rule's name; a survey row's rule column Number(), or the rule file's
// name; the history's settings hold the choice itself.
#pragma once

#include "BuiltInRules.h"

#include <cstdint>
#include <memory>
#include <utility>

class CustomRule; // a compiled rule of the user's own (CustomRule.h)

class RuleChoice {
public:
    // Built-in rule 0, as a new world starts.
    RuleChoice() = default;
    // Built-in rule `number`; any other number is no rule, as the rule list with no entry chosen.
    static RuleChoice BuiltIn(int number) {
        RuleChoice choice;
        choice.number_ = IsBuiltInRuleNumber(number) ? number : -1;
        return choice;
    }
    static RuleChoice None() { return BuiltIn(-1); }
    // The custom rule `rule`; null is no rule.
    static RuleChoice Custom(std::shared_ptr<const CustomRule> rule) {
        RuleChoice choice = None();
        choice.custom_ = std::move(rule);
        return choice;
    }

    bool IsBuiltIn() const { return number_ >= 0; }
    bool IsCustom() const { return custom_ != nullptr; }
    bool IsNone() const { return number_ < 0 && custom_ == nullptr; }
    // The built-in rule's number, 0 to BuiltInRuleCount - 1; -1 for a custom rule and for none.
    int Number() const { return number_; }
    // The custom rule, or null.
    const CustomRule* Compiled() const { return custom_.get(); }
    const std::shared_ptr<const CustomRule>& SharedCompiled() const { return custom_; }

    // Two custom rules of the same text are one rule.
    friend bool operator==(const RuleChoice& a, const RuleChoice& b);

private:
    // The number last, so that what follows a choice may take the padding after it (RuleSettings).
    std::shared_ptr<const CustomRule> custom_; // null unless a custom rule
    std::int32_t number_ = 0;                  // -1 unless a built-in rule
};
