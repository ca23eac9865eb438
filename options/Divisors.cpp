// SPDX-License-Identifier: MIT
#include "Divisors.h"

#include "Axis.h"

#include <QStringList>

// Splits at the commas and reads the parts in order, returning at the first bad one with its index
// and untouched text. Empty parts are kept, so "5,,7" is a bad value on channel 1, not a wrong
// count.
TDivisorsRead ReadDivisors(const QString& text, TNumberSyntax syntax) {
    TDivisorsRead read;
    const QStringList parts = text.split(u',');
    if (parts.size() != 3) {
        read.fault = TDivisorsRead::TFault::NotThree;
        return read;
    }
    for (int c = 0; c < 3; ++c) {
        const TNumber n = ReadWholeNumber(parts[c], syntax, DivisorRange.low, DivisorRange.high);
        if (!n.Ok()) {
            read.fault = TDivisorsRead::TFault::BadValue;
            read.channel = c;
            read.number = n.fault;
            read.part = parts[c];
            return read;
        }
        read.values[std::size_t(c)] = int(n.value);
    }
    return read;
}
