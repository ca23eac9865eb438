// SPDX-License-Identifier: MIT
// The generations since the last reset, as the window and the runner use them: one object that takes
// the place of CommitGeneration and keeps the history for Step Back, the cycle detection and the
// statistics in step with the world.
//
//   reset, Open, failed reset, start-up:  timeline.Start(World);
//   each generation:  ComputeNextGeneration(); DrawChanges(); timeline.Commit(World);
//   or, showing nothing between compute and commit:  timeline.Step(World);
//   Step Back:        if (timeline.StepBack(World)) { redraw whole; counter = timeline.Generation(); }
//                     else show StartReachedMessage();
//   status line:      timeline.CycleMessage() (empty until a repeat is confirmed: a commit recomputes
//                     at most RecomputeBudget generations for that, so an old world's takes a few)
#pragma once

#include "CycleDetector.h"
#include "History.h"
#include "SplitStep.h"
#include "Statistics.h"

#include <cstdint>
#include <string>

// What the status line says when Step Back is at the last reset or Open ("Start reached" shorter).
std::string StartReachedMessage(Wording wording = Wording::Full);

class Timeline {
public:
    // The most generations a commit (or a start) recomputes to confirm that a world repeats: what a
    // Step Back within the recent generations recomputes at most, so a commit never holds the window
    // longer than such a Step Back. A repeat of a recent world (checkpoints RunSpacing apart) is still
    // confirmed by the commit that shows it; one of an older world, or the search for where a long
    // cycle starts, goes on over the following commits (the message comes that much later).
    static constexpr std::int64_t RecomputeBudget = History::RunSpacing;

    // hash: how worlds are hashed for the cycle detection (WorldHash unless a test forces collisions).
    explicit Timeline(std::uint64_t (*hash)(const TWorld&) = nullptr);

    // Generation 0 is w as it stands (current and next planes).
    void Start(const TWorld& w);
    // Commits the generation ComputeNextGeneration has just built in w, as CommitGeneration does, and
    // records it (made with w's rule and divisors). Returns the new world's measure.
    const WorldMeasure& Commit(TWorld& w) { return Commit(w, SettingsOf(w)); }
    // The same, when the controls may have moved since ComputeNextGeneration read them: `used` is what
    // it read.
    const WorldMeasure& Commit(TWorld& w, const RuleSettings& used);
    // ComputeNextGeneration and Commit in one sweep over the planes (StepAndMeasure), split between
    // two threads by `stepper` when given.
    const WorldMeasure& Step(TWorld& w, SplitStepper* stepper = nullptr);
    // Puts the previous generation into w (current and next planes; the rule and divisors stay as
    // they are) and drops the later ones from the statistics; false, changing nothing, at the start.
    bool StepBack(TWorld& w);

    std::int64_t Generation() const { return history_.Generation(); }
    const CycleState& Cycle() const { return detector_.State(); }
    std::string CycleMessage(Wording wording = Wording::Full) const {
        return ::CycleMessage(detector_.State(), wording);
    }
    const StatisticsSeries& Statistics() const { return statistics_; }
    const WorldMeasure& LastMeasure() const { return measure_; }
    const History& GetHistory() const { return history_; }
    std::size_t Bytes() const { return history_.Bytes() + detector_.Bytes() + statistics_.Bytes(); }

private:
    std::uint64_t HashOf(const TWorld& w, const WorldMeasure& m) const;
    // Records the generation just committed into w, made with `used`, whose measure is measure_.
    void Record(const TWorld& w, const RuleSettings& used);
    // Starts cycle detection afresh from w, the world of the current generation.
    void RestartDetection(const TWorld& w, const WorldMeasure& m);

    std::uint64_t (*hash_)(const TWorld&);
    History history_;
    CycleDetector detector_;
    StatisticsSeries statistics_;
    WorldMeasure measure_;
    const TWorld* world_ = nullptr; // the world being committed, for the detector's confirmation
    std::int64_t budget_ = 0;       // what the detector's comparisons may still recompute this commit
};
