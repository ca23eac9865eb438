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
//                     RecomputeBudget generations for that, so an old world's takes a few); at a
//                     Step Back that returns false, timeline.ForgotOlder() tells the oldest generation
//                     kept (Oldest()) from the start
//
// Timeline keeps the window's TWorld; SizedTimeline a ByteWorld of any size, stepped by Step alone and
// started with whether its next step adds to 0 (Start(world, nextCleared): its planes do not say). A
// painted cell (x, y) is x * Height + y, as in a TWorld's planes.
//
// A big world's history holds few checkpoints (History.h): it spans at least
// (CheckpointRoom() - 1) * RunSpacing generations, and forgets older ones. A repeat is believed only
// when the worlds compare equal, and a world the history forgot cannot be compared: a cycle whose
// earlier world is older than Oldest() when its repeat is seen is not reported. So a world that is
// still or all black is found at every size, with its exact first generation; a period up to the span
// is found exactly as at 200 x 200; a longer one is not found while the history cannot hold it.
#pragma once

#include "CycleDetector.h"
#include "History.h"
#include "Measure.h"
#include "SplitStep.h"
#include "Statistics.h"
#include "TimelineWorlds.h"

#include <concepts>
#include <cstdint>
#include <deque>
#include <span>
#include <unordered_set>
#include <vector>

