#include "Canvas.h"
// Placeholder until the canvas lands.
void TCanvas::Rectangle(int, int, int, int) {}
void TCanvas::Draw(int, int, const TBitmap&) {}
void TCanvas::SetPixel(int, int, TColor) {}
TColor TCanvas::Pixel(int, int) const {
    return 0;
}
