// SPDX-License-Identifier: MIT
// A picture held in memory, with row access: what the program asks of an image.
//
// A bitmap loaded from a file always holds 24-bit rows of blue, green, red bytes (3 bytes a pixel,
// whatever the file stored), so a reader of ScanLine never needs to know the file's format. A bitmap
// that is sized rather than loaded (the off-screen image) holds 32-bit pixels 0xFFRRGGBB.
#pragma once

#include "Colour.h"

#include <QImage>

#include <cstdint>
#include <memory>
#include <string>

class TCanvas;

class TBitmap {
public:
    TBitmap(); // empty: 0 x 0
    ~TBitmap();
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    int Width() const;
    int Height() const;
    // Resizing keeps the pixels that still fit; new pixels are black.
    void SetWidth(int width);
    void SetHeight(int height);

    // 3 for a loaded picture, 4 for a sized one.
    int BytesPerPixel() const;

    // The first byte of row `row`, row 0 at the top. Throws EPlatformError
    // "Scan line index out of range" unless 0 <= row < Height().
    std::uint8_t* ScanLine(int row);
    const std::uint8_t* ScanLine(int row) const;

    // Replaces the picture by the whole picture in `fileName` (any format: ReadPicture in
    // PictureFile.h says what is refused). On failure throws EPlatformError and leaves the bitmap
    // exactly as it was.
    void LoadFromFile(const std::string& fileName);

    // Replaces the picture by `picture`, converted to 24-bit blue, green, red rows (alpha ignored).
    // The loader's last step; tests use it to make pictures in memory.
    void AssignPicture(const QImage& picture);

    TCanvas& Canvas();

    // The pixels, read-only: writing goes through ScanLine or the canvas, so only the bitmap itself
    // replaces its image and its size and format always describe it. SharedImage() shares the QImage
    // object itself with whatever shows it (see PaintSurface.h), not a copy, so the viewer sees every
    // later change.
    std::shared_ptr<const QImage> SharedImage() const { return image_; }
    const QImage& Image() const { return *image_; }

private:
    void Resize(int width, int height);
    void Assign(QImage&& picture); // converts a decoded picture to 24-bit rows, in place when it can

    std::shared_ptr<QImage> image_; // null image while either side is 0
    int width_ = 0;
    int height_ = 0;
    QImage::Format format_ = QImage::Format_RGB32; // Format_BGR888 once a picture is loaded
    std::unique_ptr<TCanvas> canvas_;
};
