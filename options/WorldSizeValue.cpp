// SPDX-License-Identifier: MIT
#include "WorldSizeValue.h"

#include "WholeNumber.h"

#include <QStringList>

// Takes the exact word "picture" first, then finds the one cross, reads the digits on either side
// of it and leaves the limits to IsWorldSize. " 1920X1080 " is trimmed, its cross is at 4, and the
// sides are "1920" and "1080". WorldSizeFault words the result for the user.
TWorldSizeRead ReadWorldSize(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed == QLatin1String("picture"))
        return {TWorldSizeRead::TFault::None, true, {}};
    qsizetype cross = -1;
    for (qsizetype i = 0; i < trimmed.size(); ++i)
        if (trimmed[i] == u'x' || trimmed[i] == u'X' || trimmed[i] == QChar(0x00D7)) {
            // A second cross ends the reading, so "10x20x30" is no size.
            if (cross >= 0)
                return {TWorldSizeRead::TFault::NotASize, false, {}};
            cross = i;
        }
    if (cross < 0)
        return {TWorldSizeRead::TFault::NotASize, false, {}};
    // BareDigits: no sign, no spaces inside, at most nine digits, so "-5x10" and "200x" are no sizes.
    const TNumber width = ReadWholeNumber(trimmed.left(cross), TNumberSyntax::BareDigits, 0, 999'999'999);
    const TNumber height = ReadWholeNumber(trimmed.mid(cross + 1), TNumberSyntax::BareDigits, 0, 999'999'999);
    if (!width.Ok() || !height.Ok())
        return {TWorldSizeRead::TFault::NotASize, false, {}};
    // Nine digits at most fit an int, so neither cast can overflow.
    const WorldSize size{static_cast<int>(width.value), static_cast<int>(height.value)};
    // The refused size is still handed back, with the fault set.
    if (!IsWorldSize(size))
        return {TWorldSizeRead::TFault::OutOfRange, false, size};
    return {TWorldSizeRead::TFault::None, false, size};
}

QString WorldSizeFault(const TWorldSizeRead& read, const QString& text) {
    switch (read.fault) {
    case TWorldSizeRead::TFault::None:
        break;
    case TWorldSizeRead::TFault::NotASize:
        return QStringLiteral("--size must be WxH (such as 1920x1080) or \"picture\", not \"%1\"").arg(text);
    case TWorldSizeRead::TFault::OutOfRange:
        // The numbers fill %1 to %3 in order, each arg() taking the lowest marker left, and the
        // user's text goes in last.
        return QStringLiteral("--size: a world is %1..%2 cells a side and at most %3 cells, not %4")
            .arg(MinWorldSide)
            .arg(MaxWorldSide)
            .arg(MaxWorldCells)
            .arg(text.trimmed());
    }
    return {};
}
