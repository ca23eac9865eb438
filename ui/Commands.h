// SPDX-License-Identifier: MIT
// The automaton's control: reset from the source picture, one generation, and the run loop. Each works
// on the window's run state and shows the counter in the box it is given.
#pragma once

#include "RunState.h"

#include <cstdint>

class QLineEdit;

// Restarts from SourceBitmap: the counter to 0, the picture into the world, the picture shown
// unscaled, the next planes cleared, the world drawn. Fails, part-way, when there is no picture of
// 200 rows.
void ResetWorld(TRunState& run, QLineEdit& counter);
// One generation: count it, compute it, repaint the cells it changed, commit it, show the counter.
void StepOnce(TRunState& run, QLineEdit& counter);
// One frame of a fast run: generations back to back for about a screen frame's time, then the newest
// world drawn whole (so the changes of the generations not shown are not lost) and the counter shown.
// Returns how many generations it computed.
std::int64_t FastFrame(TRunState& run, QLineEdit& counter);
// Generations until StopRequested, letting pending messages run after each one (after each frame of a
// fast run): that is how "Stop" (or any other button) is heard during a run. The status line shows the
// rate while it goes. At a limited pace (Pace.h) "Run" then waits for the next generation's time, letting
// messages run, and the status line shows the pace instead.
void RunLoop(TRunState& run, QLineEdit& counter);
// What F5 (`fast` false) and Shift+F5 (`fast` true) do: start a run of that kind when none goes, else
// switch the run in progress to it. Never a run inside a run, however often a held key repeats.
void StartOrSwitchRun(TRunState& run, QLineEdit& counter, bool fast);
// Shows the run's IterationCount in `counter`, whole.
void ShowCounter(const TRunState& run, QLineEdit& counter);
