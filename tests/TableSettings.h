// SPDX-License-Identifier: MIT
// A rule and divisors as a test's table writes them, the rule by its number: {2, 40, 97, 200}.
#pragma once

#include "History.h"

// Becomes the settings of built-in rule `rule` (-1: no rule) and the divisors.
struct TableSettings {
    int rule = 0, red = 180, green = 185, blue = 190;
    operator RuleSettings() const { return {RuleChoice::BuiltIn(rule), red, green, blue}; }
};
