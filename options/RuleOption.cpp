// SPDX-License-Identifier: MIT
#include "RuleOption.h"

// The file name decides, so a file's -1 never reaches BuiltIn.
RuleChoice RuleChoiceOf(const TRuleValue& value) {
    if (value.IsFile())
        return LoadRuleFile(value.file.trimmed());
    return RuleChoice::BuiltIn(value.number);
}
