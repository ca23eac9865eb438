// SPDX-License-Identifier: MIT
// The picture of a random world (RandomWorld.h), so a random world opens, resets and saves as a
// picture does, in the window and in the runner alike.
#pragma once

#include "Bitmap.h"

#include <QString>

#include <cstdint>
#include <optional>

// Replaces `target` by the 200 x 200 picture whose pixel (x, y) is the random world's cell (x, y).
void MakeRandomPicture(TBitmap& target, std::uint64_t seed);

// The source a random world records in saved pictures: "random:S".
QString RandomSource(std::uint64_t seed);

// A seed as the user gives it: decimal digits only, 0..18446744073709551615; nothing otherwise.
std::optional<std::uint64_t> ReadSeed(const QString& text);
