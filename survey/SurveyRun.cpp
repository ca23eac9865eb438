// SPDX-License-Identifier: MIT
#include "SurveyRun.h"

#include "Generation.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

TSurveyRunner::TSurveyRunner(const TWorld& start) : TSurveyRunner(TSurveyStart::OfWorld(start)) {}

// A 200 x 200 world's cells run here too, as the cells of any size do: only the window's world is a TWorld.
TSurveyRunner::TSurveyRunner(const TSurveyStart& start)
    : detector_([this](std::int64_t earlier, std::int64_t later) {
          return std::optional<bool>(Same(earlier, later));
      }),
      seen_((std::size_t{1} << 16) / 64) {
    if (start.World) {
        start_ = std::make_unique<TWorld>(*start.World);
        world_ = std::make_unique<TWorld>(*start.World);
        colours_.resize(CellCount);
        byRed_.resize(CellCount);
        bool nextCleared = false;
        if (ByteWorld::Holds(*start_, nextCleared)) {
            byteStart_ = std::make_unique<ByteWorld>();
            byteStart_->Take(*start_);
            bytes_ = std::make_unique<ByteWorld>();
        }
        return;
    }
    cells_ = start.Cells;
    size_ = start.Size;
    bytes_ = std::make_unique<ByteWorld>(size_);
    bytes_->SetThreads(1); // the survey's threads run whole runs side by side
    const auto cells = static_cast<std::size_t>(CellsOf(size_));
    colours_.resize(cells);
    byRed_.resize(cells);
}

void TSurveyRunner::RecomputeSized(ByteWorld& w, std::int64_t g) {
    w.Load(size_, *cells_, true);
    w.SetRule(settings_.Rule, settings_.DivisorRed, settings_.DivisorGreen, settings_.DivisorBlue);
    for (std::int64_t i = 0; i < g; ++i)
        w.Step();
    recomputed_ += g;
}

namespace {

// The cells of `w` packed into `to`, column by column: what a confirmation compares and the colour count
// counts.
void PackColours(const ByteWorld& w, std::uint32_t* to) {
    const WorldSize size = w.Size();
    for (int x = 0; x < size.Width; ++x, to += size.Height) {
        const std::uint8_t* red = w.Column(0, x);
        const std::uint8_t* green = w.Column(1, x);
        const std::uint8_t* blue = w.Column(2, x);
        for (int y = 0; y < size.Height; ++y)
            to[y] = static_cast<std::uint32_t>(red[y] << 16 | green[y] << 8 | blue[y]);
    }
}

bool SameCells(const ByteWorld& a, const ByteWorld& b) {
    const WorldSize size = a.Size();
    for (int c = 0; c < 3; ++c)
        for (int x = 0; x < size.Width; ++x)
            if (std::memcmp(a.Column(c, x), b.Column(c, x), static_cast<std::size_t>(size.Height)) != 0)
                return false;
    return true;
}

// The steps from a world of a cycle of period P, at generation `now`, to W(N): (N - now) mod P, or P (the
// same world again) when that is 0, so that W(N - 1) lies in the cycle too and the last of those steps
// measures W(N - 1) to W(N).
std::int64_t StepsToTheLast(std::int64_t generations, std::int64_t now, std::int64_t period) {
    const std::int64_t extra = (generations - now) % period;
    return extra == 0 ? period : extra;
}

// The row's cycle and measures of W(N).
void Fill(TRunResult& r, const CycleState& cycle, const WorldMeasure& m, std::int64_t generations) {
    if (cycle.Kind != CycleKind::None) {
        r.Since = cycle.Since;
        r.Period = cycle.Period;
    }
    r.SumRed = m.SumRed;
    r.SumGreen = m.SumGreen;
    r.SumBlue = m.SumBlue;
    r.Changed = generations == 0 ? 0 : m.ChangedCells;
}

} // namespace

bool TSurveyRunner::SameSized(std::int64_t earlier, std::int64_t later) {
    if (!sizedScratch_) { // made at the first confirmation: most runs of a survey of open runs never need it
        sizedScratch_ = std::make_unique<ByteWorld>(size_);
        sizedScratch_->SetThreads(1);
    }
    ByteWorld& scratch = *sizedScratch_;
    RecomputeSized(scratch, earlier);
    if (later == now_)
        return SameCells(scratch, *bytes_);
    // W(earlier) waits in the colour count's room while the scratch world goes on to W(later).
    PackColours(scratch, colours_.data());
    for (std::int64_t i = earlier; i < later; ++i)
        scratch.Step();
    recomputed_ += later - earlier;
    std::uint32_t* packed = colours_.data();
    for (int x = 0; x < size_.Width; ++x, packed += size_.Height) {
        const std::uint8_t* red = scratch.Column(0, x);
        const std::uint8_t* green = scratch.Column(1, x);
        const std::uint8_t* blue = scratch.Column(2, x);
        for (int y = 0; y < size_.Height; ++y)
            if (packed[y] != static_cast<std::uint32_t>(red[y] << 16 | green[y] << 8 | blue[y]))
                return false;
    }
    return true;
}

