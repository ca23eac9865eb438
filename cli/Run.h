// SPDX-License-Identifier: MIT
// A run: the window's Open of a picture (RunStart.h) followed by N Steps, on a world of the caller's,
// with the engine, the loader and the drawing the window uses.
#pragma once

#include "RunStart.h"
#include "World.h"

#include <cstdint>

class TFrameSink;
class TProgress;

// `generations` generations (0..2^63 - 1), as the window's Step makes them. Hands generations 0, every,
// 2 * every, ... up to `generations` to `sink` (when given) and counts each generation made on
// `progress` (when given).
void RunGenerations(TWorld& world, std::int64_t generations, int every = 1, TFrameSink* sink = nullptr,
                    TProgress* progress = nullptr);

// Goes on from `world` at generation `from` to generation `to` (from <= to), as RunGenerations after
// its first write: hands the generations after `from` that are multiples of `every` to `sink`.
void ContinueRun(TWorld& world, std::int64_t from, std::int64_t to, int every = 1, TFrameSink* sink = nullptr,
                 TProgress* progress = nullptr);
