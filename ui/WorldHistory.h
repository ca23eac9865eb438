// SPDX-License-Identifier: MIT
// The window's history of generations since the last reset or Open: the one Timeline behind Step Back,
// the cycle message in the status line and the statistics window. The commands call these in place
// of CommitGeneration and beside the reset.
#pragma once

#include "Timeline.h"

#include <cstdint>
#include <span>

// The window's timeline. Read it; change it only through the functions below.
const Timeline& WorldTimeline();
// Counts every start and Step Back: a reader that saw another value must read the series afresh.
std::uint64_t WorldTimelineEpoch();

// A new history from World as it stands (reset, Open, a failed reset, a new window).
void StartHistory();
// Commits the generation ComputeNextGeneration has just built in World and records it.
void CommitToHistory();
// ComputeNextGeneration and CommitToHistory in one sweep, for runs that show nothing in between.
void StepWithHistory();
// Paints `cells` of World in the colour, both planes, as part of the stroke in progress
// (Timeline::Paint): the generation stays, its statistics and the cycle detection follow the painted world.
void PaintWithHistory(std::span<const int> cells, int red, int green, int blue);
// The stroke in progress is complete: the next paint is another step of Step Back.
void EndStrokeInHistory();
// Undoes the latest stroke on the current generation, else puts the previous generation into World; false,
// with the status line saying so, at the start.
bool StepBackHistory();
// The rule or a divisor moved: a repeat found under the old ones may no longer hold.
void HistoryControlsChanged();
