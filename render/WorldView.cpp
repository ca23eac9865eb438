// SPDX-License-Identifier: MIT
#include "WorldView.h"

#include <algorithm>
#include <stdexcept>

namespace {

// Maps display pixels to cells of a wrapping world and back, with integer arithmetic on one origin
// per axis. Pixel p lies at origin + p * UnitsPerPixel(zoom): CellAt divides that position down to
// a cell, and Span solves the same equation backwards for the pixel that shows a given cell.
// Fitting, zooming, panning and resizing work out a new origin and hand it to Place, which wraps
// it round the world's length. The fitted zoom depends on world and area, so it is recomputed when
// either changes.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

// For positive b the result is 0..b-1 even when a is negative, where % alone would keep a's sign:
// Mod(-1, 200) is 199.
std::int64_t Mod(std::int64_t a, std::int64_t b) {
    const std::int64_t r = a % b;
    return r < 0 ? r + b : r;
}

// The units one display pixel spans at `zoom`.
std::int64_t UnitsPerPixel(int zoom) {
    return std::int64_t{1} << (MaxViewZoom - zoom);
}

void Check(WorldSize world) {
    if (!IsWorldSize(world))
        throw std::invalid_argument("no world is " + std::to_string(world.Width) + " x " +
                                    std::to_string(world.Height) + " cells");
}

} // namespace

std::string ZoomText(int zoom) {
    return zoom >= 0 ? std::to_string(1 << zoom) : "1/" + std::to_string(1 << -zoom);
}

std::int64_t WorldView::Axis::Extent(int zoom) const {
    if (zoom >= 0)
        return std::int64_t{cells} << zoom;
    const int block = 1 << -zoom;
    // Rounded up, so that a last partial block still gets its pixel: 200 cells at zoom -6 take
    // (200 + 63) / 64 = 4 pixels.
    return (cells + block - 1) / block;
}

int WorldView::Axis::FrameFirst(int zoom) const {
    // Floored: a world wider than the area (at the least zoom) is centred as nearly as one that fits.
    return static_cast<int>(FloorDiv(area - Extent(zoom), 2));
}

int WorldView::Axis::CellAt(int p, int zoom, int fitZoom) const {
    if (p < 0 || p >= area)
        return -1;
    if (Framed(zoom, fitZoom)) {
        const int first = FrameFirst(zoom);
        if (p < first || p >= first + Extent(zoom))
            return -1;
    }
    return static_cast<int>((origin + p * UnitsPerPixel(zoom)) / UnitsPerCell % cells);
}

void WorldView::Axis::Place(std::int64_t position) {
    origin = Mod(position, Length());
}

// For 100 cells at zoom 2 in 800 pixels the frame starts at pixel 200, so the position is -200 * 8
// = -1600, which Place wraps to 1600 of 3200; pixel 200 then lies at 3200 and shows cell 0.
void WorldView::Axis::Fit(int zoom) {
    // Cell 0 at the frame's first pixel: the world whole and unrolled, centred.
    Place(-std::int64_t{FrameFirst(zoom)} * UnitsPerPixel(zoom));
}

void WorldView::Axis::Span(int cell, int near, int zoom, int fitZoom, int& first, int& count) const {
    const bool framed = Framed(zoom, fitZoom);
    const int from = framed ? FrameFirst(zoom) : near; // the copy sought starts or lies about here
    if (zoom >= 0) {
        // The pixels whose corners fall in the cell, and the copies a world's extent apart.
        count = 1 << zoom;
        const std::int64_t period = Extent(zoom);
        const std::int64_t step = UnitsPerPixel(zoom);
        // The first pixel whose corner is at or past the cell's start. With origin 12, cell 1 and
        // step 8 it is pixel 3, at 36; pixel 2, at 28, still shows cell 0.
        const std::int64_t p0 =
            -FloorDiv(origin - std::int64_t{Mod(cell, cells)} * UnitsPerCell, step); // ceiling division
        // One period of pixels from base on holds one start of the cell. Outside a frame, base
        // lies half a period before `near`, so the copy found is the nearest.
        const std::int64_t base = framed ? from : from - (period - count) / 2;
        first = static_cast<int>(base + Mod(p0 - base, period));
        return;
    }
    // Below zoom 0 pixel p's block starts at cell start + p * block, unrolled round the torus.
    count = 1;
    const std::int64_t block = std::int64_t{1} << -zoom;
    const std::int64_t start = origin / UnitsPerCell;
    const std::int64_t lowest = framed ? start + from * block : start + from * block - cells / 2;
    const std::int64_t unrolled = lowest + Mod(cell - lowest, cells);
    // Floored because the cell may lie before `start`: truncation would turn a pixel just left of
    // the area into pixel 0.
    first = static_cast<int>(FloorDiv(unrolled - start, block));
}

