#include "PaintSurface.h"
// Placeholder until the display surface lands.
TPaintSurface::TPaintSurface(int width, int height) : width_(width), height_(height) {}
void TPaintSurface::Draw(int, int, const TBitmap&) {}
void TPaintSurface::SetPixel(int, int, TColor) {}
TColor TPaintSurface::Pixel(int, int) const {
    return 0;
}
const QImage& TPaintSurface::Image() const {
    return own_;
}
