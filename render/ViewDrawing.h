// SPDX-License-Identifier: MIT
// Drawing what a WorldView shows of a world into a 32-bit picture of the display area: each pixel the
// colour of its cell (WorldView::CellAt), below one pixel a cell the mean of its block of cells, channel
// by channel, rounded to the nearest with halves up; black where no world is shown. It draws from the
// byte world the window keeps for worlds of any size, or from the window's 200 x 200 world (the low
// byte of each channel, as DrawWorld): the 200 x 200 world fitted is DrawWorld's picture, pixel for
// pixel. Several threads may share a drawing, each a band of display rows: the same picture for any
// number of them.
#pragma once

#include "ByteWorld.h"
#include "World.h"
#include "WorldView.h"

#include <QImage>

class SweepThreads;

// Draws `world` as `view` shows it into `image`, made first the area's size in Format_RGB32 when it is
// not (throws EPlatformError "Out of memory" when it cannot be), by the bands of `threads` or by this
// thread alone. False, and nothing drawn, when the view is of a world of another size.
bool DrawView(const WorldView& view, const ByteWorld& world, QImage& image, SweepThreads* threads = nullptr);
// The same from the current planes of a 200 x 200 world.
bool DrawView(const WorldView& view, const TWorld& world, QImage& image, SweepThreads* threads = nullptr);

// The display area's picture for the window to keep and show, which only DrawView changes: it remembers
// where the last drawing left black, and a drawing whose black is the same writes the world's pixels
// alone. Around a fitted world that is most of the area, written once, not once a generation.
class ViewImage {
public:
    const QImage& Image() const { return image_; }

private:
    friend bool DrawView(const WorldView&, const ByteWorld&, ViewImage&, SweepThreads*);
    friend bool DrawView(const WorldView&, const TWorld&, ViewImage&, SweepThreads*);
    QImage image_;
    ViewRect shown_; // where the last drawing showed the world; black elsewhere
};

// DrawView into the kept picture: the same pixels as into a QImage.
bool DrawView(const WorldView& view, const ByteWorld& world, ViewImage& image,
              SweepThreads* threads = nullptr);
bool DrawView(const WorldView& view, const TWorld& world, ViewImage& image, SweepThreads* threads = nullptr);
