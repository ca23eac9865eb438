// SPDX-License-Identifier: MIT
// What a display area shows: the image drawn onto it last, plus any pixels set on it since.
//
// Drawing a whole image at (0, 0) does not copy it: the surface shows that image itself and sees
// every later change to it, so a generation costs no copy here; the widget's paint is the one copy.
// Setting a pixel first gives the surface its own copy of what it shows, then changes that.
#pragma once

#include "Colour.h"

#include <QImage>
#include <QRect>

#include <functional>
#include <memory>
#include <span>

class TBitmap;

class TPaintSurface {
public:
    TPaintSurface(int width, int height); // black until something is drawn

    int Width() const { return width_; }
    int Height() const { return height_; }

    void Draw(int x, int y, const TBitmap& source);
    // Shows `source` whole at (0, 0), as Draw does, when only `changed` of it differs from what the surface
    // showed last: then only that part is reported changed (all of it when the surface showed another image).
    void DrawChanged(const TBitmap& source, const QRect& changed);
    void SetPixel(int x, int y, TColor c); // outside the surface: nothing
    // Sets the run of pixels along row y that starts at x, clipped: one change, however long.
    void SetPixels(int x, int y, std::span<const TColor> colours);
    TColor Pixel(int x, int y) const; // outside the surface: NoColor

    // The image to paint now (width x height, 32-bit).
    const QImage& Image() const;

    // Called once after every change, so the widget showing the surface can schedule a repaint.
    void SetOnChanged(std::function<void()> onChanged) { onChanged_ = std::move(onChanged); }
    // The part of the surface the latest change touched (empty when it changed no pixel).
    const QRect& LastChange() const { return lastChange_; }

private:
    bool Show(int x, int y, const TBitmap& source);
    void MakeOwn();
    void Changed(const QRect& area);

    int width_;
    int height_;
    std::shared_ptr<const QImage> shown_; // an image drawn whole at (0, 0), shown live
    qint64 shownPixels_ = 0;              // which pixels it held when last drawn
    QImage own_;                          // used when shown_ is null
    std::function<void()> onChanged_;
    QRect lastChange_;
};