void TSurveyRunner::SizedColours() {
    PackColours(*bytes_, colours_.data());
}

void TSurveyRunner::StepBytesUntilKnown(std::int64_t generations) {
    while (now_ < generations) {
        const std::uint64_t hash = bytes_->Step();
        ++now_;
        detector_.Observe(now_, hash, false, settings_);
        if (detector_.State().Kind != CycleKind::None)
            break;
    }
}

TRunResult TSurveyRunner::RunSized(std::int64_t generations) {
    const RuleSettings& s = settings_;
    bytes_->Load(size_, *cells_, true);
    bytes_->SetRule(s.Rule, s.DivisorRed, s.DivisorGreen, s.DivisorBlue);
    now_ = 0;
    recomputed_ = 0;
    detector_.Restart();
    // As on the window's world: every step measures only the hash, and a run stops once its class is known.
    StepBytesUntilKnown(generations);
    TRunResult r;
    WorldMeasure m = bytes_->Measure();
    const CycleState& cycle = detector_.State();
    if (cycle.Kind == CycleKind::Still) {
        m.ChangedCells = 0; // W(N) = W(N - 1) = W(G)
        r.Class = m.SumRed + m.SumGreen + m.SumBlue == 0 ? TRunClass::Black : TRunClass::Still;
    } else if (cycle.Kind == CycleKind::Repeats) {
        r.Class = TRunClass::Cycle;
        const std::int64_t extra = StepsToTheLast(generations, now_, cycle.Period);
        for (std::int64_t k = 0; k < extra; ++k)
            bytes_->Step();
        m = bytes_->Measure();
        recomputed_ += extra;
    }
    Fill(r, cycle, m, generations);
    r.Stepped = now_ + recomputed_;
    CountColours(r);
    return r;
}

void TSurveyRunner::CatchUp() {
    if (!caughtUp_)
        bytes_->Give(*world_);
    caughtUp_ = true;
}

// Past worlds are not kept, so generation g is made again from the start in g steps. ApplySettings
// must follow the copy, which overwrites all of w.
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
    if (cells_)
        return SameSized(earlier, later);
    if (!scratch_) { // made at the first confirmation: most runs of a survey of open runs never need them
        scratch_ = std::make_unique<TWorld>();
        scratch2_ = std::make_unique<TWorld>();
    }
    Recompute(*scratch_, earlier);
    if (later == now_) {
        CatchUp();
        return SamePlanes(*scratch_, *world_);
    }
    *scratch2_ = *scratch_;
    for (std::int64_t i = earlier; i < later; ++i)
        StepGeneration(*scratch2_);
    recomputed_ += later - earlier;
    return SamePlanes(*scratch_, *scratch2_);
}

