// SPDX-License-Identifier: MIT
// Painting on the world with the mouse: the brush (a square of 1, 3, 5 or 9 cells and a colour, both kept
// across starts), the strokes it paints into the window's history, and how the brush shows itself (the
// status line and the pointer's outline over the display area).
#pragma once

#include "WorldSize.h"

#include <QColor>
#include <QCursor>
#include <QString>

#include <array>
#include <vector>

class QWidget;

// The brush's sides in cells, smallest first: `[` and `]` step through them.
inline constexpr std::array<int, 4> BrushSizes{1, 3, 5, 9};

// The next size up (`]`) or down (`[`) from `size`; the largest and the smallest stay.
int LargerBrush(int size);
int SmallerBrush(int size);

// The plane indices of the square of side `size` centred on cell (x, y), wrapping at the edges: the
// world is a torus. x and y may lie outside 0..199 (a drag beyond the area).
std::vector<int> BrushCells(int x, int y, int size);

// The same in a world of `size` (WorldSize.h): cell (x, y) is x * Height + y, as in the 200 x 200 world.
std::vector<int> BrushCells(int x, int y, int size, WorldSize world);

// Reads the brush from the settings, as the window does at its start (a value that is none of the
// brush's is ignored).
void LoadBrush();
// The brush as it stands.
int BrushSize();
QColor BrushColour();
// Change the brush, remember it, and say so in the status line (and the pointer, while painting).
void SetBrushSize(int size);
void SetBrushColour(const QColor& colour);

// "Brush: 5 cells, (255, 200, 0)" ("1 cell" for the smallest).
QString BrushStatusText(int size, const QColor& colour);
// The outline of a brush of `size` cells as the display shows cells (four pixels a side), its hot spot
// on the middle cell.
QCursor BrushCursor(int size);
// The same for cells of `cellSide` display pixels (at least 1).
QCursor BrushCursor(int size, int cellSide);
// The view zoomed: the pointer's outline, while painting, takes the new side of a cell.
void BrushViewChanged();

// The display area painted on: its pointer shows the brush's outline while painting (nullptr: no area, as
// before the window starts and after it goes; the brush then changes and shows nowhere).
void PaintOn(QWidget* area);

// Painting on or off: the pointer's outline over the display and the status line follow; off ends a
// stroke in progress.
void SetPainting(bool on);
bool Painting();

// The left button went down at display pixel (x, y): with Paint on, starts a stroke there, or with Alt
// takes that cell's colour as the brush colour. False when Paint is off (the button does what it did).
bool PaintPress(int x, int y, bool alt);
// The pointer moved to (x, y): a stroke in progress paints every cell along the way from where it was.
void PaintMove(int x, int y);
// The left button went up: the stroke in progress ends as one step of the history, recorded as a frame.
void PaintRelease();
