// SPDX-License-Identifier: MIT
// The one reader of a whole number given as an option or a value of one: it says whether the text is a
// number at all, or one out of range, and each program words that as it always has.
#pragma once

#include <QString>

#include <cstdint>

// How a number may be written. The programs have always differed here, and each keeps what it takes.
enum class TNumberSyntax {
    Loose,      // as Qt reads a number: spaces around it, a sign ("+5", " -3 "): the runner's options
    Digits,     // ASCII digits alone, spaces around them allowed ("007", " 12 "): counts such as -n
    BareDigits, // one to nine ASCII digits, nothing around them: the window's options
    Signed,     // ASCII digits after an optional minus, nothing around them: "-5" is a number out of range
};

struct TNumber {
    enum class TFault { None, NotANumber, OutOfRange };
    TFault fault = TFault::None;
    std::int64_t value = 0; // for None
    bool Ok() const { return fault == TFault::None; }
};

// `text` read as `syntax` has it, low..high. A number past the 64-bit range is NotANumber.
TNumber ReadWholeNumber(const QString& text, TNumberSyntax syntax, std::int64_t low, std::int64_t high);
