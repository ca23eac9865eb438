// SPDX-License-Identifier: MIT
// The pace of "Run": full speed, or at most so many generations a second, so a world that changes every
// generation can be watched. "Slower" and "Faster" step through the table; the pace is remembered.
#pragma once

#include <QString>

#include <array>
#include <chrono>

struct TRunState;

// Generations a second at most, from full speed (0) down to the slowest.
inline constexpr std::array<int, 8> PaceLimits = {0, 60, 30, 15, 8, 4, 2, 1};

// The pace, as its place in PaceLimits: read from the settings on first use.
int PaceStep();
// One step slower or faster, staying at the table's ends; saved in the settings.
void PaceSlower();
void PaceFaster();
// Generations a second at most; 0 at full speed.
int PaceLimit();
// "Run: at most 15 generations/s"; empty at full speed.
QString PaceText();
// Drops what was read from the settings, so the next use reads them again (a new window, a test).
void ForgetPace();

// Waits until `due`, when the next generation of a paced run is, letting messages run meanwhile, and
// ends early when `run` is stopped or turned fast or the pace changes. Sleeps on a timer in slices of
// at most a screen frame, so Stop is heard within a frame.
void AwaitPacedGeneration(const TRunState& run, std::chrono::steady_clock::time_point due);
// Whether a paced run is waiting for its next generation now.
bool RunIsWaiting();
