// SPDX-License-Identifier: MIT
// How big a picture of a world of another size than 200 x 200 may be at its scale: the one limit of the
// runner's pictures and videos and the Python module's, and the text that refuses one over it.
#pragma once

#include "WorldSize.h"

#include <QString>

#include <cstdint>

// The most pixels a picture of a world of another size may have (at its scale): a gigabyte of 32-bit
// pixels.
constexpr std::int64_t MaxSizedPixels = std::int64_t{1} << 28;

// The text of a world that would take more, `option` naming the scale as the caller takes it ("--scale"
// on the command line): the same from the options and from a picture's own size.
QString TooManyPixels(WorldSize size, int scale, const QString& option = QStringLiteral("--scale"));
