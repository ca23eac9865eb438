// SPDX-License-Identifier: MIT
#include "RuleLanguage.h"

#include "CustomRule.h"

std::string RuleError::Text() const {
    // Line is tested first, so a Column set without a Line is not shown.
    if (Line == 0)
        return Message;
    if (Column == 0)
        return "line " + std::to_string(Line) + ": " + Message;
    return "line " + std::to_string(Line) + ", column " + std::to_string(Column) + ": " + Message;
}

CustomRule::CustomRule(std::string text, std::string name, std::unique_ptr<const CustomRuleProgram> program)
    : text_(std::move(text)), name_(std::move(name)), program_(std::move(program)) {}

// Defined here rather than in the header because destroying program_ needs the complete
// CustomRuleProgram, which the header only declares.
CustomRule::~CustomRule() = default;

RuleCompilation CompileRule(std::string_view) {
    return {nullptr, RuleError{0, 0, "not yet"}};
}
