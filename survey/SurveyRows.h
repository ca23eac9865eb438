// SPDX-License-Identifier: MIT
// A survey's rows computed: the runs of one shard of a description, from its start, on J threads that
// each take whole runs, handed over in run order. What the runner's command and any other front end
// (a script's module) share, with nothing of a command line.
#pragma once

#include "SurveyDescription.h"
#include "SurveyStart.h"
#include "World.h"

#include <cstdint>
#include <functional>
#include <string>

// The rows (SurveyRowText, without their line end) of the shard runs first + 0 .. first + count - 1
// (shard-local numbers) of survey `d` from `start` (W(0), of d.Size: std::invalid_argument otherwise) on
// `jobs` threads (at least one), handed to `write` in run order, each on the calling thread. Rethrows the
// first failure of a thread, or of `write`, once every thread has ended.
void ComputeSurveyRows(const TSurveyDescription& d, const TSurveyStart& start, std::int64_t first,
                       std::int64_t count, int jobs,
                       const std::function<void(const std::string& row)>& write);
// The same from the window's 200 x 200 world as a reset leaves it.
void ComputeSurveyRows(const TSurveyDescription& d, const TWorld& start, std::int64_t first,
                       std::int64_t count, int jobs,
                       const std::function<void(const std::string& row)>& write);
