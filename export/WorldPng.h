// SPDX-License-Identifier: MIT
// Writing the world as a PNG picture, with text chunks that say how it was made (the rule, the
// divisors, the generation and the picture it started from), so the window can continue the run.
#pragma once

#include "World.h"

#include <QImage>
#include <QList>
#include <QPair>
#include <QString>

#include <cstdint>

constexpr int MaxScale = 8; // pixels a cell side, at most, in every picture written

// How a world came about: what its PNG records.
struct TWorldPngInfo {
    RuleChoice rule;
    std::int32_t divisorRed = 180, divisorGreen = 185, divisorBlue = 190;
    std::int64_t generation = 0; // generations since the reset, as the window's counter shows them
    QString source;              // the file name of the picture the run started from, no folder
};

// The info for `world`'s rule and divisors at `generation`, started from the picture `picturePath`.
TWorldPngInfo WorldPngInfo(const TWorld& world, std::int64_t generation, const QString& picturePath);

// The text chunks for `info`: Software, Chromata.Rule (RuleName: the number, -1 for none, or a custom
// rule's name, "Custom rule" when it has none), for a custom rule Chromata.RuleText (its whole text),
// Chromata.Divisors ("180,185,190"), Chromata.Generation and Chromata.Source, in that order.
QList<QPair<QString, QString>> WorldPngTexts(const TWorldPngInfo& info);

// The current planes of `world` as a 32-bit image, `scale` x `scale` pixels a cell (1..8), drawn by the
// display's own drawing: at scale 4 it is, pixel for pixel, what the display area shows.
QImage WorldImage(const TWorld& world, int scale);

// Writes `world` as a PNG at `scale` (1..8) with the text chunks of `info`, whole or not at all: an
// existing file stays as it was on failure. Throws EPlatformError
// "Cannot write "FILE": REASON" when the file cannot be written.
void SaveWorldPng(const TWorld& world, const TWorldPngInfo& info, int scale, const QString& fileName);

// Writes `image` as a PNG with `texts` as text chunks, whole or not at all; fails as SaveWorldPng.
void SavePng(const QImage& image, const QList<QPair<QString, QString>>& texts, const QString& fileName);
