// SPDX-License-Identifier: MIT
// The one reader of a rule given as text (--rule of the runner and of the window, a rule axis's values):
// a built-in rule's number or the name of a rule file. It reads the text only; RuleOption.h opens the file.
#pragma once

#include "WholeNumber.h"

#include <QString>

// What a rule option names: a built-in rule by its number, or a rule file (number -1) by its name as given.
struct TRuleValue {
    int number = 0;
    QString file; // empty for a built-in rule
    bool IsFile() const { return !file.isEmpty(); }
};

// A rule file's name ends in this, in any case.
inline const QString RuleFileSuffix = QStringLiteral(".crule");
// Whether `text` names a rule file rather than a number: it ends in ".crule", spaces around it aside.
bool NamesRuleFile(const QString& text);

struct TRuleValueRead {
    TNumber::TFault fault = TNumber::TFault::None; // of the number, when `text` names no file
    TRuleValue value;
    bool Ok() const { return fault == TNumber::TFault::None; }
};

// `text` as a rule: a rule file's name, or a built-in rule's number (RuleRange) written as `syntax` has it.
TRuleValueRead ReadRuleValue(const QString& text, TNumberSyntax syntax);
