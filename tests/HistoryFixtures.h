// SPDX-License-Identifier: MIT
// Worlds and controls for the tests of what the engine keeps of the generations since a reset: the
// history, the cycle detection, the statistics and the strokes.
#pragma once

#include "Generation.h"
#include "ReferenceGeneration.h"
#include "TableSettings.h"
#include "Timeline.h"
#include "WorldFixtures.h"

#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

// A failed check names what the detector found, not its bytes: "Repeats, G 37, P 20".
inline void PrintTo(const CycleState& s, std::ostream* os) {
    const char* const kinds[] = {"None", "Still", "Repeats", "AllBlack"};
    *os << kinds[static_cast<int>(s.Kind)] << ", G " << s.Since << ", P " << s.Period;
}

// As CommitGeneration leaves a world: next planes equal to the current ones.
inline void NextAsCurrent(TWorld& w) {
    w.NextRed = w.CurrentRed;
    w.NextGreen = w.CurrentGreen;
    w.NextBlue = w.CurrentBlue;
}

inline bool SamePlanes(const TWorld& a, const TWorld& b) {
    return a.CurrentRed == b.CurrentRed && a.CurrentGreen == b.CurrentGreen &&
           a.CurrentBlue == b.CurrentBlue && a.NextRed == b.NextRed && a.NextGreen == b.NextGreen &&
           a.NextBlue == b.NextBlue;
}

inline void ReferenceStep(TWorld& w) {
    ReferenceComputeNextGeneration(w);
    CommitGeneration(w);
}

// The controls a run uses from a generation on.
struct Change {
    std::int64_t generation;
    TableSettings settings;
};

inline RuleSettings SettingsFor(std::int64_t g, const std::vector<Change>& changes) {
    RuleSettings s = changes.front().settings;
    for (const Change& c : changes)
        if (c.generation <= g)
            s = c.settings;
    return s;
}

// Rule 2 on this uniform world repeats every 60 generations from the start: whether two of its
// generations are equal is known without a reference run.
inline std::unique_ptr<TWorld> Period60World() {
    auto w = NewWorld();
    FillUniform(*w, 0xFF, 0, 0);
    NextAsCurrent(*w);
    w->Rule = RuleChoice::BuiltIn(2);
    return w;
}
