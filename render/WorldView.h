// SPDX-License-Identifier: MIT
// The view of a world in the display area: how many display pixels a cell takes (a zoom in steps of
// two, 1/64 to 32), where the world lies under the area, which cell a display point shows and where a
// cell is drawn. The drawing (ViewDrawing.h), the probe, the brush and the pointer all ask this one
// object: nothing else computes which cell is under a pixel.
//
// Where the world lies is kept exactly, in 32nds of a cell (one pixel at the largest zoom): a display
// pixel spans 2^(5 - zoom) of them, so every zoom about a point and its way back land on the same place,
// with nothing rounded on the way. Display pixel p of an axis shows the cell under its top-left corner,
// at `origin + p * span`, counted round the torus; below one pixel a cell, the block of cells from that
// one on (the world wraps, so every block is full).
//
// What an axis shows: while the zoom is at least the fitted one and the world's extent on that axis is
// at most the area's, one copy of the world, in a frame of that extent centred in the area with black
// either side of it; a drag then rolls the world round the torus inside the frame. Otherwise (zoomed
// out past the fit by hand, or a world wider than the area) the torus tiles the whole axis, the world
// shown as many times as it fits.
#pragma once

#include "WorldSize.h"

#include <cstdint>
#include <optional>
#include <string>

// A display pixel, counted from the area's top-left corner.
struct ViewPoint {
    int X = 0, Y = 0;
    friend bool operator==(const ViewPoint&, const ViewPoint&) = default;
};

// A cell of the world: column X, row Y.
struct ViewCell {
    int X = 0, Y = 0;
    friend bool operator==(const ViewCell&, const ViewCell&) = default;
};

// Display pixels Left..Left+Width-1, Top..Top+Height-1; it may reach past the area's edges.
struct ViewRect {
    int Left = 0, Top = 0, Width = 0, Height = 0;
    friend bool operator==(const ViewRect&, const ViewRect&) = default;
};

// The zoom is the base-2 logarithm of the display pixels a cell: -6 (a pixel for 64 x 64 cells) to 5
// (32 x 32 pixels a cell).
constexpr int MinViewZoom = -6;
constexpr int MaxViewZoom = 5;
// The window's display area, when not full screen.
constexpr int DefaultViewArea = 800;

// "1/64" .. "1/2", "1", "2" .. "32": the display pixels a cell at `zoom`.
std::string ZoomText(int zoom);

class WorldView {
public:
    // `world` (IsWorldSize: else std::invalid_argument) in an area of `areaWidth` x `areaHeight` pixels
    // (a side under 1 counts as 1), fitted (Fit).
    explicit WorldView(WorldSize world = {}, int areaWidth = DefaultViewArea,
                       int areaHeight = DefaultViewArea);

    // The largest zoom at which `world` fits the area on both axes; the smallest zoom where none does.
    static int FitZoomOf(WorldSize world, int areaWidth, int areaHeight);

    WorldSize World() const { return {x_.cells, y_.cells}; }
    int AreaWidth() const { return x_.area; }
    int AreaHeight() const { return y_.area; }
    // The area's centre, about which the window's zoom commands zoom.
    ViewPoint Centre() const { return {x_.area / 2, y_.area / 2}; }

    // Another world (IsWorldSize: else std::invalid_argument, and nothing changes), shown fitted.
    void SetWorld(WorldSize world);
    // Another area (full screen and back): the zoom is kept, and the point of the world at the old
    // area's centre comes to the new one's.
    void SetArea(int areaWidth, int areaHeight);

    int Zoom() const { return zoom_; }
    int FitZoom() const { return fit_; }
    // 2^zoom display pixels a cell side from zoom 0 up, else 1.
    int PixelsPerCell() const { return zoom_ >= 0 ? 1 << zoom_ : 1; }
    // 2^-zoom cells a pixel side below zoom 0 (the block whose mean a pixel shows), else 1.
    int CellsPerPixel() const { return zoom_ < 0 ? 1 << -zoom_ : 1; }

    // The fitted zoom, the world's centre at the area's centre: how a world opens.
    void Fit();
    // `zoom` with the point of the world under display point `at` kept there; false, and nothing
    // changes, outside MinViewZoom..MaxViewZoom.
    bool SetZoom(int zoom, ViewPoint at);
    bool ZoomIn(ViewPoint at) { return SetZoom(zoom_ + 1, at); }
    bool ZoomOut(ViewPoint at) { return SetZoom(zoom_ - 1, at); }
    bool ZoomIn() { return ZoomIn(Centre()); }
    bool ZoomOut() { return ZoomOut(Centre()); }

    // Moves the world with a pointer dragged by (dx, dy) display pixels: the point that was under it
    // is under it again, counted round the torus.
    void PanBy(int dx, int dy);

    // The cell display point `p` shows (below zoom 0 the first cell of its block); none outside the
    // area or where it is black.
    std::optional<ViewCell> CellAt(ViewPoint p) const;
    // Display column px's cell column, or -1 where the column is black or outside the area; RowAt the
    // same for rows. CellAt is both together; the drawing walks them.
    int ColumnAt(int px) const { return x_.CellAt(px, zoom_, fit_); }
    int RowAt(int py) const { return y_.CellAt(py, zoom_, fit_); }

    // Where `cell` is drawn: its PixelsPerCell square, or below zoom 0 the one pixel whose block holds
    // it. Where the world is shown more than once, the copy nearest `near`; in a frame, the one copy.
    // A cell outside the world gives the rect of the cell it is round the torus.
    ViewRect CellRect(ViewCell cell, ViewPoint near) const;
    ViewRect CellRect(ViewCell cell) const { return CellRect(cell, Centre()); }

    // Positions in 32nds of a cell: a display pixel at zoom z is 2^(5 - z) of them.
    static constexpr int UnitsPerCell = 1 << MaxViewZoom;

    // The same world, area, zoom and place.
    friend bool operator==(const WorldView&, const WorldView&) = default;

private:
    // One axis: its cells, its area's pixels and the position of its pixel 0, 0 <= origin < cells * 32.
    struct Axis {
        int cells = GridSize;
        int area = DefaultViewArea;
        std::int64_t origin = 0;

        friend bool operator==(const Axis&, const Axis&) = default;
        std::int64_t Length() const { return std::int64_t{cells} * UnitsPerCell; }
        // The pixels one copy of the world takes (below zoom 0 the last one's block wraps).
        std::int64_t Extent(int zoom) const;
        // Whether the axis shows one copy in a frame, whose first pixel is then FrameFirst.
        bool Framed(int zoom, int fitZoom) const { return zoom >= fitZoom && Extent(zoom) <= area; }
        int FrameFirst(int zoom) const;
        int CellAt(int p, int zoom, int fitZoom) const;
        void Place(std::int64_t position); // origin = position round the torus
        void Fit(int zoom);
        // Rect's first pixel and pixel count of `cell` on this axis.
        void Span(int cell, int near, int zoom, int fitZoom, int& first, int& count) const;
    };

    Axis x_, y_;
    int zoom_ = 2;
    int fit_ = 2; // FitZoomOf the world and the area
};
