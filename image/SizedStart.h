// SPDX-License-Identifier: MIT
// Where a world of any size other than the window's 200 x 200 starts: a picture's cells at that size (its
// top-left pixels, the picture scaled to cover the world, or the picture at its own size) or the random
// world of a seed, as three bytes a cell. What the runner's single runs, its atlas and its survey share.
#pragma once

#include "WorldSize.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

struct TSizedSource {
    QString picture;                         // the file, as named in messages
    std::optional<std::uint64_t> randomSeed; // the random world of this seed instead of the picture
    bool fit = false;                        // the picture scaled to cover the world, its centre taken
    bool ownSize = false;                    // the world is the picture's own size ("picture")
    WorldSize size;                          // the world's size unless ownSize
    // What a refused picture's message says to do instead, in the words of the caller's options: for a
    // picture smaller than the world, and for a picture whose own size no world has.
    QString smallerHint = QStringLiteral("use --fit or --size picture");
    QString ownSizeHint = QStringLiteral("use --fit --size WxH");
};

// The cells of the world `source` describes, row by row from the top, three bytes a cell (red, green,
// blue), and its size: without fit the picture's top-left pixels (a smaller picture is refused, naming
// both sizes), with fit the picture scaled to cover the world and its centre taken, with ownSize the
// picture itself (refused over WorldSize.h's limits). A picture file that claims a size over the limits
// is refused before anything of that size is allocated. Throws EPlatformError with the message for the
// user: one that names the picture when it is about the picture's size.
std::vector<std::uint8_t> SizedStart(const TSizedSource& source, WorldSize& size);

// The random world of `seed` at `size` in SizedStart's order: SplitMix64 (RandomWorld.h), one output
// a cell in plane order (cell (x, y) the (x * Height + y)-th), bits 0-7 red, 8-15 green, 16-23 blue.
std::vector<std::uint8_t> SizedRandomWorld(std::uint64_t seed, WorldSize size);
