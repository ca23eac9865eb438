// SPDX-License-Identifier: MIT
#include "Paint.h"

#include "Recording.h"
#include "StatusLine.h"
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

void ShowBrush() {
    ShowBrushStatus(BrushStatusText(brushSize, brushColour));
    if (paintArea && painting)
        paintArea->setCursor(BrushCursor(brushSize));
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

// Paints the brush on every cell the pointer passed from pixel (x0, y0) to (x1, y1), then shows the world.
void PaintAlong(int x0, int y0, int x1, int y1) {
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
    const int side = size * CellSize;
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
    const int middle = 1 + (size / 2) * CellSize + CellSize / 2;
    return QCursor(outline, middle, middle);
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
    EndStrokeInHistory();
    RecordShownFrame();
}
