// SPDX-License-Identifier: MIT
// The generations since the last reset, as the window and the runner use them: one object that takes
// the place of CommitGeneration and keeps the history for Step Back, the cycle detection and the
// statistics in step with the world.
//
//   reset, Open, failed reset, start-up:  timeline.Start(World);
//   each generation:  ComputeNextGeneration(); DrawChanges(); timeline.Commit(World);
//   or, showing nothing between compute and commit:  timeline.Step(World);
//   painting:         timeline.Paint(World, cells, colour) as the pointer goes, timeline.EndStroke() at the
//                     release; the counter stays
//   Step Back:        if (timeline.StepBack(World)) { redraw whole; counter = timeline.Generation(); }
//                     else say that the start is reached;
//   status line:      timeline.Cycle() (None until a repeat is confirmed: a commit recomputes at most
//                     RecomputeBudget generations for that, so an old world's takes a few)
#pragma once

#include "CycleDetector.h"
#include "History.h"
#include "Measure.h"
#include "SplitStep.h"
#include "Statistics.h"

#include <cstdint>
#include <deque>
#include <span>
#include <vector>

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
    // Undoes the latest stroke when it was painted on the current generation (the generation stays),
    // else puts the previous generation into w (current and next planes; the rule and divisors stay as
    // they are) and drops the later ones from the statistics; false, changing nothing, at the start.
    bool StepBack(TWorld& w);

    // Sets `cells` (plane indices) to the colour in both w's current and next planes, as part of the
    // stroke in progress. What a stroke paints on one generation is one step of Step Back; a stroke
    // that goes on while generations are committed is one step per generation it painted on. The
    // painted world becomes the current generation's: its statistics row, the start of the cycle
    // detection (a painted world continues none before it) and the world later generations are
    // recomputed from.
    void Paint(TWorld& w, std::span<const int> cells, std::int32_t red, std::int32_t green,
               std::int32_t blue);
    // The stroke in progress ends: the next Paint begins another step.
    void EndStroke() { strokeOpen_ = false; }
    // The strokes Step Back can still undo. Past MaxStrokes (or MaxStrokeCells cells painted among them)
    // the oldest is forgotten: Step Back then keeps its paint with its generation's world. When the
    // generations went on after it (and no other stroke is on its generation) every generation before it
    // is forgotten too: Step Back stops at its world.
    std::size_t StrokeCount() const { return strokes_.size(); }
    // Each stroke pins a checkpoint (120 KB) and keeps 8 bytes a painted cell: with these bounds
    // strokes add at most about 3.2 MB to the history.
    static constexpr std::size_t MaxStrokes = 16;
    static constexpr std::size_t MaxStrokeCells = std::size_t{4} * CellCount;

    std::int64_t Generation() const { return history_.Generation(); }
    const CycleState& Cycle() const { return detector_.State(); }
    const StatisticsSeries& Statistics() const { return statistics_; }
    const WorldMeasure& LastMeasure() const { return measure_; }
    const History& GetHistory() const { return history_; }
    std::size_t Bytes() const {
        return history_.Bytes() + detector_.Bytes() + statistics_.Bytes() +
               strokeCells_ * sizeof(PaintedCell) + strokes_.size() * sizeof(Stroke) +
               strokeMarks_.capacity() * sizeof(std::uint32_t);
    }

private:
    std::uint64_t HashOf(const TWorld& w, const WorldMeasure& m) const;
    // Records the generation just committed into w, made with `used`, whose measure is measure_.
    void Record(const TWorld& w, const RuleSettings& used);
    // Starts cycle detection afresh from w, the world of the current generation.
    void RestartDetection(const TWorld& w, const WorldMeasure& m);

    // A painted cell as it was before its stroke: the undo of that stroke.
    struct PaintedCell {
        std::uint16_t Index;
        std::uint8_t Current[3];
        std::uint8_t Next[3];
    };
    struct Stroke {
        std::int64_t Generation;
        std::vector<PaintedCell> Cells;
    };
    // The current generation's world changed by hand: its checkpoint (pinned while a stroke is on it),
    // its statistics row and the cycle detection follow it.
    void Repainted(const TWorld& w);
    void ForgetOldestStroke();

    std::deque<Stroke> strokes_;
    std::size_t strokeCells_ = 0;
    bool strokeOpen_ = false;                // Paint adds to strokes_.back()
    std::vector<std::uint32_t> strokeMarks_; // per cell: the serial of the last stroke that saved it
    std::uint32_t strokeSerial_ = 0;
    // The current generation when it holds the paint of a forgotten stroke: pinned, as its world is no
    // longer what its rule made; -1 for none.
    std::int64_t keptPaint_ = -1;

    std::uint64_t (*hash_)(const TWorld&);
    History history_;
    CycleDetector detector_;
    StatisticsSeries statistics_;
    WorldMeasure measure_;
    const TWorld* world_ = nullptr; // the world being committed, for the detector's confirmation
    std::int64_t budget_ = 0;       // what the detector's comparisons may still recompute this commit
};
