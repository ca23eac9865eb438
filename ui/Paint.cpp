// SPDX-License-Identifier: MIT
#include "Paint.h"

#include "Recording.h"
#include "SizedWorld.h"
#include "StatusLine.h"
#include "WindowView.h"
#include "World.h"
#include "WorldDrawing.h"
#include "WorldHistory.h"

#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QSettings>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

const QString BrushSizeKey = QStringLiteral("BrushSize");
const QString BrushColourKey = QStringLiteral("BrushColour");
constexpr int DefaultBrushSize = 5;
const QColor DefaultBrushColour(255, 200, 0);

int brushSize = DefaultBrushSize;
QColor brushColour = DefaultBrushColour;
bool painting = false;
bool stroking = false;
int lastX = 0, lastY = 0;    // the pointer's pixel at the stroke's last paint
QPointer<QWidget> paintArea; // the display area, while the window is there

} // namespace

void LoadBrush() {
    brushSize = DefaultBrushSize;
    brushColour = DefaultBrushColour;
    // The settings file is outside input: a size that is none of the brush's, or no colour, is ignored.
    const int size = QSettings().value(BrushSizeKey, DefaultBrushSize).toInt();
    if (std::ranges::find(BrushSizes, size) != BrushSizes.end())
        brushSize = size;
    const QColor colour(QSettings().value(BrushColourKey).toString());
    if (colour.isValid())
        brushColour = colour;
}

namespace {

// The side of a cell on the display: at least a pixel, where a pixel shows a block of cells.
int CellSide() {
    if (AtFirstView())
        return CellSize;
    const WorldView& view = WindowView();
    return view.Zoom() >= 0 ? view.PixelsPerCell() : 1;
}

void ShowBrushCursor() {
    if (!paintArea || !painting)
        return;
    const int side = CellSide();
    // Zoomed out, the brush may cover less than a pixel: its outline is then of one pixel.
    const int cells = WindowView().Zoom() >= 0 || AtFirstView()
                          ? brushSize
                          : std::max(1, brushSize / WindowView().CellsPerPixel());
    paintArea->setCursor(BrushCursor(cells, side));
}

void ShowBrush() {
    ShowBrushStatus(BrushStatusText(brushSize, brushColour));
    ShowBrushCursor();
}

// Floor division: a pixel left of or above the area lies in a cell before the first, which wraps.
int CellOf(int pixel) {
    return pixel >= 0 ? pixel / CellSize : -((-pixel + CellSize - 1) / CellSize);
}

// The plane index of cell (x, y) wrapped onto the grid: the world is a torus.
int WrappedIndex(int x, int y) {
    auto wrap = [](int v) { return ((v % GridSize) + GridSize) % GridSize; };
    return PlaneIndex(wrap(x), wrap(y));
}

// PaintAlong through the view of a world zoomed, panned or of another size: the cells the view shows
// along the way, none where it shows black.
void PaintAlongView(int x0, int y0, int x1, int y1) {
    const WorldView& view = WindowView();
    std::vector<int> cells;
    const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    std::optional<ViewCell> last;
    for (int s = 0; s <= steps; ++s) {
        const double t = steps == 0 ? 0.0 : static_cast<double>(s) / steps;
        const std::optional<ViewCell> cell = view.CellAt({static_cast<int>(std::lround(x0 + t * (x1 - x0))),
                                                          static_cast<int>(std::lround(y0 + t * (y1 - y0)))});
        if (!cell || cell == last)
            continue;
        last = cell;
        const std::vector<int> square = BrushCells(cell->X, cell->Y, brushSize, view.World());
        cells.insert(cells.end(), square.begin(), square.end());
    }
    if (SizedWorldShown())
        PaintSizedWorld(cells, brushColour.red(), brushColour.green(), brushColour.blue());
    else
        PaintWithHistory(cells, brushColour.red(), brushColour.green(), brushColour.blue());
    ShowWorld();
}

// Paints the brush on every cell the pointer passed from pixel (x0, y0) to (x1, y1), then shows the world.
void PaintAlong(int x0, int y0, int x1, int y1) {
    if (!AtFirstView()) {
        PaintAlongView(x0, y0, x1, y1);
        return;
    }
    std::vector<int> cells;
    const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    int lastCellX = 0, lastCellY = 0;
    for (int s = 0; s <= steps; ++s) {
        // One pixel a step, so each cell painted touches the one before: the line has no gaps.
        const double t = steps == 0 ? 0.0 : static_cast<double>(s) / steps;
        const int cx = CellOf(static_cast<int>(std::lround(x0 + t * (x1 - x0))));
        const int cy = CellOf(static_cast<int>(std::lround(y0 + t * (y1 - y0))));
        if (s > 0 && cx == lastCellX && cy == lastCellY)
            continue;
        lastCellX = cx;
        lastCellY = cy;
        const std::vector<int> square = BrushCells(cx, cy, brushSize);
        cells.insert(cells.end(), square.begin(), square.end());
    }
    PaintWithHistory(cells, brushColour.red(), brushColour.green(), brushColour.blue());
    DrawWorld();
}

// The colour of the cell the view shows at display pixel (x, y); none where it shows black.
std::optional<QColor> ColourAt(int x, int y) {
    const std::optional<ViewCell> cell = WindowView().CellAt({x, y});
    if (!cell)
        return std::nullopt;
    if (SizedWorldShown()) {
        const ByteWorld& world = SizedWorldCells();
        return QColor(world.Column(0, cell->X)[cell->Y], world.Column(1, cell->X)[cell->Y],
                      world.Column(2, cell->X)[cell->Y]);
    }
    const int i = PlaneIndex(cell->X, cell->Y);
    return QColor(World.CurrentRed[i] & 255, World.CurrentGreen[i] & 255, World.CurrentBlue[i] & 255);
}

} // namespace

