// SPDX-License-Identifier: MIT
#include "Bitmap.h"

#include "Canvas.h"
#include "Exception.h"

#include <algorithm>
#include <cstring>

// Keeps a picture as a QImage with width and height stored beside it. The sizes are separate
// because a null QImage cannot remember one side: SetWidth(200) at height 0 stores 200 and
// allocates nothing until SetHeight gives a height. Resize and Assign replace the pixels, and
// ScanLine hands out their rows.
TBitmap::TBitmap() : image_(std::make_shared<QImage>()), canvas_(std::make_unique<TCanvas>(*this)) {}

TBitmap::~TBitmap() = default;

int TBitmap::Width() const {
    return width_;
}
int TBitmap::Height() const {
    return height_;
}

int TBitmap::BytesPerPixel() const {
    return format_ == QImage::Format_BGR888 ? 3 : 4;
}

void TBitmap::SetWidth(int width) {
    Resize(width, height_);
}
void TBitmap::SetHeight(int height) {
    Resize(width_, height);
}

// Keeps the top-left part that fits and makes new pixels black. The new image is complete before
// any member changes, so running out of memory leaves the bitmap as it was.
void TBitmap::Resize(int width, int height) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == width_ && height == height_)
        return;
    QImage resized;
    if (width > 0 && height > 0) {
        resized = QImage(width, height, format_);
        if (resized.isNull())
            throw EPlatformError("Out of memory");
        resized.fill(Qt::black);
        if (!image_->isNull()) {
            const int rows = std::min(height, image_->height());
            // Only the pixels both widths share are copied, since the padding at a row's end may
            // differ.
            const size_t bytes = static_cast<size_t>(std::min(width, image_->width())) * BytesPerPixel();
            for (int y = 0; y < rows; ++y)
                std::memcpy(resized.scanLine(y), image_->constScanLine(y), bytes);
        }
    }
    *image_ = std::move(resized);
    width_ = width;
    height_ = height;
}

void TBitmap::AssignPicture(const QImage& picture) {
    // The QImage copy shares its pixels until Assign converts it, so the caller's picture keeps
    // its format.
    Assign(QImage(picture));
}

void TBitmap::Assign(QImage&& picture) {
    if (!picture.isNull()) {
        // In place when the picture is not shared. Alpha is dropped, each pixel keeping the red, green
        // and blue it stores (not premultiplied), which the picture tests hold Qt to.
        picture.convertTo(QImage::Format_BGR888);
        if (picture.isNull())
            throw EPlatformError("Out of memory");
    }
    // Set only after the conversion has succeeded. A null picture arrives here too and gives a
    // bitmap of 0 x 0.
    format_ = QImage::Format_BGR888;
    width_ = picture.width();
    height_ = picture.height();
    *image_ = std::move(picture);
}

std::uint8_t* TBitmap::ScanLine(int row) {
    // The null check matters when the height is set but the width is still 0: the row is in range,
    // yet there are no pixels.
    if (row < 0 || row >= height_ || image_->isNull())
        throw EPlatformError("Scan line index out of range");
    return image_->scanLine(row);
}

const std::uint8_t* TBitmap::ScanLine(int row) const {
    if (row < 0 || row >= height_ || image_->isNull())
        throw EPlatformError("Scan line index out of range");
    // Unlike scanLine, constScanLine does not detach, so reading never copies shared pixels.
    return image_->constScanLine(row);
}

TCanvas& TBitmap::Canvas() {
    return *canvas_;
}
