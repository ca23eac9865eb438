// SPDX-License-Identifier: MIT
// The view of the window's world in the display area, whatever its size, and the commands that zoom and
// pan it. The 200 x 200 world has a view too: while it stays as the world opens (four pixels a cell,
// unpanned) the world is drawn as it always was, a generation's changed cells alone; once the user
// zooms or drags, every picture of it is drawn through its view.
#pragma once

#include "WorldView.h"

#include <QImage>

// The view of the world the window shows.
WorldView& WindowView();
// Whether the 200 x 200 world shows as it opens; false while a world of another size shows.
bool AtFirstView();
// The 200 x 200 world's view as it opens: for each picture or random world opened at that size.
void FitStandardView();

// The area the views show in: the display area's, or the screen's while full screen; a world opened
// meanwhile takes it too.
void SetViewArea(int width, int height);

// What the view shows now: the full screen's picture while it shows (`fullScreen`, set by it; nullptr
// when it leaves), else the display area's. What Save View and Copy View keep.
const QImage& ShownView();
void ShowViewOnFullScreen(const QImage* fullScreen);
// Whether the full screen shows the view, from ShowViewOnFullScreen(picture) to nullptr.
bool FullScreenShown();
// The view drawn as the display area would show it now: the same zoom, the world point at the centre
// of the screen at the centre of a DefaultViewArea square. What a recording keeps while full screen,
// whose frames stay the display area's size.
const QImage& DisplayAreaFrame();

// The whole world into the display area as its view shows it.
void ShowWorld();

// The zoom commands, about display point `at` (that point of the world stays there), then the world
// shown: `steps` zooms in (negative: out) within 1/64..32; Fit World; one pixel a cell.
void ZoomWindowView(int steps, ViewPoint at);
void FitWindowView();
void OnePixelACellView();
// Moves the world with a pointer dragged by (dx, dy) pixels, round the torus.
void PanWindowView(int dx, int dy);