template <typename Access> class BasicTimeline {
public:
    using World = typename Access::World;
    using History = BasicHistory<Access>;

    // The most generations a commit (or a start) recomputes to confirm that a world repeats: what a
    // Step Back within the recent generations recomputes at most, so a commit never holds the window
    // longer than such a Step Back. A repeat of a recent world (checkpoints RunSpacing apart) is still
    // confirmed by the commit that shows it; one of an older world, or the search for where a long
    // cycle starts, goes on over the following commits (the message comes that much later).
    static constexpr std::int64_t RecomputeBudget = History::RunSpacing;

    // hash: how worlds are hashed for the cycle detection (WorldHash, a ByteWorld's ByteHash, unless a
    // test forces collisions). historyBytes and maxSettingChanges: the history's (History.h; a test's
    // small bound).
    explicit BasicTimeline(std::uint64_t (*hash)(const World&) = nullptr, std::size_t historyBytes = 0,
                           std::size_t maxSettingChanges = History::MaxSettingChanges);

    // Generation 0 is w as it stands (current and next planes; a ByteWorld's next step adds to 0 when
    // `nextCleared`, as Load was told).
    void Start(const World& w, bool nextCleared = false);
    // (The steps are member templates so that an explicit instantiation of the class for one kind of
    // world leaves out the other kind's: a compiler may otherwise instantiate a member whose constraint
    // fails.)
    // Commits the generation ComputeNextGeneration has just built in w, as CommitGeneration does, and
    // records it (made with w's rule and divisors). Returns the new world's measure.
    template <typename W = World>
    requires std::same_as<W, TWorld>
    const WorldMeasure& Commit(W& w) { return Commit(w, SettingsOf(w)); }
    // The same, when the controls may have moved since ComputeNextGeneration read them: `used` is what
    // it read.
    template <typename W = World>
    requires std::same_as<W, TWorld>
    const WorldMeasure& Commit(W& w, const RuleSettings& used) {
        measure_ = MeasureAndCommit(w);
        Record(w, used);
        return measure_;
    }
    // ComputeNextGeneration and Commit in one sweep over the planes (StepAndMeasure), split between
    // two threads by `stepper` when given.
    template <typename W = World>
    requires std::same_as<W, TWorld>
    const WorldMeasure& Step(W& w, SplitStepper* stepper = nullptr) {
        const RuleSettings used = SettingsOf(w);
        measure_ = stepper ? stepper->Step(w) : StepAndMeasure(w);
        Record(w, used);
        return measure_;
    }
    // One generation of a ByteWorld under its rule, measured and recorded.
    template <typename W = World>
    requires(!std::same_as<W, TWorld>) const WorldMeasure& Step(W& w) {
        const RuleSettings used = Access::Settings(w);
        measure_ = w.StepAndMeasure();
        Record(w, used);
        return measure_;
    }
    // Undoes the latest stroke when it was painted on the current generation (the generation stays),
    // else puts the previous generation into w (current and next planes; the rule and divisors stay as
    // they are) and drops the later ones from the statistics; false, changing nothing, at the start.
    bool StepBack(World& w);

    // Sets `cells` (x * Height + y; others are passed over) to the colour in both w's current and next
    // planes, as part of the stroke in progress. What a stroke paints on one generation is one step of Step
    // Back; a stroke that goes on while generations are committed is one step per generation it painted on.
    // The painted world becomes the current generation's: its statistics row, the start of the cycle
    // detection (a painted world continues none before it) and the world later generations are
    // recomputed from.
    void Paint(World& w, std::span<const int> cells, std::int32_t red, std::int32_t green, std::int32_t blue);
    // The stroke in progress ends: the next Paint begins another step.
    void EndStroke() { strokeOpen_ = false; }
    // The strokes Step Back can still undo. Past MaxStrokes (or MaxStrokeCells cells painted among them)
    // the oldest is forgotten: Step Back then keeps its paint with its generation's world. When the
    // generations went on after it (and no other stroke is on its generation) every generation before it
    // is forgotten too: Step Back stops at its world.
    std::size_t StrokeCount() const { return strokes_.size(); }
    // Each stroke pins a checkpoint (120 KB at 200 x 200) and keeps 8 bytes a painted cell (12 in a
    // ByteWorld): with these bounds strokes add at most about 3.2 MB to the history of the window's
    // world. A big world's pinned checkpoints count in its history's bound: strokes on more
    // generations than it holds make it forget the oldest.
    static constexpr std::size_t MaxStrokes = 16;
    static constexpr std::size_t MaxStrokeCells = std::size_t{4} * CellCount;

    std::int64_t Generation() const { return history_.Generation(); }
    std::int64_t Oldest() const { return history_.Oldest(); }
    bool ForgotOlder() const { return history_.ForgotOlder(); }
    // A ByteWorld's cycle is told only with its exact first generation: once a match's earlier world
    // was forgotten before it could be compared, the run's first repeat is not known, and nothing is
    // told until the detection starts afresh (a change of the controls, a Step Back, a stroke, a Start).
    const CycleState& Cycle() const { return lostMatch_ ? unknown_ : detector_.State(); }
    const StatisticsSeries& Statistics() const { return statistics_; }
    const WorldMeasure& LastMeasure() const { return measure_; }
    const History& GetHistory() const { return history_; }
    std::size_t Bytes() const {
        return history_.Bytes() + detector_.Bytes() + statistics_.Bytes() +
               strokeCells_ * sizeof(PaintedCell) + strokes_.size() * sizeof(Stroke) +
               strokeMarks_.capacity() * sizeof(std::uint32_t) + strokeSaved_.size() * 32 +
               strokeSaved_.bucket_count() * sizeof(void*);
    }

private:
    std::uint64_t HashOf(const World& w, const WorldMeasure& m) const;
    // Records the generation just committed into w, made with `used`, whose measure is measure_.
    void Record(const World& w, const RuleSettings& used);
    // Tells the detector of generation g, made with (or, for a starting world, under) `settings`.
    void Observe(std::int64_t g, const World& w, const WorldMeasure& m, const RuleSettings& settings);
    // Starts cycle detection afresh from w, the world of the current generation.
    void RestartDetection(const World& w, const WorldMeasure& m);
    // Whether w's next step adds to its current planes (not to 0, as after a reset; the same when they
    // are 0, as m, w's measure, says).
    bool NextEqualsCurrent(const World& w, const WorldMeasure& m) const {
        const bool cleared = history_.Generation() == 0 && history_.StartCleared();
        return Access::NextEqualsCurrent(w, cleared) ||
               (cleared && m.SumRed == 0 && m.SumGreen == 0 && m.SumBlue == 0);
    }

    // A painted cell as it was before its stroke: the undo of that stroke.
    using PaintedCell = typename Access::Saved;
    struct Stroke {
        std::int64_t Generation;
        std::vector<PaintedCell> Cells;
    };
    // The current generation's world changed by hand: its checkpoint (pinned while a stroke is on it),
    // its statistics row and the cycle detection follow it.
    void Repainted(const World& w);
    void ForgetOldestStroke();
    // Whether the open stroke saves cell i now: not when it saved it before.
    bool FirstInStroke(std::int64_t i);

    std::deque<Stroke> strokes_;
    std::size_t strokeCells_ = 0;
    bool strokeOpen_ = false; // Paint adds to strokes_.back()
    // Per cell: the serial of the last stroke that saved it, for a world of up to DenseMarks cells;
    // a bigger one keeps the cells the open stroke saved.
    static constexpr std::int64_t DenseMarks = std::int64_t{1} << 18;
    std::vector<std::uint32_t> strokeMarks_;
    std::unordered_set<std::uint32_t> strokeSaved_;
    std::uint32_t strokeSerial_ = 0;
    // The current generation when it holds the paint of a forgotten stroke: pinned, as its world is no
    // longer what its rule made; -1 for none.
    std::int64_t keptPaint_ = -1;

    std::uint64_t (*hash_)(const World&);
    History history_;
    CycleDetector detector_;
    StatisticsSeries statistics_;
    WorldMeasure measure_;
    std::int64_t cells_ = CellCount;
    const World* world_ = nullptr; // the world being committed, for the detector's confirmation
    std::int64_t budget_ = 0;      // what the detector's comparisons may still recompute this commit
    // A ByteWorld's detection asked about a world older than the history holds, in the run of settings
    // `lostRun_` (the detector's runs start afresh where they change).
    bool lostMatch_ = false;
    RuleSettings lostRun_;
    static constexpr CycleState unknown_{};
};

extern template class BasicTimeline<TWorldAccess>;
extern template class BasicTimeline<ByteWorldAccess>;
using Timeline = BasicTimeline<TWorldAccess>;
using SizedTimeline = BasicTimeline<ByteWorldAccess>;