WorldView::WorldView(WorldSize world, int areaWidth, int areaHeight) {
    Check(world);
    x_.cells = world.Width;
    y_.cells = world.Height;
    x_.area = std::max(1, areaWidth);
    y_.area = std::max(1, areaHeight);
    Fit();
}

int WorldView::FitZoomOf(WorldSize world, int areaWidth, int areaHeight) {
    Axis x, y;
    x.cells = world.Width;
    y.cells = world.Height;
    x.area = std::max(1, areaWidth);
    y.area = std::max(1, areaHeight);
    // MinViewZoom itself is not tested, being the answer whether it fits or not. 200 cells in 800
    // pixels need 1600 at zoom 3 and exactly 800 at zoom 2, so 2 is returned.
    for (int zoom = MaxViewZoom; zoom > MinViewZoom; --zoom)
        if (x.Extent(zoom) <= x.area && y.Extent(zoom) <= y.area)
            return zoom;
    return MinViewZoom;
}

void WorldView::SetWorld(WorldSize world) {
    // Throws before a field is written, so a refused size leaves the view as it was.
    Check(world);
    x_.cells = world.Width;
    y_.cells = world.Height;
    Fit();
}

void WorldView::SetArea(int areaWidth, int areaHeight) {
    const ViewPoint before = Centre();
    const std::int64_t step = UnitsPerPixel(zoom_);
    // Taken with the old centre, so it must come before the areas change.
    const std::int64_t x = x_.origin + before.X * step, y = y_.origin + before.Y * step;
    x_.area = std::max(1, areaWidth);
    y_.area = std::max(1, areaHeight);
    fit_ = FitZoomOf(World(), x_.area, y_.area);
    const ViewPoint after = Centre();
    x_.Place(x - after.X * step);
    y_.Place(y - after.Y * step);
}

void WorldView::Fit() {
    fit_ = FitZoomOf(World(), x_.area, y_.area);
    zoom_ = fit_;
    x_.Fit(zoom_);
    y_.Fit(zoom_);
}

bool WorldView::SetZoom(int zoom, ViewPoint at) {
    if (zoom < MinViewZoom || zoom > MaxViewZoom)
        return false;
    const std::int64_t before = UnitsPerPixel(zoom_), after = UnitsPerPixel(zoom);
    // Keeps origin + at * step equal before and after: for at.X = 400 and zoom 2 to 3 the step
    // falls from 8 to 4, so the origin grows by 1600.
    x_.Place(x_.origin + at.X * (before - after));
    y_.Place(y_.origin + at.Y * (before - after));
    zoom_ = zoom;
    return true;
}

void WorldView::PanBy(int dx, int dy) {
    const std::int64_t step = UnitsPerPixel(zoom_);
    // Subtracted, since moving the world right puts earlier cells under each pixel.
    x_.Place(x_.origin - dx * step);
    y_.Place(y_.origin - dy * step);
}

std::optional<ViewCell> WorldView::CellAt(ViewPoint p) const {
    const int x = ColumnAt(p.X), y = RowAt(p.Y);
    if (x < 0 || y < 0)
        return std::nullopt;
    return ViewCell{x, y};
}

ViewRect WorldView::CellRect(ViewCell cell, ViewPoint near) const {
    const int fit = FitZoom();
    ViewRect r;
    x_.Span(cell.X, near.X, zoom_, fit, r.Left, r.Width);
    y_.Span(cell.Y, near.Y, zoom_, fit, r.Top, r.Height);
    return r;
}
