// SPDX-License-Identifier: MIT
// A run: the window's Open of a picture followed by N Steps, on a world of the caller's, with the
// engine, the loader and the drawing the window uses.
#pragma once

#include "Bitmap.h"
#include "RuleFile.h"
#include "World.h"

#include <QString>

#include <array>
#include <cstdint>

class TFrameSink;
class TProgress;

// Reads `fileName` as the window's Open does (its top-left 200 x 200 pixels, or the whole picture
// fitted). Throws EPlatformError with the window's message for the picture.
void OpenRunPicture(TBitmap& picture, const QString& fileName, bool fit);

// The window's reset: `picture` into the current planes, the next planes cleared; then the rule and the
// divisors (red, green, blue) a run uses. Throws EPlatformError as the window's reset does for a
// picture of fewer than 200 rows or columns.
void ResetRun(TWorld& world, const TBitmap& picture, const RuleChoice& rule,
              const std::array<int, 3>& divisors);

// `generations` generations (0..2^63 - 1), as the window's Step makes them. Hands generations 0, every,
// 2 * every, ... up to `generations` to `sink` (when given) and counts each generation made on
// `progress` (when given).
void RunGenerations(TWorld& world, std::int64_t generations, int every = 1, TFrameSink* sink = nullptr,
                    TProgress* progress = nullptr);

// Goes on from `world` at generation `from` to generation `to` (from <= to), as RunGenerations after
// its first write: hands the generations after `from` that are multiples of `every` to `sink`.
void ContinueRun(TWorld& world, std::int64_t from, std::int64_t to, int every = 1, TFrameSink* sink = nullptr,
                 TProgress* progress = nullptr);
