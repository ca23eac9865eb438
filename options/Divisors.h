// SPDX-License-Identifier: MIT
// The one reader of the three divisors given together, "R,G,B" (--divisors of the runner and the window),
// each 1..200.
#pragma once

#include "WholeNumber.h"

#include <QString>

#include <array>

struct TDivisorsRead {
    enum class TFault { None, NotThree, BadValue };
    TFault fault = TFault::None;
    int channel = 0;                                // for BadValue: 0 red, 1 green, 2 blue
    TNumber::TFault number = TNumber::TFault::None; // for BadValue
    QString part;                                   // for BadValue: that channel's text, as given
    std::array<int, 3> values{};                    // red, green, blue, for None
    bool Ok() const { return fault == TFault::None; }
};

// `text` as three divisors separated by commas, each written as `syntax` has it; the first wrong one
// is the fault.
TDivisorsRead ReadDivisors(const QString& text, TNumberSyntax syntax);
