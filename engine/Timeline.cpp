// SPDX-License-Identifier: MIT
#include "Timeline.h"

#include "Generation.h"

std::string StartReachedMessage(Wording wording) {
    return wording == Wording::Full ? "Start reached: nothing to step back to" : "Start reached";
}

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
          // Runs inside Observe and reads world_ and budget_ as they stand at that moment, so both
          // must be set before Observe is called.
          return history_.SameWorlds(earlier, later, budget_, world_);
      }) {}

std::uint64_t Timeline::HashOf(const TWorld& w, const WorldMeasure& m) const {
    return hash_ ? hash_(w) : m.Hash;
}

void Timeline::RestartDetection(const TWorld& w, const WorldMeasure& m) {
    // Comes before the check, so the detector drops what it had seen even when w itself is no
    // candidate.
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
    // Read before the sweep, so the history gets the settings this generation was made with,
    // whatever the controls do meanwhile.
    const RuleSettings used = SettingsOf(w);
    measure_ = stepper ? stepper->Step(w) : StepAndMeasure(w);
    Record(w, used);
    return measure_;
}

void Timeline::Record(const TWorld& w, const RuleSettings& used) {
    // The history goes first: its new generation number then labels the statistics and the
    // detector's entry.
    history_.Record(w, used);
    const std::int64_t g = history_.Generation();
    statistics_.Add(g, measure_);
    world_ = &w;
    budget_ = RecomputeBudget;
    detector_.Observe(g, HashOf(w, measure_), AllBlack(measure_), used);
    // The detector needs w only during Observe; clearing the pointer keeps it from outliving the
    // caller's world.
    world_ = nullptr;
}

bool Timeline::StepBack(TWorld& w) {
    if (!history_.StepBack(w))
        return false;
    // The history has already moved back, so Generation() is the earlier number and the undone
    // generation leaves the series too.
    statistics_.TruncateAfter(history_.Generation());
    measure_ = MeasureWorld(w);
    RestartDetection(w, measure_);
    return true;
}
