// SPDX-License-Identifier: MIT
// The one reader of an axis's values, for the atlas's --x and --y, the survey's --rules, --red, --green
// and --blue and the survey's files: a list "1,5,9" or a range "first:last:step" (the step 1 when left
// out), each value in the axis's range; a rule list may name rule files. It reads only: what a fault is
// called, and what a rule file's name may be, is each program's.
#pragma once

#include "Axis.h"
#include "RuleValue.h"
#include "WholeNumber.h"

#include <QString>

#include <vector>

// How the values are written.
enum class TValuesSyntax {
    // Spaces around each value, numbers as Qt reads them; a ':' anywhere makes a range (the atlas's axes).
    Loose,
    // Each value exactly as given, the caller having taken the spaces out; a minus makes a number out of
    // range, not a word; a rule list that holds a '.' is a list of values and file names, whatever ':' it
    // holds (the survey's axes).
    Strict,
};

struct TAxisValues {
    enum class TFault {
        None,
        Empty,      // no text at all
        RangeShape, // a ':' but not two or three parts
        Backwards,  // a range that ends before it starts
        EmptyItem,  // a list item with nothing in it
        BadValue,   // a value (or a range's end) that `number` says is wrong
        BadStep,    // a range's step that `number` says is wrong
    };
    TFault fault = TFault::None;
    TNumber::TFault number = TNumber::TFault::None; // for BadValue and BadStep
    QString part;                                   // the value or step at fault, as given
    // The values in the order given, each a number (a divisor, a built-in rule) or, on the rule axis, a
    // rule file (number -1). On a fault, those read before it, so that a program that checks each item
    // (a rule file opened, a name refused) meets the faults in the order they are given.
    std::vector<TRuleValue> values;
};

// Reads `text`, the values of `axis`. The step is 1..(high - low + 1) of the axis's range.
TAxisValues ReadAxisValues(TAxis axis, const QString& text, TValuesSyntax syntax);
