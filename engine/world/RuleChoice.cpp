// SPDX-License-Identifier: MIT
#include "RuleChoice.h"

#include "CustomRule.h"

bool operator==(const RuleChoice& a, const RuleChoice& b) {
    if (a.Number() != b.Number() || a.IsCustom() != b.IsCustom())
        return false;
    // Two null pointers compare equal first, so Text() is only called on two custom rules.
    return a.Compiled() == b.Compiled() || a.Compiled()->Text() == b.Compiled()->Text();
}
