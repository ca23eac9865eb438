// SPDX-License-Identifier: MIT
#include "AxisValues.h"

#include <QStringList>

#include <array>

namespace {

// Turns the text given for an axis into a list of values, or stops at the first fault. A text is
// either a range with colons, expanded step by step, or a list with commas, whose items are
// numbers or, on the rule axis, rule files. The syntax decides how numbers are read, when a colon
// means a range and what counts as a file.
TNumberSyntax Numbers(TValuesSyntax syntax) {
    return syntax == TValuesSyntax::Loose ? TNumberSyntax::Loose : TNumberSyntax::Signed;
}

bool IsRange(TAxis axis, const QString& text, TValuesSyntax syntax) {
    if (!text.contains(u':'))
        return false;
    // Outside the loose syntax, a dot on the rule axis rules out a range, so "C:/a.crule" is read
    // as a list.
    return syntax == TValuesSyntax::Loose || axis != TAxis::Rule || !text.contains(u'.');
}

bool IsFile(TAxis axis, const QString& item, const QString& text, TValuesSyntax syntax) {
    if (axis != TAxis::Rule)
        return false;
    if (syntax == TValuesSyntax::Loose)
        return NamesRuleFile(item);
    return text.contains(u'.') && item.endsWith(RuleFileSuffix, Qt::CaseInsensitive);
}

} // namespace

TAxisValues ReadAxisValues(TAxis axis, const QString& text, TValuesSyntax syntax) {
    TAxisValues read;
    // Values read before the fault stay in the result, so callers must test the fault first.
    const auto fault = [&](TAxisValues::TFault why, const QString& part = {},
                           TNumber::TFault number = TNumber::TFault::None) {
        read.fault = why;
        read.part = part;
        read.number = number;
        return read;
    };
    if (text.isEmpty())
        return fault(TAxisValues::TFault::Empty);
    const TAxisRange range = AxisRange(axis);
    if (IsRange(axis, text, syntax)) {
        const QStringList parts = text.split(u':');
        if (parts.size() != 2 && parts.size() != 3)
            return fault(TAxisValues::TFault::RangeShape);
        std::array<std::int64_t, 3> ends{0, 0, 1}; // first, last, step
        for (qsizetype i = 0; i < parts.size(); ++i) {
            const bool step = i == 2;
            // A step runs from 1 to the count of values in the range, 200 for a divisor; being at
            // least 1, it lets the loop below end.
            const TNumber n = ReadWholeNumber(parts[i], Numbers(syntax), step ? 1 : range.low,
                                              step ? range.high - range.low + 1 : range.high);
            if (!n.Ok())
                return fault(step ? TAxisValues::TFault::BadStep : TAxisValues::TFault::BadValue, parts[i],
                             n.fault);
            ends[std::size_t(i)] = n.value;
        }
        if (ends[1] < ends[0])
            return fault(TAxisValues::TFault::Backwards);
        // The last value is included only when a step lands on it: 1:10:4 gives 1, 5 and 9.
        for (std::int64_t v = ends[0]; v <= ends[1]; v += ends[2])
            read.values.push_back({int(v), {}});
        return read;
    }
    for (const QString& part : text.split(u',')) {
        if ((syntax == TValuesSyntax::Loose ? part.trimmed() : part).isEmpty())
            return fault(TAxisValues::TFault::EmptyItem);
        if (IsFile(axis, part, text, syntax)) {
            // -1 lies outside both axis ranges, so it cannot be mistaken for a number read.
            read.values.push_back({-1, part});
            continue;
        }
        const TNumber n = ReadWholeNumber(part, Numbers(syntax), range.low, range.high);
        if (!n.Ok())
            return fault(TAxisValues::TFault::BadValue, part, n.fault);
        read.values.push_back({int(n.value), {}});
    }
    // Values keep the order given, duplicates included.
    return read;
}
