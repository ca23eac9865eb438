// SPDX-License-Identifier: MIT
#include "SurveyRun.h"

#include "Generation.h"

#include <cstdio>
#include <cstring>

TSurveyRunner::TSurveyRunner(const TWorld& start)
    : start_(std::make_unique<TWorld>(start)), world_(std::make_unique<TWorld>()),
      detector_([this](std::int64_t earlier, std::int64_t later) {
          return std::optional<bool>(Same(earlier, later));
      }),
      seen_((std::size_t{1} << 24) / 64) {}

void TSurveyRunner::Recompute(TWorld& w, std::int64_t g) {
    w = *start_;
    ApplySettings(settings_, w);
    for (std::int64_t i = 0; i < g; ++i)
        StepGeneration(w);
    recomputed_ += g;
}

namespace {

bool SamePlanes(const TWorld& a, const TWorld& b) {
    return a.CurrentRed == b.CurrentRed && a.CurrentGreen == b.CurrentGreen && a.CurrentBlue == b.CurrentBlue;
}

} // namespace

bool TSurveyRunner::Same(std::int64_t earlier, std::int64_t later) {
    if (!scratch_) { // made at the first confirmation: most runs of a survey of open runs never need them
        scratch_ = std::make_unique<TWorld>();
        scratch2_ = std::make_unique<TWorld>();
    }
    Recompute(*scratch_, earlier);
    if (later == now_)
        return SamePlanes(*scratch_, *world_);
    *scratch2_ = *scratch_;
    for (std::int64_t i = earlier; i < later; ++i)
        StepGeneration(*scratch2_);
    recomputed_ += later - earlier;
    return SamePlanes(*scratch_, *scratch2_);
}

void TSurveyRunner::Measure(TRunResult& r) {
    std::int64_t colours = 0;
    const TWorld& w = *world_;
    for (int i = 0; i < CellCount; ++i) {
        const auto word =
            static_cast<std::uint32_t>(w.CurrentRed[i] | w.CurrentGreen[i] << 8 | w.CurrentBlue[i] << 16);
        std::uint64_t& bits = seen_[word >> 6];
        const std::uint64_t bit = std::uint64_t{1} << (word & 63);
        colours += (bits & bit) == 0;
        bits |= bit;
    }
    for (int i = 0; i < CellCount; ++i)
        seen_[static_cast<std::uint32_t>(w.CurrentRed[i] | w.CurrentGreen[i] << 8 | w.CurrentBlue[i] << 16) >>
              6] = 0;
    r.Colours = colours;
}

namespace {

WorldMeasure Sums(const TWorld& w) {
    WorldMeasure m;
    for (int i = 0; i < CellCount; ++i) {
        m.SumRed += w.CurrentRed[i];
        m.SumGreen += w.CurrentGreen[i];
        m.SumBlue += w.CurrentBlue[i];
    }
    return m;
}

} // namespace

TRunResult TSurveyRunner::Run(const RuleSettings& settings, std::int64_t generations) {
    settings_ = settings;
    *world_ = *start_;
    ApplySettings(settings, *world_);
    now_ = 0;
    recomputed_ = 0;
    detector_.Restart();
    TRunResult r;
    // Every step measures only the hash the detection needs, but the last, which measures W(N) too.
    // Whether a still world is black is told once it is found.
    WorldMeasure m = Sums(*world_);
    while (now_ < generations) {
        const bool last = now_ + 1 == generations;
        m = StepAndMeasure(*world_, last ? MeasureParts::All : MeasureParts::Hash);
        ++now_;
        detector_.Observe(now_, m.Hash, false, settings);
        if (detector_.State().Kind != CycleKind::None)
            break;
    }
    const CycleState& cycle = detector_.State();
    if (cycle.Kind == CycleKind::Still) {
        m = Sums(*world_);
        m.ChangedCells = 0; // W(N) = W(N - 1) = W(G)
        r.Class = m.SumRed + m.SumGreen + m.SumBlue == 0 ? TRunClass::Black : TRunClass::Still;
    } else if (cycle.Kind == CycleKind::Repeats) {
        r.Class = TRunClass::Cycle;
        // W(N) is the world (N - now) mod P steps on, or P steps on (the same world again) when that is
        // 0: W(N - 1) lies in the cycle too, so the last of those steps measures W(N - 1) to W(N).
        std::int64_t extra = (generations - now_) % cycle.Period;
        if (extra == 0)
            extra = cycle.Period;
        for (std::int64_t k = 1; k < extra; ++k)
            StepGeneration(*world_);
        m = StepAndMeasure(*world_, MeasureParts::Statistics);
        recomputed_ += extra;
    }
    if (cycle.Kind != CycleKind::None) {
        r.Since = cycle.Since;
        r.Period = cycle.Period;
    }
    r.SumRed = m.SumRed;
    r.SumGreen = m.SumGreen;
    r.SumBlue = m.SumBlue;
    r.Changed = generations == 0 ? 0 : m.ChangedCells;
    r.Stepped = now_ + recomputed_;
    Measure(r);
    return r;
}

std::string StartHash(const TWorld& start) {
    std::uint64_t h = 0xcbf29ce484222325u; // FNV-1a over the cells' red, green and blue bytes
    for (int i = 0; i < CellCount; ++i)
        for (std::int32_t v : {start.CurrentRed[i], start.CurrentGreen[i], start.CurrentBlue[i]})
            h = (h ^ static_cast<std::uint8_t>(v)) * 0x100000001b3u;
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

namespace {

// value / divisor with `decimals` decimals, rounded half up, in digits alone: no locale, no binary fraction.
std::string Fixed(std::int64_t value, std::int64_t divisor, int decimals) {
    std::int64_t scale = 1;
    for (int i = 0; i < decimals; ++i)
        scale *= 10;
    const std::int64_t scaled = (value * scale * 2 + divisor) / (divisor * 2);
    char text[40];
    std::snprintf(text, sizeof text, "%lld.%0*lld", static_cast<long long>(scaled / scale), decimals,
                  static_cast<long long>(scaled % scale));
    return text;
}

} // namespace

std::string SurveyRowText(std::int64_t run, const RuleSettings& s, const TRunResult& r,
                          const std::string& rule) {
    std::string row = std::to_string(run) + ',' + (rule.empty() ? std::to_string(s.Rule) : rule) + ',' +
                      std::to_string(s.DivisorRed) + ',' + std::to_string(s.DivisorGreen) + ',' +
                      std::to_string(s.DivisorBlue) + ',' + RunClassName(r.Class) + ',';
    if (r.Class != TRunClass::Open)
        row += std::to_string(r.Since) + ',' + std::to_string(r.Period);
    else
        row += ',';
    row += ',' + Fixed(r.SumRed, CellCount, 3) + ',' + Fixed(r.SumGreen, CellCount, 3) + ',' +
           Fixed(r.SumBlue, CellCount, 3) + ',' + Fixed(r.Changed, CellCount, 4) + ',' +
           std::to_string(r.Colours);
    return row;
}
