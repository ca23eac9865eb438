#include "Bitmap.h"

#include "Canvas.h"
#include "Exception.h"

#include <algorithm>
#include <cstring>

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
            const size_t bytes = static_cast<size_t>(std::min(width, image_->width())) * BytesPerPixel();
            for (int y = 0; y < rows; ++y)
                std::memcpy(resized.scanLine(y), image_->constScanLine(y), bytes);
        }
    }
    *image_ = std::move(resized);
    width_ = width;
    height_ = height;
}

namespace {

// Alpha is ignored: a pixel's red, green and blue count as stored, whatever its alpha. So an alpha
// format is read as its opaque twin of the same layout; converting it instead could premultiply.
void DropAlpha(QImage& picture) {
    switch (picture.format()) {
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        picture.reinterpretAsFormat(QImage::Format_RGB32);
        break;
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBA8888_Premultiplied:
        picture.reinterpretAsFormat(QImage::Format_RGBX8888);
        break;
    case QImage::Format_A2BGR30_Premultiplied:
        picture.reinterpretAsFormat(QImage::Format_BGR30);
        break;
    case QImage::Format_A2RGB30_Premultiplied:
        picture.reinterpretAsFormat(QImage::Format_RGB30);
        break;
    case QImage::Format_RGBA64:
    case QImage::Format_RGBA64_Premultiplied:
        picture.reinterpretAsFormat(QImage::Format_RGBX64);
        break;
    case QImage::Format_RGBA16FPx4:
    case QImage::Format_RGBA16FPx4_Premultiplied:
        picture.reinterpretAsFormat(QImage::Format_RGBX16FPx4);
        break;
    case QImage::Format_RGBA32FPx4:
    case QImage::Format_RGBA32FPx4_Premultiplied:
        picture.reinterpretAsFormat(QImage::Format_RGBX32FPx4);
        break;
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
    case QImage::Format_Indexed8: {
        QList<QRgb> table = picture.colorTable();
        for (QRgb& colour : table)
            colour |= 0xFF000000;
        picture.setColorTable(table);
        break;
    }
    default: // the premultiplied packed formats: their stored colours are already premultiplied
        if (picture.hasAlphaChannel()) {
            picture.convertTo(QImage::Format_ARGB32_Premultiplied);
            picture.reinterpretAsFormat(QImage::Format_RGB32);
        }
    }
}

} // namespace

void TBitmap::AssignPicture(const QImage& picture) {
    Assign(QImage(picture));
}

void TBitmap::Assign(QImage&& picture) {
    if (!picture.isNull()) {
        DropAlpha(picture);
        picture.convertTo(QImage::Format_BGR888); // in place when the picture is not shared
        if (picture.isNull())
            throw EPlatformError("Out of memory");
    }
    format_ = QImage::Format_BGR888;
    width_ = picture.width();
    height_ = picture.height();
    *image_ = std::move(picture);
}

std::uint8_t* TBitmap::ScanLine(int row) {
    if (row < 0 || row >= height_ || image_->isNull())
        throw EPlatformError("Scan line index out of range");
    return image_->scanLine(row);
}

const std::uint8_t* TBitmap::ScanLine(int row) const {
    if (row < 0 || row >= height_ || image_->isNull())
        throw EPlatformError("Scan line index out of range");
    return image_->constScanLine(row);
}

TCanvas& TBitmap::Canvas() {
    return *canvas_;
}