void TSurveyRunner::CountColours(TRunResult& r) {
    std::uint32_t* colour = colours_.data();
    const auto cellCount = static_cast<std::int64_t>(colours_.size());
    if (cells_) {
        SizedColours();
    } else if (!caughtUp_) {
        for (int x = 0; x < GridSize; ++x) {
            const std::uint8_t* red = bytes_->Column(0, x);
            const std::uint8_t* green = bytes_->Column(1, x);
            const std::uint8_t* blue = bytes_->Column(2, x);
            std::uint32_t* to = colour + PlaneIndex(x, 0);
            for (int y = 0; y < GridSize; ++y)
                to[y] = static_cast<std::uint32_t>(red[y] << 16 | green[y] << 8 | blue[y]);
        }
    } else {
        const TWorld& w = *world_;
        for (int i = 0; i < CellCount; ++i)
            colour[i] =
                static_cast<std::uint32_t>(w.CurrentRed[i] << 16 | w.CurrentGreen[i] << 8 | w.CurrentBlue[i]);
    }
    // Sorted by red, the colours of one red are told apart in a bitmap that stays in the first-level
    // cache; one bitmap of all 2^24 colours would not fit in the second.
    std::int32_t start[257] = {};
    for (std::int64_t i = 0; i < cellCount; ++i)
        ++start[(colour[i] >> 16) + 1];
    for (int red = 0; red < 256; ++red)
        start[red + 1] += start[red];
    std::int32_t at[256];
    std::copy(start, start + 256, at);
    for (std::int64_t i = 0; i < cellCount; ++i)
        byRed_[static_cast<std::size_t>(at[colour[i] >> 16]++)] = static_cast<std::uint16_t>(colour[i]);
    std::int64_t distinct = 0;
    std::uint64_t* seen = seen_.data();
    for (int red = 0; red < 256; ++red) {
        const std::uint16_t* first = byRed_.data() + start[red];
        const std::uint16_t* last = byRed_.data() + start[red + 1];
        for (const std::uint16_t* p = first; p != last; ++p) {
            std::uint64_t& bits = seen[*p >> 6];
            const std::uint64_t bit = std::uint64_t{1} << (*p & 63);
            distinct += (bits & bit) == 0;
            bits |= bit;
        }
        for (const std::uint16_t* p = first; p != last; ++p)
            seen[*p >> 6] = 0;
    }
    r.Colours = distinct;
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
    if (cells_)
        return RunSized(generations);
    onBytes_ = bytes_ && settings.Rule.IsBuiltIn();
    // The byte world's run leaves world_'s planes alone until it catches up, which gives them all.
    if (!onBytes_ || generations == 0)
        *world_ = *start_;
    ApplySettings(settings, *world_);
    now_ = 0;
    recomputed_ = 0;
    detector_.Restart();
    TRunResult r;
    // Every step measures only the hash the detection needs, but the last, which measures W(N) too.
    // Whether a still world is black is told once it is found. A built-in rule steps the byte world, with
    // its own hash, and world_ catches up only where the run needs it.
    WorldMeasure m;
    caughtUp_ = !onBytes_;
    if (onBytes_) {
        bytes_->Restart(*byteStart_, *world_);
        StepBytesUntilKnown(generations);
        if (detector_.State().Kind == CycleKind::None)
            m = bytes_->Measure();
        else
            CatchUp();
    } else {
        while (now_ < generations) {
            const bool last = now_ + 1 == generations;
            m = StepAndMeasure(*world_, last ? MeasureParts::All : MeasureParts::Hash);
            ++now_;
            detector_.Observe(now_, m.Hash, false, settings);
            if (detector_.State().Kind != CycleKind::None)
                break;
        }
    }
    if (generations == 0) {
        caughtUp_ = true; // world_ is W(0)
        m = Sums(*world_);
    }
    const CycleState& cycle = detector_.State();
    if (cycle.Kind == CycleKind::Still) {
        m = Sums(*world_);
        m.ChangedCells = 0; // W(N) = W(N - 1) = W(G)
        r.Class = m.SumRed + m.SumGreen + m.SumBlue == 0 ? TRunClass::Black : TRunClass::Still;
    } else if (cycle.Kind == CycleKind::Repeats) {
        r.Class = TRunClass::Cycle;
        const std::int64_t extra = StepsToTheLast(generations, now_, cycle.Period);
        for (std::int64_t k = 1; k < extra; ++k)
            StepGeneration(*world_);
        m = StepAndMeasure(*world_, MeasureParts::Statistics);
        recomputed_ += extra;
    }
    Fill(r, cycle, m, generations);
    r.Stepped = now_ + recomputed_;
    CountColours(r);
    return r;
}

namespace {

// value / divisor with `decimals` decimals, rounded half up, in digits alone: no locale, no binary fraction.
std::string Fixed(std::int64_t value, std::int64_t divisor, int decimals) {
    std::int64_t scale = 1;
    for (int i = 0; i < decimals; ++i)
        scale *= 10;
    // Doubling both sides keeps the half whole: 1 / 8 with 2 decimals is (200 + 8) / 16 = 13,
    // written "0.13". The value must not be negative.
    const std::int64_t scaled = (value * scale * 2 + divisor) / (divisor * 2);
    char text[40];
    std::snprintf(text, sizeof text, "%lld.%0*lld", static_cast<long long>(scaled / scale), decimals,
                  static_cast<long long>(scaled % scale));
    return text;
}

} // namespace

std::string SurveyRowText(std::int64_t run, const RuleSettings& s, const TRunResult& r,
                          const std::string& rule, std::int64_t cells) {
    std::string row = std::to_string(run) + ',' + (rule.empty() ? std::to_string(s.Rule.Number()) : rule) +
                      ',' + std::to_string(s.DivisorRed) + ',' + std::to_string(s.DivisorGreen) + ',' +
                      std::to_string(s.DivisorBlue) + ',' + RunClassName(r.Class) + ',';
    if (r.Class != TRunClass::Open)
        row += std::to_string(r.Since) + ',' + std::to_string(r.Period);
    else
        row += ',';
    row += ',' + Fixed(r.SumRed, cells, 3) + ',' + Fixed(r.SumGreen, cells, 3) + ',' +
           Fixed(r.SumBlue, cells, 3) + ',' + Fixed(r.Changed, cells, 4) + ',' + std::to_string(r.Colours);
    return row;
}
