// SPDX-License-Identifier: MIT
#include "SizedStart.h"

#include "Exception.h"
#include "OpenPicture.h"
#include "PictureFile.h"
#include "RandomWorld.h"

#include <QImage>
#include <QRect>
#include <QSize>

#include <cstring>
#include <string>

namespace {

// A picture refused for its size, before anything of that size is taken.
struct ETooSmallOrLarge {
    // Carries the text out of ReadPicture's callback; SizedPicture catches it and throws it again
    // as EPlatformError.
    std::string message;
};

QString Pixels(std::int64_t width, std::int64_t height) {
    return QStringLiteral("%1 \u00D7 %2").arg(width).arg(height);
}

std::string TooSmall(const TSizedSource& o, QSize pixels, WorldSize size) {
    return QStringLiteral("%1 is %2 pixels, smaller than a world of %3 cells (%4)")
        .arg(o.picture, Pixels(pixels.width(), pixels.height()), Pixels(size.Width, size.Height),
             o.smallerHint)
        .toStdString();
}

// The picture at the world's size; for --size picture, the size is the picture's.
QImage SizedPicture(const TSizedSource& o, WorldSize& size) {
    QSize seen;
    QImage picture;
    try {
        // The callback sees the picture's size and either answers with what to read or throws,
        // which abandons the read.
        picture = ReadPicture(o.picture.toStdString(), [&](QSize s) {
            seen = s;
            if (o.ownSize) {
                if (!IsWorldSize({s.width(), s.height()}))
                    throw ETooSmallOrLarge{
                        QStringLiteral("%1 is %2 pixels; a world is %3..%4 cells a side and at most %5 "
                                       "cells (%6)")
                            .arg(o.picture, Pixels(s.width(), s.height()))
                            .arg(MinWorldSide)
                            .arg(MaxWorldSide)
                            .arg(MaxWorldCells)
                            .arg(o.ownSizeHint)
                            .toStdString()};
                return TPictureRequest{};
            }
            // The smallest size of the picture's own shape that covers the world: 800 x 600 for a
            // world of 300 x 300 gives 400 x 300, and FitPicture later cuts the centre.
            if (o.fit)
                return TPictureRequest{{}, s.scaled(size.Width, size.Height, Qt::KeepAspectRatioByExpanding)};
            // One short side is enough to refuse: 300 x 100 cannot fill a world of 200 x 200.
            if (s.width() < size.Width || s.height() < size.Height)
                throw ETooSmallOrLarge{TooSmall(o, s, size)};
            return TPictureRequest{QRect(0, 0, size.Width, size.Height), {}};
        });
    } catch (const ETooSmallOrLarge& e) {
        throw EPlatformError(e.message);
    }
    if (picture.isNull())
        throw EPlatformError(QStringLiteral("%1 holds no picture").arg(o.picture).toStdString());
    // With ownSize the caller's size is set here, from the picture actually read, so the check
    // below passes.
    if (o.ownSize)
        size = {picture.width(), picture.height()};
    else if (o.fit)
        picture = FitPicture(picture, size.Width, size.Height);
    // Checks the pixels actually read, not the size the callback was told, because SizedStart
    // copies size.Height rows of size.Width pixels without looking again.
    if (picture.width() != size.Width || picture.height() != size.Height)
        throw EPlatformError(TooSmall(o, picture.size(), size));
    // As a 200 x 200 world's picture: alpha dropped, each pixel keeping the red, green and blue it stores.
    picture.convertTo(QImage::Format_RGB888);
    // A conversion that cannot allocate leaves a null picture, whose rows must not be read.
    if (picture.isNull())
        throw EPlatformError("Out of memory");
    return picture;
}

} // namespace

std::vector<std::uint8_t> SizedRandomWorld(std::uint64_t seed, WorldSize size) {
    std::vector<std::uint8_t> rgb(3 * static_cast<std::size_t>(CellsOf(size)));
    ForEachRandomCell(
        seed,
        [&](int x, int y, TCellColour c) {
            // Cells arrive in plane order, column by column, but are stored row by row, so each
            // offset is worked out from x and y: at width 300, cell (2, 1) starts at byte 3 * (300
            // + 2) = 906. The cast makes the product a size_t.
            std::uint8_t* cell = rgb.data() + 3 * (static_cast<std::size_t>(y) * size.Width + x);
            cell[0] = c.red, cell[1] = c.green, cell[2] = c.blue;
        },
        size);
    return rgb;
}

// A seed wins over the picture, and then fit and ownSize have no effect.
std::vector<std::uint8_t> SizedStart(const TSizedSource& o, WorldSize& size) {
    size = o.size;
    if (o.randomSeed)
        return SizedRandomWorld(*o.randomSeed, size);
    const QImage picture = SizedPicture(o, size);
    // Sized only after SizedPicture, which may have changed size.
    std::vector<std::uint8_t> rgb(3 * static_cast<std::size_t>(CellsOf(size)));
    const std::size_t row = 3 * static_cast<std::size_t>(size.Width);
    // Copied by rows because QImage pads each scan line to a multiple of 4 bytes: 201 pixels take
    // 603 bytes of a 604-byte line, and one block copy would shift every later row.
    for (int y = 0; y < size.Height; ++y)
        std::memcpy(rgb.data() + y * row, picture.constScanLine(y), row);
    return rgb;
}
