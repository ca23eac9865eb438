// SPDX-License-Identifier: MIT
#include "PaintSurface.h"

#include "Bitmap.h"

#include <QPainter>

#include <algorithm>

namespace {

// Which pixels an image holds: the same while they are only changed in place, another once they are
// replaced (the image resized or assigned anew, or copied off when shared), never reused.
qint64 PixelsKey(const QImage& image) {
    return image.cacheKey() >> 32; // without the count of in-place changes in the low half
}

} // namespace

TPaintSurface::TPaintSurface(int width, int height)
    : width_(width), height_(height), own_(width, height, QImage::Format_RGB32) {
    own_.fill(Qt::black);
}

const QImage& TPaintSurface::Image() const {
    return shown_ ? *shown_ : own_;
}

void TPaintSurface::Draw(int x, int y, const TBitmap& source) {
    if (Show(x, y, source))
        Changed(QRect(0, 0, width_, height_));
}

void TPaintSurface::DrawChanged(const TBitmap& source, const QRect& changed) {
    const QRect whole(0, 0, width_, height_);
    // The same pixels as last shown, changed since only in place: not replaced (a resize, a new picture).
    const bool wasShown = shown_ && shown_ == source.SharedImage() && PixelsKey(*shown_) == shownPixels_;
    if (!Show(0, 0, source))
        return;
    const bool shown = shown_ && shown_ == source.SharedImage(); // live, and of the surface's size
    Changed(wasShown && shown ? changed & whole : whole);
}

// Shows `source` at (x, y): the image itself when it covers the surface exactly, else a copy drawn onto
// the surface's own image. False, doing nothing, for an empty image.
bool TPaintSurface::Show(int x, int y, const TBitmap& source) {
    const QImage& image = source.Image();
    if (image.isNull())
        return false;
    if (x == 0 && y == 0 && image.size() == QSize(width_, height_) &&
        image.format() == QImage::Format_RGB32) {
        shown_ = source.SharedImage();
        shownPixels_ = PixelsKey(*shown_);
        own_ = QImage();
    } else {
        MakeOwn();
        QPainter painter(&own_);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(x, y, image);
    }
    return true;
}

void TPaintSurface::SetPixel(int x, int y, TColor c) {
    SetPixels(x, y, std::span<const TColor>(&c, 1));
}

void TPaintSurface::SetPixels(int x, int y, std::span<const TColor> colours) {
    if (y < 0 || y >= height_)
        return;
    const int first = std::max(x, 0);
    const int end = static_cast<int>(std::min<qsizetype>(x + std::ssize(colours), width_));
    if (first >= end)
        return;
    MakeOwn();
    auto* row = reinterpret_cast<std::uint32_t*>(own_.scanLine(y));
    for (int i = first; i < end; ++i)
        row[i] = ColorToPixel(colours[i - x]);
    Changed(QRect(first, y, end - first, 1));
}

TColor TPaintSurface::Pixel(int x, int y) const {
    const QImage& image = Image();
    if (!image.rect().contains(x, y))
        return NoColor;
    return PixelToColor(image.pixel(x, y));
}

// Stops showing a bitmap's image live: from here on the surface changes only its own pixels.
void TPaintSurface::MakeOwn() {
    if (!shown_)
        return;
    own_ = QImage(width_, height_, QImage::Format_RGB32);
    own_.fill(Qt::black);
    QPainter painter(&own_);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, *shown_); // a plain copy, unless the image was resized since it was drawn
    painter.end();
    shown_.reset();
}

void TPaintSurface::Changed(const QRect& area) {
    lastChange_ = area;
    if (onChanged_)
        onChanged_();
}
