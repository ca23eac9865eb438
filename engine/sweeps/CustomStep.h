// SPDX-License-Identifier: MIT
// The sweep of a rule of the user's own (CustomRule.h): one generation of its program over the world,
// on the vector path SweepPath.h chose.
#pragma once

#include "CustomRule.h"
#include "World.h"

// Adds the amounts of w.Rule (which must be a custom rule) to the next planes, reading only the current
// planes, then drops each next value outside 0..255 to 0.
void ComputeCustomNext(TWorld& w);
// ComputeCustomNext then CommitGeneration, in one sweep: the same planes afterwards.
void StepCustom(TWorld& w);