void PaintOn(QWidget* area) {
    paintArea = area;
}

int LargerBrush(int size) {
    const auto it = std::ranges::upper_bound(BrushSizes, size);
    return it == BrushSizes.end() ? BrushSizes.back() : *it;
}

int SmallerBrush(int size) {
    const auto it = std::ranges::lower_bound(BrushSizes, size);
    return it == BrushSizes.begin() ? BrushSizes.front() : *std::prev(it);
}

std::vector<int> BrushCells(int x, int y, int size) {
    std::vector<int> cells;
    cells.reserve(static_cast<std::size_t>(size) * size);
    const int half = size / 2;
    for (int dx = -half; dx <= half; ++dx)
        for (int dy = -half; dy <= half; ++dy)
            cells.push_back(WrappedIndex(x + dx, y + dy));
    return cells;
}

std::vector<int> BrushCells(int x, int y, int size, WorldSize world) {
    auto wrap = [](int v, int n) { return ((v % n) + n) % n; };
    std::vector<int> cells;
    cells.reserve(static_cast<std::size_t>(size) * size);
    const int half = size / 2;
    for (int dx = -half; dx <= half; ++dx)
        for (int dy = -half; dy <= half; ++dy)
            cells.push_back(wrap(x + dx, world.Width) * world.Height + wrap(y + dy, world.Height));
    return cells;
}

int BrushSize() {
    return brushSize;
}

QColor BrushColour() {
    return brushColour;
}

void SetBrushSize(int size) {
    brushSize = size;
    QSettings().setValue(BrushSizeKey, size);
    ShowBrush();
}

void SetBrushColour(const QColor& colour) {
    brushColour = colour.toRgb();
    QSettings().setValue(BrushColourKey, brushColour.name());
    ShowBrush();
}

QString BrushStatusText(int size, const QColor& colour) {
    return QStringLiteral("Brush: %1 %2, (%3, %4, %5)")
        .arg(size)
        .arg(size == 1 ? QStringLiteral("cell") : QStringLiteral("cells"))
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue());
}

QCursor BrushCursor(int size) {
    return BrushCursor(size, CellSize);
}

QCursor BrushCursor(int size, int cellSide) {
    const int side = size * cellSide;
    QPixmap outline(side + 2, side + 2); // the outline lies just outside the cells it covers
    outline.fill(Qt::transparent);
    QPainter painter(&outline);
    painter.setPen(Qt::black);
    painter.drawRect(0, 0, side + 1, side + 1);
    if (side >= 4) {
        painter.setPen(Qt::white); // seen on dark cells too
        painter.drawRect(1, 1, side - 1, side - 1);
    }
    painter.end();
    const int middle = 1 + (size / 2) * cellSide + cellSide / 2;
    return QCursor(outline, middle, middle);
}

void BrushViewChanged() {
    ShowBrushCursor();
}

void SetPainting(bool on) {
    if (!on)
        PaintRelease();
    painting = on;
    if (!paintArea)
        return;
    if (on) {
        ShowBrush();
    } else {
        paintArea->unsetCursor();
        ShowBrushStatus(QString());
    }
}

bool Painting() {
    return painting;
}

bool PaintPress(int x, int y, bool alt) {
    if (!painting)
        return false;
    if (alt && !AtFirstView()) {
        if (const std::optional<QColor> colour = ColourAt(x, y))
            SetBrushColour(*colour);
        return true;
    }
    if (alt) {
        const int i = WrappedIndex(CellOf(x), CellOf(y));
        SetBrushColour(
            QColor(World.CurrentRed[i] & 255, World.CurrentGreen[i] & 255, World.CurrentBlue[i] & 255));
        return true;
    }
    stroking = true;
    lastX = x;
    lastY = y;
    PaintAlong(x, y, x, y);
    return true;
}

void PaintMove(int x, int y) {
    if (!stroking)
        return;
    PaintAlong(lastX, lastY, x, y);
    lastX = x;
    lastY = y;
}

void PaintRelease() {
    if (!stroking)
        return;
    stroking = false;
    if (SizedWorldShown())
        EndSizedStroke();
    else
        EndStrokeInHistory();
    RecordShownFrame();
}
