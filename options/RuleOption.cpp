// SPDX-License-Identifier: MIT
#include "RuleOption.h"

TRuleChoice RuleChoiceOf(const TRuleValue& value) {
    if (value.IsFile())
        return LoadRuleFile(value.file.trimmed());
    return {value.number};
}
