// SPDX-License-Identifier: MIT
#include "RandomPicture.h"

#include "RandomWorld.h"

#include <QImage>

// Paints a seed's random cells into a picture, and turns seeds into source text and user text into
// seeds. Pixel x starts at byte 3 * x in red, green, blue order; AssignPicture converts that to
// the bitmap's blue-first rows.
void MakeRandomPicture(TBitmap& target, std::uint64_t seed) {
    QImage picture(GridSize, GridSize, QImage::Format_RGB888);
    ForEachRandomCell(seed, [&picture](int x, int y, TCellColour c) {
        std::uint8_t* pixel = picture.scanLine(y) + 3 * x;
        pixel[0] = c.red;
        pixel[1] = c.green;
        pixel[2] = c.blue;
    });
    target.AssignPicture(picture);
}

QString RandomSource(std::uint64_t seed) {
    return QStringLiteral("random:") + QString::number(seed);
}

std::optional<std::uint64_t> ReadSeed(const QString& text) {
    // The largest seed, 18446744073709551615, has 20 digits. A larger number of 20 digits passes
    // here and is refused by toULongLong below.
    if (text.isEmpty() || text.size() > 20)
        return std::nullopt;
    for (const QChar c : text)
        if (c < u'0' || c > u'9') // no sign, no spaces, no other digits than ASCII ones
            return std::nullopt;
    bool ok = false;
    const std::uint64_t seed = text.toULongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return seed;
}
