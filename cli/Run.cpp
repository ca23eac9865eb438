// SPDX-License-Identifier: MIT
#include "Run.h"

#include "FrameSink.h"
#include "Generation.h"
#include "Progress.h"

void RunGenerations(TWorld& world, std::int64_t generations, int every, TFrameSink* sink,
                    TProgress* progress) {
    if (sink)
        sink->Write(world, 0);
    ContinueRun(world, 0, generations, every, sink, progress);
}

void ContinueRun(TWorld& world, std::int64_t from, std::int64_t to, int every, TFrameSink* sink,
                 TProgress* progress) {
    // Counts up to `to` and no further: a count that tested `generation <= to` after the step past it
    // would overflow when `to` is the largest value.
    for (std::int64_t generation = from; generation < to;) {
        ++generation;
        StepGeneration(world);
        if (progress)
            progress->Advance();
        if (sink && generation % every == 0)
            sink->Write(world, generation);
    }
}
