// SPDX-License-Identifier: MIT
#include "WholeNumber.h"

#include <algorithm>
#include <charconv>
#include <string>

namespace {

// std::from_chars over the whole of `text`: an optional minus and ASCII digits, nothing else.
bool FromChars(const std::string& text, std::int64_t& value) {
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // from_chars stops at the first character it cannot use: "12x" gives 12 with `stop` short of
    // `end`, so both tests are needed. A number too large for 64 bits comes back in `error`.
    return !text.empty() && error == std::errc() && stop == end;
}

bool OnlyDigits(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

TNumber ReadWholeNumber(const QString& text, TNumberSyntax syntax, std::int64_t low, std::int64_t high) {
    bool ok = false;
    std::int64_t value = 0;
    switch (syntax) {
    case TNumberSyntax::Loose:
        value = text.trimmed().toLongLong(&ok);
        break;
    case TNumberSyntax::Digits:
    case TNumberSyntax::BareDigits: {
        // The text becomes UTF-8, so a digit of another script turns into bytes that OnlyDigits
        // refuses.
        const std::string digits = (syntax == TNumberSyntax::Digits ? text.trimmed() : text).toStdString();
        // OnlyDigits runs first because FromChars alone would take a minus. Leading zeros count
        // towards the nine: "0000000012" is refused as BareDigits, yet is 12 as Digits.
        ok = OnlyDigits(digits) && (syntax == TNumberSyntax::Digits || digits.size() <= 9) &&
             FromChars(digits, value);
        break;
    }
    case TNumberSyntax::Signed:
        ok = FromChars(text.toStdString(), value);
        break;
    }
    if (!ok)
        return {TNumber::TFault::NotANumber, 0};
    // Both ends are allowed.
    if (value < low || value > high)
        return {TNumber::TFault::OutOfRange, 0};
    return {TNumber::TFault::None, value};
}
