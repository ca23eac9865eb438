// SPDX-License-Identifier: MIT
// A rule value made the rule a world runs: the one place a rule option becomes a RuleChoice, its rule
// file read and compiled then, so a bad file stops a program before anything runs.
#pragma once

#include "RuleFile.h"
#include "RuleValue.h"

// The built-in rule, or the rule file read and compiled (its name trimmed of spaces around it). Throws
// ERuleFileError for a file that holds no rule, EPlatformError for one that cannot be read.
RuleChoice RuleChoiceOf(const TRuleValue& value);
