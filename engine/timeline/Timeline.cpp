// SPDX-License-Identifier: MIT
#include "Timeline.h"

#include "Generation.h"

#include <algorithm>

namespace {

bool AllBlack(const WorldMeasure& m) {
    return m.SumRed == 0 && m.SumGreen == 0 && m.SumBlue == 0;
}

bool NextEqualsCurrent(const TWorld& w) {
    return w.NextRed == w.CurrentRed && w.NextGreen == w.CurrentGreen && w.NextBlue == w.CurrentBlue;
}

} // namespace

Timeline::Timeline(std::uint64_t (*hash)(const TWorld&))
    : hash_(hash), detector_([this](std::int64_t earlier, std::int64_t later) {
          return history_.SameWorlds(earlier, later, budget_, world_);
      }) {}

std::uint64_t Timeline::HashOf(const TWorld& w, const WorldMeasure& m) const {
    return hash_ ? hash_(w) : m.Hash;
}

void Timeline::RestartDetection(const TWorld& w, const WorldMeasure& m) {
    detector_.Restart();
    // A starting world whose next planes were zeroed leads somewhere else than the same world after
    // a commit would: it is no candidate for a repeat.
    if (NextEqualsCurrent(w)) {
        world_ = &w;
        budget_ = RecomputeBudget;
        detector_.Observe(history_.Generation(), HashOf(w, m), AllBlack(m), SettingsOf(w));
        world_ = nullptr;
    }
}

void Timeline::Start(const TWorld& w) {
    strokes_.clear();
    strokeCells_ = 0;
    strokeOpen_ = false;
    keptPaint_ = -1;
    history_.Start(w);
    measure_ = MeasureWorld(w);
    statistics_.Start(measure_);
    RestartDetection(w, measure_);
}

const WorldMeasure& Timeline::Commit(TWorld& w, const RuleSettings& used) {
    measure_ = MeasureAndCommit(w);
    Record(w, used);
    return measure_;
}

const WorldMeasure& Timeline::Step(TWorld& w, SplitStepper* stepper) {
    const RuleSettings used = SettingsOf(w);
    measure_ = stepper ? stepper->Step(w) : StepAndMeasure(w);
    Record(w, used);
    return measure_;
}

void Timeline::Record(const TWorld& w, const RuleSettings& used) {
    strokeOpen_ = false; // painting goes on as a step of the new generation
    history_.Record(w, used);
    const std::int64_t g = history_.Generation();
    statistics_.Add(g, measure_);
    world_ = &w;
    budget_ = RecomputeBudget;
    detector_.Observe(g, HashOf(w, measure_), AllBlack(measure_), used);
    world_ = nullptr;
}

bool Timeline::StepBack(TWorld& w) {
    strokeOpen_ = false;
    const std::int64_t g = history_.Generation();
    if (!strokes_.empty() && strokes_.back().Generation == g) {
        for (const PaintedCell& c : strokes_.back().Cells) {
            w.CurrentRed[c.Index] = c.Current[0];
            w.CurrentGreen[c.Index] = c.Current[1];
            w.CurrentBlue[c.Index] = c.Current[2];
            w.NextRed[c.Index] = c.Next[0];
            w.NextGreen[c.Index] = c.Next[1];
            w.NextBlue[c.Index] = c.Next[2];
        }
        strokeCells_ -= strokes_.back().Cells.size();
        strokes_.pop_back();
        Repainted(w);
        return true;
    }
    if (!history_.StepBack(w))
        return false;
    if (history_.Generation() < keptPaint_)
        keptPaint_ = -1; // gone with the generations after it
    statistics_.TruncateAfter(history_.Generation());
    measure_ = MeasureWorld(w);
    RestartDetection(w, measure_);
    return true;
}

void Timeline::Paint(TWorld& w, std::span<const int> cells, std::int32_t red, std::int32_t green,
                     std::int32_t blue) {
    if (!history_.Started())
        return;
    if (!strokeOpen_) {
        strokes_.push_back({history_.Generation(), {}});
        strokeOpen_ = true;
        if (++strokeSerial_ == 0) { // the marks wrapped: none may match a new serial by chance
            std::fill(strokeMarks_.begin(), strokeMarks_.end(), 0);
            strokeSerial_ = 1;
        }
    }
    if (strokeMarks_.empty())
        strokeMarks_.assign(CellCount, 0);
    Stroke& stroke = strokes_.back();
    for (const int i : cells) {
        if (i < 0 || i >= CellCount)
            continue;
        if (strokeMarks_[i] != strokeSerial_) {
            strokeMarks_[i] = strokeSerial_;
            auto byte = [](std::int32_t v) { return static_cast<std::uint8_t>(v); };
            stroke.Cells.push_back({static_cast<std::uint16_t>(i),
                                    {byte(w.CurrentRed[i]), byte(w.CurrentGreen[i]), byte(w.CurrentBlue[i])},
                                    {byte(w.NextRed[i]), byte(w.NextGreen[i]), byte(w.NextBlue[i])}});
            ++strokeCells_;
        }
        w.CurrentRed[i] = w.NextRed[i] = red;
        w.CurrentGreen[i] = w.NextGreen[i] = green;
        w.CurrentBlue[i] = w.NextBlue[i] = blue;
    }
    while (strokes_.size() > 1 && (strokes_.size() > MaxStrokes || strokeCells_ > MaxStrokeCells))
        ForgetOldestStroke();
    Repainted(w);
}

void Timeline::ForgetOldestStroke() {
    const std::int64_t g = strokes_.front().Generation;
    strokeCells_ -= strokes_.front().Cells.size();
    strokes_.pop_front();
    if (g == history_.Generation() || (!strokes_.empty() && strokes_.front().Generation == g)) {
        keptPaint_ = g; // its generation is still pinned: Step Back keeps its paint and goes on before it
        return;
    }
    // Its world is still the checkpoint of generation g (with the later strokes on it): the history
    // starts there now.
    history_.ForgetBefore(g);
}

void Timeline::Repainted(const TWorld& w) {
    const std::int64_t g = history_.Generation();
    history_.ReplaceCurrent(w, g == keptPaint_ || (!strokes_.empty() && strokes_.back().Generation == g));
    // The row keeps what the generation changed; its means are the world's as painted.
    const std::int32_t changed = measure_.ChangedCells;
    measure_ = MeasureWorld(w);
    measure_.ChangedCells = changed;
    statistics_.TruncateAfter(g - 1);
    statistics_.Add(g, measure_);
    RestartDetection(w, measure_);
}
