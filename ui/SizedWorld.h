// SPDX-License-Identifier: MIT
// The window's world when it is not 200 x 200: a ByteWorld with its timeline (Step Back, the cycle
// message), the view of it in the display area and the cells it started from, which Reset goes back
// to. The window's commands turn here while SizedWorldShown(); its 200 x 200 world and all of that
// world's code stay as they are.
#pragma once

#include "ByteWorld.h"
#include "SizedSource.h"
#include "Statistics.h"
#include "WorldPng.h"
#include "WorldView.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

class QImage;
class QLineEdit;
struct TRunState;

// Whether the window shows a world of another size than 200 x 200.
bool SizedWorldShown();
// `cells` become the world Reset starts from, in place of the window's 200 x 200 world; the view fits
// it. Nothing is shown until the reset that follows, as after a picture's load.
void OpenSizedWorld(TSizedCells cells);
// The bound in bytes of the history of each world opened from now on (0: the history's own, by the
// world's cells): a test's small bound reaches the oldest generation kept in a few hundred generations.
void SetSizedHistoryBytesForTests(std::size_t bytes);
// The window's 200 x 200 world again: the world of another size is let go.
void CloseSizedWorld();

// Reset, Step and a frame of Run Fast (Commands.h) on the world of another size: the same counter,
// status line and drawing, the rule and divisors read from the controls' (run.World's) at each step.
void ResetSizedWorld(TRunState& run, QLineEdit& counter);
void StepSizedWorld(TRunState& run, QLineEdit& counter);
std::int64_t FastFrameSized(TRunState& run, QLineEdit& counter);
// Step Back: false, with the status line saying so, at the start or at the oldest generation kept.
bool StepBackSizedWorld(TRunState& run);
// Paints `cells` (x * Height + y) in the colour as part of the stroke in progress, as
// PaintWithHistory does at 200 x 200; EndSizedStroke ends the stroke.
void PaintSizedWorld(std::span<const int> cells, int red, int green, int blue);
void EndSizedStroke();
// The view of the world into the display area.
void DrawSizedWorld();

// What the probe shows of the cell under display point (x, y): its eight neighbours' sums, or with
// `leftRight` the right column's minus the left column's; none where no world is shown.
struct TSizedProbe {
    ViewCell cell;
    std::int32_t sums[3] = {};
};
std::optional<TSizedProbe> ProbeSizedWorld(int x, int y, bool leftRight);

// The world at one pixel a cell, with the texts of `info`, as chromata-run's -o writes it.
void SaveSizedWorld(const TWorldPngInfo& info, const QString& fileName);

// Draws into the back buffer's rows (which the display area shows as they are) through `draw`, given
// them as a picture of the area of `view`; false, and nothing drawn, when the back buffer is not that
// picture (released, or of another size).
bool DrawIntoBackBuffer(const WorldView& view, const std::function<void(QImage&)>& draw);

// The statistics of the window's world, whatever its size, and a count that changes whenever a reader
// must read them afresh (a start, a Step Back, another world), not only when rows are added.
const StatisticsSeries& WindowStatistics();
std::uint64_t WindowStatisticsEpoch();

// The world and its view, while SizedWorldShown().
const ByteWorld& SizedWorldCells();
WorldView& SizedView();
