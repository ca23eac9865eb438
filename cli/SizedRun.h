// SPDX-License-Identifier: MIT
// A single run on a world of any size other than the window's 200 x 200 (--size): the picture or the
// random world at that size, stepped in a ByteWorld, written as PNG pictures as a 200 x 200 run is.
#pragma once

#include "RunOptions.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <vector>

// Whether `o` asks for a world other than 200 x 200, which RunSized runs.
bool IsSizedRun(const TRunOptions& o);

// The cells of the world `o` starts from, row by row from the top, three bytes a cell (red, green,
// blue), and its size: the picture's top-left pixels, the picture fitted to cover the world, the
// picture itself (--size picture), or the random world of o.randomSeed. Throws EPlatformError with
// the message for the user.
std::vector<std::uint8_t> SizedStart(const TRunOptions& o, WorldSize& size);

// The random world of `seed` at `size` in SizedStart's order: SplitMix64 (RandomWorld.h), one output
// a cell in plane order (cell (x, y) the (x * Height + y)-th), bits 0-7 red, 8-15 green, 16-23 blue.
std::vector<std::uint8_t> SizedRandomWorld(std::uint64_t seed, WorldSize size);

// The run itself; returns the exit status, having said what went wrong.
int RunSized(const TRunOptions& o);
