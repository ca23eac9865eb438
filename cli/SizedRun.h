// SPDX-License-Identifier: MIT
// A run on a world of any size other than the window's 200 x 200 (--size): the picture or the random
// world at that size, stepped in a ByteWorld, written as PNG pictures and a video as a 200 x 200 run is,
// or an atlas of tiles of that size.
#pragma once

#include "RunOptions.h"
#include "SizedStart.h"

// Whether `o` asks for a world other than 200 x 200, which RunSized runs.
bool IsSizedRun(const TRunOptions& o);

// Where the world of `o` starts from (SizedStart.h).
TSizedSource SizedSourceOf(const TRunOptions& o);

// The run or the atlas itself; returns the exit status, having said what went wrong.
int RunSized(const TRunOptions& o);
