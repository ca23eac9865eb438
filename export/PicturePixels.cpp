// SPDX-License-Identifier: MIT
#include "PicturePixels.h"

// Only words the refusal, comparing nothing with the limit itself; `option` fills both places
// marked %3.
QString TooManyPixels(WorldSize size, int scale, const QString& option) {
    return QStringLiteral("a world of %1 \u00D7 %2 cells at %3 %4 would take more than %5 pixels: lower %3")
        .arg(size.Width)
        .arg(size.Height)
        .arg(option)
        .arg(scale)
        .arg(MaxSizedPixels);
}
