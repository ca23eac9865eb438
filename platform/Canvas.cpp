#include "Canvas.h"

#include "Bitmap.h"

#include <QRect>

#include <algorithm>
#include <cstring>

namespace {

// Paints pixels x1..x2-1 of row y, already clipped, in the bitmap's own layout.
void FillRun(QImage& image, int y, int x1, int x2, TColor c) {
    std::uint8_t* row = image.scanLine(y);
    if (image.depth() == 32) {
        std::fill(reinterpret_cast<std::uint32_t*>(row) + x1, reinterpret_cast<std::uint32_t*>(row) + x2,
                  ColorToPixel(c));
        return;
    }
    for (int x = x1; x < x2; ++x) { // 24-bit: blue, green, red
        row[3 * x] = static_cast<std::uint8_t>(c >> 16);
        row[3 * x + 1] = static_cast<std::uint8_t>(c >> 8);
        row[3 * x + 2] = static_cast<std::uint8_t>(c);
    }
}

} // namespace

void TCanvas::Rectangle(int x1, int y1, int x2, int y2) {
    QImage& image = target_.Image();
    if (x2 <= x1 || y2 <= y1 || image.isNull())
        return;
    const QRect area = QRect(QPoint(x1, y1), QPoint(x2 - 1, y2 - 1)) & image.rect();
    if (area.isEmpty())
        return;
    const int left = area.left(), right = area.right() + 1;
    for (int y = area.top(); y <= area.bottom(); ++y)
        FillRun(image, y, left, right, brush_);
    // The outline lies on the rectangle's own edges; an edge outside the bitmap is not drawn.
    if (y1 == area.top())
        FillRun(image, y1, left, right, pen_);
    if (y2 - 1 == area.bottom())
        FillRun(image, y2 - 1, left, right, pen_);
    for (int y = area.top(); y <= area.bottom(); ++y) {
        if (x1 == left)
            FillRun(image, y, x1, x1 + 1, pen_);
        if (x2 == right)
            FillRun(image, y, x2 - 1, x2, pen_);
    }
}

void TCanvas::Draw(int x, int y, const TBitmap& source) {
    QImage& image = target_.Image();
    const QImage& picture = source.Image();
    if (image.isNull() || picture.isNull())
        return;
    const QRect area = QRect(x, y, picture.width(), picture.height()) & image.rect();
    if (area.isEmpty())
        return;
    // Same format: shares the pixels, no copy.
    const QImage rows =
        picture.format() == image.format() ? picture : picture.convertToFormat(image.format());
    const int bytesPerPixel = image.depth() / 8;
    const size_t bytes = static_cast<size_t>(area.width()) * bytesPerPixel;
    for (int row = area.top(); row <= area.bottom(); ++row)
        std::memmove(image.scanLine(row) + area.left() * bytesPerPixel,
                     rows.constScanLine(row - y) + (area.left() - x) * bytesPerPixel, bytes);
}

void TCanvas::SetPixel(int x, int y, TColor c) {
    QImage& image = target_.Image();
    if (image.rect().contains(x, y))
        FillRun(image, y, x, x + 1, c);
}

TColor TCanvas::Pixel(int x, int y) const {
    const QImage& image = target_.Image();
    if (!image.rect().contains(x, y))
        return NoColor;
    const std::uint8_t* row = image.constScanLine(y);
    if (image.depth() == 32)
        return PixelToColor(reinterpret_cast<const std::uint32_t*>(row)[x]);
    const std::uint8_t* p = row + 3 * x;
    return static_cast<TColor>(p[2] | (p[1] << 8) | (p[0] << 16));
}
