// SPDX-License-Identifier: MIT
// The automaton's control: reset from the source picture, one generation, and the run loop.
#pragma once

#include <cstdint>

// Ends the run loop when true; set by "Stop" and "Step" (and by closing the window), cleared by "Run".
extern bool StopRequested;
// How a run goes: false shows every generation ("Run"); true computes generations back to back and
// shows the newest world at most once a screen frame ("Run Fast"). Read before every pass of the run
// loop, so a run in progress switches at once.
extern bool FastRun;
// Generations since the last reset, as the counter shows them: 64 bits, so a fast run of a settled world
// never reaches the end (at ten million a second, 29,000 years).
extern std::int64_t IterationCount;

// Restarts from SourceBitmap: the counter to 0, the picture into the world, the picture shown
// unscaled, the next planes cleared, the world drawn. Fails, part-way, when there is no picture of
// 200 rows.
void ResetWorld();
// One generation: count it, compute it, repaint the cells it changed, commit it, show the counter.
void StepOnce();
// One frame of a fast run: generations back to back for about a screen frame's time, then the newest
// world drawn whole (so the changes of the generations not shown are not lost) and the counter shown.
// Returns how many generations it computed.
std::int64_t FastFrame();
// Generations until StopRequested, letting pending messages run after each one (after each frame of a
// fast run): that is how "Stop" (or any other button) is heard during a run. The status line shows the
// rate while it goes. At a limited pace (Pace.h) "Run" then waits for the next generation's time, letting
// messages run, and the status line shows the pace instead.
void RunLoop();
// Run loops in progress: 0 when idle, 1 in a run, more when a button started a run inside a run.
int RunDepth();
// What F5 (`fast` false) and Shift+F5 (`fast` true) do: start a run of that kind when none goes, else
// switch the run in progress to it. Never a run inside a run, however often a held key repeats.
void StartOrSwitchRun(bool fast);
// Shows IterationCount in the counter box, whole.
void ShowCounter();
