// SPDX-License-Identifier: MIT
// The parts of the module chromata, each adding its names to the module (the errors, the rule, the
// world, the survey), and what they share: the rule as Python holds it, the errors they raise, the arguments'
// readers.
#pragma once

#include <pybind11/pybind11.h>

#include <QString>

#include <memory>
#include <optional>
#include <string>

class CustomRule;
struct TPySize;

// A compiled rule of the rule language as chromata.Rule holds it: shared, so it outlives every world
// that runs it and every world outlives it.
struct TPyRule {
    std::shared_ptr<const CustomRule> rule;
};

void BindErrors(pybind11::module_& m);
void BindRule(pybind11::module_& m);
void BindWorld(pybind11::module_& m);
void BindSurvey(pybind11::module_& m);

// Reads and compiles the rule file `fileName` as chromata.Rule.open does: OSError or RuleError.
TPyRule OpenRule(const QString& fileName);

// Raises chromata.RuleError with `message` (what the runner prints) and where the fault is.
[[noreturn]] void RaiseRuleError(const std::string& message, int line, int column);

// A path as Python gives it (str or os.PathLike) as the file name the libraries take.
std::string PathOf(const pybind11::handle& path);

// A whole number as Python gives it: an int or anything that is one (numpy's integers, through
// __index__), never a bool; nothing for any other value.
std::optional<pybind11::int_> IntegerOf(const pybind11::handle& value);

// A world's size as `size=` gives it: None for 200 x 200, "picture" for the picture's own, or (W, H)
// within the limits of a world (ValueError otherwise).
TPySize SizeOf(const pybind11::handle& size);

// Threads for a world's steps as `threads=` gives them: None for every core (0), else 1..256.
int ThreadsOf(const pybind11::handle& threads);
