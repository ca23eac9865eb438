// SPDX-License-Identifier: MIT
#include "OpenPicture.h"

#include "Exception.h"
#include "PictureFile.h"
#include "World.h"

#include <QImage>

#include <algorithm>
#include <cstdint>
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

// The centre of `picture` in the shape of a width x height world (the largest such part; for a square
// world the centre square, its side the picture's shorter side), reduced to about that size by whole
// factors one band of rows at a time, so a huge picture is never converted whole.
QImage ReducedCentre(const QImage& picture, int width, int height) {
    const std::int64_t pw = picture.width(), ph = picture.height();
    int cw = static_cast<int>(pw), ch = static_cast<int>(ph);
    if (pw * height >= ph * width)
        cw = static_cast<int>(std::max<std::int64_t>(1, ph * width / height));
    else
        ch = static_cast<int>(std::max<std::int64_t>(1, pw * height / width));
    const QRect centre((picture.width() - cw) / 2, (picture.height() - ch) / 2, cw, ch);
    const QImage::Format format = OpaqueFormat(picture);
    // leaves a smooth scale of 1 to 2 times
    const int factor = std::max(1, std::min(cw / (2 * width), ch / (2 * height)));
    if (factor == 1)
        return Allocated(Allocated(picture.copy(centre)).convertToFormat(format));
    const int reducedWidth = cw / factor, reducedHeight = ch / factor;
    QImage out = Allocated(QImage(reducedWidth, reducedHeight, format));
    for (int y = 0; y < reducedHeight; ++y) {
        const QImage row =
            Allocated(picture.copy(centre.left(), centre.top() + y * factor, reducedWidth * factor, factor));
        const QImage band =
            Allocated(Allocated(row.convertToFormat(format))
                          .scaled(reducedWidth, 1, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        std::memcpy(out.scanLine(y), band.constScanLine(0), static_cast<std::size_t>(out.bytesPerLine()));
    }
    return out;
}

} // namespace

void OpenPicture(TBitmap& target, const std::string& fileName, TPictureFit fit) {
    QImage picture = ReadPicture(fileName, [fit](QSize size) {
        if (fit == TPictureFit::TopLeft)
            return TPictureRequest{QRect(0, 0, GridSize, GridSize), {}};
        return TPictureRequest{{}, size.scaled(GridSize, GridSize, Qt::KeepAspectRatioByExpanding)};
    });
    if (!picture.isNull() && fit == TPictureFit::WholePicture)
        picture = FitPicture(picture, GridSize, GridSize);
    target.AssignPicture(picture);
}

QImage FitPicture(const QImage& picture, int width, int height) {
    return Allocated(ReducedCentre(picture, width, height)
                         .scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}
