// SPDX-License-Identifier: MIT
// Drawing the world enlarged four times, through an off-screen image.
#pragma once

#include "Bitmap.h"
#include "Colour.h"
#include "Generation.h"
#include "PaintSurface.h"
#include "World.h"

#include <cstdint>
#include <memory>

// The off-screen image: always the last drawn picture of the world. Created empty at start-up,
// sized 800 x 800 by the window, released (reset to null) when the window closes; once released,
// every drawing that would touch it does nothing.
extern std::unique_ptr<TBitmap> BackBuffer;

// The display area's surface (800 x 800): what PaintBox1 shows.
extern TPaintSurface DisplayArea;

// 0x00BBGGRR from the low byte of each channel.
constexpr TColor CellColour(std::int32_t r, std::int32_t g, std::int32_t b) {
    return static_cast<TColor>((r & 255) | ((g & 255) << 8) | ((b & 255) << 16));
}

// Paints every cell of `world`'s current planes into `target` as a `scale` x `scale` square (scale
// 1..8; the display's 4 by default), cell (x, y) at pixel (scale * x, scale * y), clipped to `target`.
// Draws nothing into a bitmap that is empty or was loaded rather than sized (not 32-bit), or at any
// other scale. At scale 4 into an 800 x 800 bitmap this is the picture the display area shows.
void DrawWorld(const TWorld& world, TBitmap& target, int scale = CellSize);
// Repaints, at scale 4, only the cells of `target` whose next value in `world` differs from the current
// one, in their next colour. Call between ComputeNextGeneration and CommitGeneration.
void DrawChanges(const TWorld& world, TBitmap& target);
// The same from `changes` when they are `world`'s (ChangedCells::Of), by comparing the planes otherwise.
void DrawChanges(const TWorld& world, TBitmap& target, const ChangedCells& changes);

// Repaints every cell of BackBuffer from World's current planes, then shows BackBuffer.
void DrawWorld();
// Repaints only the cells whose next value differs from the current one, in their next colour,
// then shows BackBuffer (even when nothing changed), with the bounds of the changed cells as the display
// area's LastChange. Call between ComputeNextGeneration and CommitGeneration.
void DrawChanges();
// The same from `changes` when they are World's, by comparing the planes otherwise.
void DrawChanges(const ChangedCells& changes);
// Paints the top-left 200 x 200 pixels of `bitmap` one to one onto the display area's top-left
// corner. Fails like LoadWorldFromBitmap for short or narrow pictures.
void PaintSourceBitmap(const TBitmap& bitmap);
