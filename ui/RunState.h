// SPDX-License-Identifier: MIT
// What the window's commands share about the run: the world they step, the counter, whether a run is to
// stop and how it goes, the run loops in progress, and the rule of the user's own the world runs. The
// window owns one and hands it to the commands that need it. All of it is the window's thread's alone:
// the helper threads of a fast run and of a recording see none of it.
#pragma once

#include "World.h"

#include <cstdint>
#include <memory>

class CustomRule;

struct TRunState {
    // The program's one world, which the drawing and the probe read where it lies.
    TWorld& World = ::World;
    // Generations since the last reset, as the counter shows them: 64 bits, so a fast run of a settled
    // world never reaches the end (at ten million a second, 29,000 years).
    std::int64_t IterationCount = 0;
    // Ends the run loop when true; set by "Stop" and "Step" (and by closing the window), cleared by "Run".
    bool StopRequested = true;
    // How a run goes: false shows every generation ("Run"); true computes generations back to back and
    // shows the newest world at most once a screen frame ("Run Fast"). Read before every pass of the run
    // loop, so a run in progress switches at once.
    bool FastRun = false;
    // Run loops in progress: 0 when idle, 1 in a run, more when a button started a run inside a run.
    int RunDepth = 0;
};
