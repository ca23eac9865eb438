// SPDX-License-Identifier: MIT
#include "RuleValue.h"

#include "Axis.h"

// The suffix alone sorts files from numbers; other text goes to ReadWholeNumber.
bool NamesRuleFile(const QString& text) {
    return text.trimmed().endsWith(RuleFileSuffix, Qt::CaseInsensitive);
}

// A bad number leaves 0 in `value`, which looks like a built-in rule, so check Ok() first.
TRuleValueRead ReadRuleValue(const QString& text, TNumberSyntax syntax) {
    if (NamesRuleFile(text))
        return {TNumber::TFault::None, {-1, text}};
    const TNumber n = ReadWholeNumber(text, syntax, RuleRange.low, RuleRange.high);
    return {n.fault, {int(n.value), {}}};
}
