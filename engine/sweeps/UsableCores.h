// SPDX-License-Identifier: MIT
// How many processors this process may run on: the default number of threads that step one world.
#pragma once

// The processors of this process's affinity mask (taskset, a batch scheduler's allocation), at least 1;
// where the mask cannot be read, those the system reports.
int UsableCores();
