// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes to the rule language: every text must give a rule or an error with a message,
// in bounded time and memory; a rule then runs one generation, whose next values must all be 0..255.
// Anything else (a crash, undefined behaviour, a hang) is a finding.
#include "Generation.h"
#include "RuleLanguage.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::unique_ptr<TWorld> world = [] {
        auto w = std::make_unique<TWorld>();
        for (int i = 0; i < CellCount; ++i) {
            w->CurrentRed[i] = (i * 7) % 256;
            w->CurrentGreen[i] = (i * 13 + 5) % 256;
            w->CurrentBlue[i] = (i / 200 + i % 200) % 256;
        }
        return w;
    }();
    const RuleCompilation c = CompileRule(std::string_view(reinterpret_cast<const char*>(data), size));
    if (c.Rule == nullptr) {
        if (!c.Error || c.Error->Message.empty())
            std::abort();
        return 0;
    }
    if (c.Error)
        std::abort();
    TWorld& w = *world;
    w.NextRed = w.CurrentRed;
    w.NextGreen = w.CurrentGreen;
    w.NextBlue = w.CurrentBlue;
    w.DivisorRed = 1 + static_cast<std::int32_t>(size % 200);
    UseCustomRule(w, c.Rule.get());
    ComputeNextGeneration(w);
    for (const Plane* p : {&w.NextRed, &w.NextGreen, &w.NextBlue})
        for (const std::int32_t v : *p)
            if (v < 0 || v > 255)
                std::abort();
    UseCustomRule(w, nullptr);
    return 0;
}
