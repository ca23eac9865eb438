// SPDX-License-Identifier: MIT
// The sweep of a rule of the user's own (CustomRule.h): one generation of its program over the world,
// on the vector path SweepPath.h chose.
#pragma once

#include "BytePlanes.h"
#include "CustomRule.h"
#include "World.h"
#include "WorldSize.h"

#include <cstdint>

// Adds the amounts of w.Rule (which must be a custom rule) to the next planes, reading only the current
// planes, then drops each next value outside 0..255 to 0.
void ComputeCustomNext(TWorld& w);
// ComputeCustomNext then CommitGeneration, in one sweep: the same planes afterwards.
void StepCustom(TWorld& w);

// One generation of `rule` over columns x0..x1-1 of a world of any size in bytes, reading only its
// current planes: each channel's amount added to its current value (or to 0 with `fromZero`, just
// after a reset) or its value itself, dropped to 0 outside 0..255, into the next planes' rows. The
// divisors are the world's (dr, dg, db). Any split of the columns gives the same bytes. Planes of a
// size IsWorldSize refuses (WorldSize.h), or a range outside 0..width, change nothing.
void StepCustomBytes(const BytePlanes& planes, const CustomRule& rule, const std::int32_t (&divisors)[3],
                     bool fromZero, int x0, int x1);
