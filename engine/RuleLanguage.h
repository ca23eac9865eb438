// SPDX-License-Identifier: MIT
// Rules of the user's own: a small, exact language for colour rules, its checker and its compiler.
//
// A rule's text is either compiled into a CustomRule or refused with one RuleError naming the place
// and what was expected. Any text at all gives one of the two in bounded time and memory: the text is
// at most 64 KiB, a rule at most MaxRuleOperations operations, and expressions nest at most
// MaxRuleNesting deep. A compiled rule is immutable and is shared by the worlds and histories that use
// it (CustomRule.h runs it).
#pragma once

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

class CustomRuleProgram; // the compiled form the sweep runs (CustomRule.h)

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

struct RuleCompilation {
    std::shared_ptr<const CustomRule> Rule; // set when the text is a rule
    std::optional<RuleError> Error;         // set otherwise
};

// Checks and compiles `utf8Text`. Never throws for any bytes; the rule or the first error.
RuleCompilation CompileRule(std::string_view utf8Text);
