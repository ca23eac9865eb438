// SPDX-License-Identifier: MIT
// Rules of the user's own: a small, exact language for colour rules, its checker and its compiler.
//
// A rule's text is either compiled into a CustomRule or refused with one RuleError naming the place
// and what was expected. Any text at all gives one of the two in bounded time and memory: the text is
// at most 64 KiB, a rule at most MaxRuleOperations operations, and expressions nest at most
// MaxRuleNesting deep. A compiled rule is immutable and is shared by the worlds and histories that use
// it (CustomRule.h runs it).
#pragma once

#include "CustomRule.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

constexpr std::size_t MaxRuleTextBytes = std::size_t{64} << 10;
constexpr int MaxRuleOperations = 4096;
constexpr int MaxRuleNesting = 200;
constexpr int MaxRuleNameLength = 40; // characters

struct RuleError {
    int Line = 0;   // from 1; 0 when the error is about the whole text
    int Column = 0; // from 1, in characters; 0 when the error is about a whole line
    std::string Message;
    // "line 2, column 14: MESSAGE", "line 4: MESSAGE" or "MESSAGE".
    std::string Text() const;
    friend bool operator==(const RuleError&, const RuleError&) = default;
};

struct RuleCompilation {
    std::shared_ptr<const CustomRule> Rule; // set when the text is a rule
    std::optional<RuleError> Error;         // set otherwise
};

// Checks and compiles `utf8Text`. Never throws for any bytes; the rule or the first error.
RuleCompilation CompileRule(std::string_view utf8Text);
