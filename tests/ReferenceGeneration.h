// SPDX-License-Identifier: MIT
// The generation walked cell by cell exactly as the rules are written: the oracle the fast pass is
// compared with, and the baseline the benchmark measures it against.
#pragma once

#include "World.h"

void ReferenceComputeNextGeneration(TWorld& w);
