// SPDX-License-Identifier: MIT
// Where a run of the window's 200 x 200 world starts: the picture read as the window's Open reads it and
// the world reset as the window resets it. What the runner's runs and surveys and the Python module
// share.
#pragma once

#include "Bitmap.h"
#include "RuleChoice.h"
#include "World.h"

#include <QString>

#include <array>

// Reads `fileName` as the window's Open does (its top-left 200 x 200 pixels, or the whole picture
// fitted). Throws EPlatformError with the window's message for the picture.
void OpenRunPicture(TBitmap& picture, const QString& fileName, bool fit);

// The window's reset: `picture` into the current planes, the next planes cleared; then the rule and the
// divisors (red, green, blue) a run uses. Throws EPlatformError as the window's reset does for a
// picture of fewer than 200 rows or columns.
void ResetRun(TWorld& world, const TBitmap& picture, const RuleChoice& rule,
              const std::array<int, 3>& divisors);
