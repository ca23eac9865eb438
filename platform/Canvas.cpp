// SPDX-License-Identifier: MIT
#include "Canvas.h"

#include "Bitmap.h"

#include <QRect>

#include <algorithm>
#include <cstring>

namespace {

// Paints pixels x1..x2-1 of row y, already clipped, in the bitmap's own layout.
void FillRun(TBitmap& bitmap, int y, int x1, int x2, TColor c) {
    // The run must be clipped beforehand: ScanLine throws for a row outside the bitmap, but
    // nothing here checks x1 or x2.
    std::uint8_t* row = bitmap.ScanLine(y);
    if (bitmap.BytesPerPixel() == 4) {
        std::fill(reinterpret_cast<std::uint32_t*>(row) + x1, reinterpret_cast<std::uint32_t*>(row) + x2,
                  ColorToPixel(c));
        return;
    }
    for (int x = x1; x < x2; ++x) { // 24-bit: blue, green, red
        // For c = 0x00FF8040 the three bytes become FF, 80, 40; each cast keeps only the low 8
        // bits.
        row[3 * x] = static_cast<std::uint8_t>(c >> 16);
        row[3 * x + 1] = static_cast<std::uint8_t>(c >> 8);
        row[3 * x + 2] = static_cast<std::uint8_t>(c);
    }
}

} // namespace

void TCanvas::Rectangle(int x1, int y1, int x2, int y2) {
    if (x2 <= x1 || y2 <= y1)
        return;
    // QRect corners are inclusive, hence the - 1. Rectangle(-2, 0, 3, 4) on a 10 by 10 bitmap
    // leaves columns 0 to 2, so left is 0 and right, exclusive again, is 3; x1 differs from left,
    // so no left outline is drawn.
    const QRect area = QRect(QPoint(x1, y1), QPoint(x2 - 1, y2 - 1)) & target_.Image().rect();
    if (area.isEmpty())
        return;
    const int left = area.left(), right = area.right() + 1;
    // The brush covers the edges too, so the pen has to come after it.
    for (int y = area.top(); y <= area.bottom(); ++y)
        FillRun(target_, y, left, right, brush_);
    // The outline lies on the rectangle's own edges; an edge outside the bitmap is not drawn.
    if (y1 == area.top())
        FillRun(target_, y1, left, right, pen_);
    if (y2 - 1 == area.bottom())
        FillRun(target_, y2 - 1, left, right, pen_);
    for (int y = area.top(); y <= area.bottom(); ++y) {
        if (x1 == left)
            FillRun(target_, y, x1, x1 + 1, pen_);
        if (x2 == right)
            FillRun(target_, y, x2 - 1, x2, pen_);
    }
}

void TCanvas::Draw(int x, int y, const TBitmap& source) {
    const QImage& picture = source.Image();
    const QRect area = QRect(x, y, picture.width(), picture.height()) & target_.Image().rect();
    if (picture.isNull() || area.isEmpty())
        return;
    // Same format: shares the pixels, no copy (writing into the target then detaches it from them).
    const QImage::Format format = target_.Image().format();
    const QImage rows = picture.format() == format ? picture : picture.convertToFormat(format);
    const int bytesPerPixel = target_.BytesPerPixel();
    const size_t bytes = static_cast<size_t>(area.width()) * bytesPerPixel;
    // What is clipped off the target is skipped in the source as well: with x = -5 and y = -2,
    // target row 0 starts from source row 2, column 5.
    for (int row = area.top(); row <= area.bottom(); ++row)
        std::memmove(target_.ScanLine(row) + area.left() * bytesPerPixel,
                     rows.constScanLine(row - y) + (area.left() - x) * bytesPerPixel, bytes);
}

void TCanvas::SetPixel(int x, int y, TColor c) {
    // FillRun expects a clipped run, so a point outside has to stop here.
    if (target_.Image().rect().contains(x, y))
        FillRun(target_, y, x, x + 1, c);
}

TColor TCanvas::Pixel(int x, int y) const {
    // Reading through the const image and constScanLine never detaches shared pixels, as a
    // writable scan line could.
    const QImage& image = target_.Image();
    if (!image.rect().contains(x, y))
        return NoColor;
    const std::uint8_t* row = image.constScanLine(y);
    if (image.depth() == 32)
        return PixelToColor(reinterpret_cast<const std::uint32_t*>(row)[x]);
    const std::uint8_t* p = row + 3 * x;
    // Stored bytes 10, 20, 30 (hex) give 0x00102030, undoing FillRun's split.
    return static_cast<TColor>(p[2] | (p[1] << 8) | (p[0] << 16));
}
