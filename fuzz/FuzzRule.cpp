// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes to the rule language: every text must give a rule or an error with a message,
// in bounded time and memory. A rule then runs one generation on every sweep path this build has,
// computed and committed (the window), stepped (the runner) and through StepAndMeasure (Run Fast):
// each must give the planes of the others, every next value 0..255, and at a sample of cells (the
// world's edges and the sweep's block boundaries) the values of the per-cell evaluator, which reads
// the text on its own. Anything else (a crash, undefined behaviour, a hang, a difference) is a finding.
#include "Generation.h"
#include "PerCellRule.h"
#include "RuleLanguage.h"
#include "SweepPath.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace {

// Values of 0..255 but for a few columns of large and negative ones and of the ends of 32 bits.
std::unique_ptr<TWorld> StartWorld() {
    auto w = std::make_unique<TWorld>();
    std::uint32_t state = 12345;
    const auto next = [&] { return state = state * 1664525u + 1013904223u; };
    for (int i = 0; i < CellCount; ++i) {
        w->CurrentRed[i] = static_cast<std::int32_t>(next() >> 24);
        w->CurrentGreen[i] = static_cast<std::int32_t>(next() >> 24);
        w->CurrentBlue[i] = static_cast<std::int32_t>(next() >> 24);
        w->NextRed[i] = static_cast<std::int32_t>(next() >> 23) % 300;
        w->NextGreen[i] = w->CurrentBlue[i];
        w->NextBlue[i] = w->CurrentRed[i];
    }
    for (int y = 0; y < GridSize; ++y) {
        w->CurrentRed[PlaneIndex(6, y)] = y % 2 ? 2147483647 : -2147483647 - 1;
        w->CurrentGreen[PlaneIndex(7, y)] = -300 * y;
        w->CurrentBlue[PlaneIndex(197, y)] = 70000 + y;
    }
    return w;
}

// Every column the sweep's blocks of four begin or end on near the edges and the middle, at rows
// near both edges and the middle.
std::vector<int> SampleCells() {
    std::vector<int> cells;
    for (const int x : {0, 1, 3, 4, 5, 6, 7, 8, 99, 100, 103, 104, 195, 196, 198, 199})
        for (const int y : {0, 1, 2, 99, 100, 197, 198, 199})
            cells.push_back(PlaneIndex(x, y));
    return cells;
}

// Each way of running a generation leaves the new values in both planes.
bool SamePlanes(const TWorld& a, const TWorld& b) {
    return a.NextRed == b.NextRed && a.NextGreen == b.NextGreen && a.NextBlue == b.NextBlue &&
           a.CurrentRed == b.CurrentRed && a.CurrentGreen == b.CurrentGreen &&
           a.CurrentBlue == b.CurrentBlue && a.CurrentRed == a.NextRed && a.CurrentGreen == a.NextGreen &&
           a.CurrentBlue == a.NextBlue;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::unique_ptr<TWorld> start = StartWorld();
    static const std::vector<int> cells = SampleCells();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const RuleCompilation c = CompileRule(text);
    if (c.Rule == nullptr) {
        if (!c.Error || c.Error->Message.empty())
            std::abort();
        return 0;
    }
    if (c.Error)
        std::abort();
    const std::optional<PerCellRule> reference = PerCellRule::Read(text);
    if (!reference)
        std::abort(); // the language took a text its own reading refuses
    // Worlds kept from one input to the next, off the stack.
    static const std::unique_ptr<TWorld> before = std::make_unique<TWorld>(),
                                         world = std::make_unique<TWorld>(),
                                         seen = std::make_unique<TWorld>();
    *before = *start;
    before->DivisorRed = static_cast<std::int32_t>(size % 7) - 3; // either sign and 0
    before->DivisorGreen = 1 + static_cast<std::int32_t>(size % 200);
    before->DivisorBlue = size % 2 ? -2147483647 - 1 : 2147483647;
    before->Rule = RuleChoice::Custom(c.Rule);
    const std::array<std::vector<std::int32_t>, 3> expected = reference->Next(*before, cells);
    TWorld& w = *world;
    bool any = false;
    for (const SweepPath path : {SweepPath::Baseline, SweepPath::Avx2, SweepPath::Avx512}) {
        if (!ForceSweepPath(path))
            continue;
        for (int how = 0; how < 3; ++how) {
            w = *before;
            if (how == 0) {
                ComputeNextGeneration(w);
                CommitGeneration(w);
            } else if (how == 1) {
                StepGeneration(w);
            } else {
                StepAndMeasure(w);
            }
            const Plane* next[3] = {&w.NextRed, &w.NextGreen, &w.NextBlue};
            for (const Plane* p : next)
                for (const std::int32_t v : *p)
                    if (v < 0 || v > 255)
                        std::abort();
            for (std::size_t ch = 0; ch < 3; ++ch)
                for (std::size_t k = 0; k < cells.size(); ++k)
                    if ((*next[ch])[static_cast<std::size_t>(cells[k])] != expected[ch][k])
                        std::abort();
            if (!any)
                *seen = w; // the planes every other path and way must give
            else if (!SamePlanes(w, *seen))
                std::abort();
            any = true;
        }
    }
    ForceSweepPath(BestSweepPath());
    return 0;
}
