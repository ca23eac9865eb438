// SPDX-License-Identifier: MIT
#include "OpenPicture.h"

#include "Exception.h"
#include "PictureFile.h"
#include "World.h"

#include <QImage>

#include <algorithm>
#include <cstring>

namespace {

// A picture Qt could not allocate is null: never written through, but reported.
QImage Allocated(QImage image) {
    if (image.isNull())
        throw EPlatformError("Out of memory");
    return image;
}

// A format without alpha of the picture's depth, so scaling neither premultiplies nor loses the
// colour a transparent pixel stores, and 16-bit channels keep their precision until the last step.
QImage::Format OpaqueFormat(const QImage& picture) {
    return picture.pixelFormat().bitsPerPixel() > 32 || picture.format() == QImage::Format_Grayscale16
               ? QImage::Format_RGBX64
               : QImage::Format_RGB32;
}

// The centre square of `picture`, its side the picture's shorter side, reduced to about `side` by
// whole factors one band of rows at a time, so a huge picture is never converted whole.
QImage ReducedSquare(const QImage& picture, int side) {
    const int square = std::min(picture.width(), picture.height());
    const QRect centre((picture.width() - square) / 2, (picture.height() - square) / 2, square, square);
    const QImage::Format format = OpaqueFormat(picture);
    const int factor = std::max(1, square / (2 * side)); // leaves a smooth scale of 1 to 2 times
    if (factor == 1)
        return Allocated(Allocated(picture.copy(centre)).convertToFormat(format));
    const int reduced = square / factor;
    QImage out = Allocated(QImage(reduced, reduced, format));
    for (int y = 0; y < reduced; ++y) {
        const QImage row =
            Allocated(picture.copy(centre.left(), centre.top() + y * factor, reduced * factor, factor));
        const QImage band =
            Allocated(Allocated(row.convertToFormat(format))
                          .scaled(reduced, 1, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        std::memcpy(out.scanLine(y), band.constScanLine(0), static_cast<std::size_t>(out.bytesPerLine()));
    }
    return out;
}

// Scaled smoothly so its shorter side is 200 pixels, then its centre 200 x 200 (small pictures grow).
QImage FitWholePicture(const QImage& picture) {
    return Allocated(ReducedSquare(picture, GridSize)
                         .scaled(GridSize, GridSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

} // namespace

void OpenPicture(TBitmap& target, const std::string& fileName, TPictureFit fit) {
    QImage picture = ReadPicture(fileName, [fit](QSize size) {
        if (fit == TPictureFit::TopLeft)
            return TPictureRequest{QRect(0, 0, GridSize, GridSize), {}};
        return TPictureRequest{{}, size.scaled(GridSize, GridSize, Qt::KeepAspectRatioByExpanding)};
    });
    if (!picture.isNull() && fit == TPictureFit::WholePicture)
        picture = FitWholePicture(picture);
    target.AssignPicture(picture);
}
