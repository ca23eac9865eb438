// SPDX-License-Identifier: MIT
// Drawing on a bitmap: the few canvas operations the program uses.
#pragma once

#include "Colour.h"

class TBitmap;

class TCanvas {
public:
    explicit TCanvas(TBitmap& target) : target_(target) {}

    void SetBrushColor(TColor c) { brush_ = c; }
    void SetPenColor(TColor c) { pen_ = c; }
    TColor BrushColor() const { return brush_; }
    TColor PenColor() const { return pen_; }

    // Fills X1..X2-1 by Y1..Y2-1 with the brush colour and outlines that area with a one-pixel pen
    // line; with pen and brush of one colour it is a solid block. Clipped to the bitmap; an area with
    // X2 <= X1 or Y2 <= Y1 draws nothing.
    void Rectangle(int x1, int y1, int x2, int y2);

    // Copies the whole of `source` with its top-left corner at (x, y), clipped to the bitmap.
    void Draw(int x, int y, const TBitmap& source);

    // Sets one pixel; outside the bitmap it does nothing.
    void SetPixel(int x, int y, TColor c);
    // Outside the bitmap: NoColor.
    TColor Pixel(int x, int y) const;

    static constexpr TColor NoColor = ::NoColor;

private:
    TBitmap& target_;
    TColor brush_ = 0x00FFFFFF;
    TColor pen_ = 0x00000000;
};
