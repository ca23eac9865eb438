// SPDX-License-Identifier: MIT
#include "Timeline.h"

#include <algorithm>

namespace {

// Keeps a run's history, statistics, repeat detection and paint strokes in step while its world is
// started, recorded, stepped back or painted. Record hands measure_ on as it stands, so it must
// already describe the new world; the other paths measure the world themselves. Those paths also
// restart the detection, because the generations observed before may no longer lead to the current
// world. Undo has two layers: saved cells take back strokes on the current generation, then the
// history goes back a generation.
bool AllBlack(const WorldMeasure& m) {
    return m.SumRed == 0 && m.SumGreen == 0 && m.SumBlue == 0;
}

} // namespace

template <typename Access>
BasicTimeline<Access>::BasicTimeline(std::uint64_t (*hash)(const World&), std::size_t historyBytes,
                                     std::size_t maxSettingChanges)
    : hash_(hash), history_(maxSettingChanges, historyBytes),
      detector_([this](std::int64_t earlier, std::int64_t later) -> std::optional<bool> {
          // A forgotten generation cannot be recomputed, so the pair is reported as different and
          // lostMatch_ notes that this was not established.
          if constexpr (!Access::FixedSize)
              if (earlier < history_.Oldest()) {
                  lostMatch_ = true;
                  return false;
              }
          return history_.SameWorlds(earlier, later, budget_, world_);
      }) {}

template <typename Access>
void BasicTimeline<Access>::Observe(std::int64_t g, const World& w, const WorldMeasure& m,
                                    const RuleSettings& settings) {
    if (lostMatch_ && !(settings == lostRun_))
        lostMatch_ = false; // the detector starts a new run here
    world_ = &w;
    // The allowance is renewed for each observation, so a long comparison is spread over several
    // of them, with no answer until it is done.
    budget_ = RecomputeBudget;
    detector_.Observe(g, HashOf(w, m), AllBlack(m), settings);
    world_ = nullptr;
    if (lostMatch_)
        lostRun_ = settings;
}

template <typename Access>
std::uint64_t BasicTimeline<Access>::HashOf(const World& w, const WorldMeasure& m) const {
    return hash_ ? hash_(w) : m.Hash;
}

template <typename Access>
void BasicTimeline<Access>::RestartDetection(const World& w, const WorldMeasure& m) {
    detector_.Restart();
    lostMatch_ = false;
    // A starting world whose next planes were zeroed leads somewhere else than the same world after
    // a commit would: it is no candidate for a repeat.
    if (NextEqualsCurrent(w, m))
        Observe(history_.Generation(), w, m, Access::Settings(w));
}

template <typename Access> void BasicTimeline<Access>::Start(const World& w, bool nextCleared) {
    strokes_.clear();
    strokeCells_ = 0;
    strokeOpen_ = false;
    keptPaint_ = -1;
    // The marks have an entry per cell, so another size makes them useless; FirstInStroke
    // allocates them again when needed.
    if (Access::Cells(w) != cells_) {
        cells_ = Access::Cells(w);
        strokeMarks_.clear();
        strokeMarks_.shrink_to_fit();
    }
    strokeSaved_.clear();
    history_.Start(w, nextCleared);
    measure_ = Access::MeasureOf(w);
    statistics_.Start(measure_, cells_);
    RestartDetection(w, measure_);
}

template <typename Access> void BasicTimeline<Access>::Record(const World& w, const RuleSettings& used) {
    strokeOpen_ = false; // painting goes on as a step of the new generation
    history_.Record(w, used);
    const std::int64_t g = history_.Generation();
    statistics_.Add(g, measure_);
    Observe(g, w, measure_, used);
}

template <typename Access> bool BasicTimeline<Access>::StepBack(World& w) {
    strokeOpen_ = false;
    const std::int64_t g = history_.Generation();
    // Strokes go before generations: with two strokes on generation 7, two calls undo them and the
    // third moves to generation 6.
    if (!strokes_.empty() && strokes_.back().Generation == g) {
        Access::RestoreCells(w, strokes_.back().Cells, g == 0 && history_.StartCleared());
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
    measure_ = Access::MeasureOf(w);
    RestartDetection(w, measure_);
    return true;
}

template <typename Access> bool BasicTimeline<Access>::FirstInStroke(std::int64_t i) {
    // Large worlds use a set that grows with the stroke; smaller ones stamp a serial per cell, so
    // a new stroke needs no clearing of the marks.
    if (cells_ > DenseMarks)
        return strokeSaved_.insert(static_cast<std::uint32_t>(i)).second;
    if (strokeMarks_.empty())
        strokeMarks_.assign(static_cast<std::size_t>(cells_), 0);
    if (strokeMarks_[static_cast<std::size_t>(i)] == strokeSerial_)
        return false;
    strokeMarks_[static_cast<std::size_t>(i)] = strokeSerial_;
    return true;
}

template <typename Access>
void BasicTimeline<Access>::Paint(World& w, std::span<const int> cells, std::int32_t red, std::int32_t green,
                                  std::int32_t blue) {
    if (!history_.Started())
        return;
    if (!strokeOpen_) {
        strokes_.push_back({history_.Generation(), {}});
        strokeOpen_ = true;
        strokeSaved_.clear();
        if (++strokeSerial_ == 0) { // the marks wrapped: none may match a new serial by chance
            std::fill(strokeMarks_.begin(), strokeMarks_.end(), 0);
            strokeSerial_ = 1;
        }
    }
    Stroke& stroke = strokes_.back();
    // Cells are saved before PaintCells changes them, and once per stroke, so a cell brushed twice
    // gets back its colour from before the stroke.
    for (const int i : cells) {
        if (i < 0 || i >= cells_ || !FirstInStroke(i))
            continue;
        PaintedCell saved{static_cast<typename Access::CellIndex>(i), {}, {}};
        Access::ReadCell(w, i, saved.Current, saved.Next);
        stroke.Cells.push_back(saved);
        ++strokeCells_;
    }
    Access::PaintCells(w, cells, red, green, blue, history_.Generation() == 0 && history_.StartCleared());
    // The newest stroke is spared, so one stroke larger than MaxStrokeCells can still be undone.
    while (strokes_.size() > 1 && (strokes_.size() > MaxStrokes || strokeCells_ > MaxStrokeCells))
        ForgetOldestStroke();
    Repainted(w);
}

template <typename Access> void BasicTimeline<Access>::ForgetOldestStroke() {
    const std::int64_t g = strokes_.front().Generation;
    strokeCells_ -= strokes_.front().Cells.size();
    strokes_.pop_front();
    // With strokes on generations 3, 3 and 8, forgetting the first leaves another on 3, so
    // keptPaint_ becomes 3; forgetting the second finds 8 next and makes 3 the oldest generation.
    if (g == history_.Generation() || (!strokes_.empty() && strokes_.front().Generation == g)) {
        keptPaint_ = g; // its generation is still pinned: Step Back keeps its paint and goes on before it
        return;
    }
    // Its world is still the checkpoint of generation g (with the later strokes on it): the history
    // starts there now.
    history_.ForgetBefore(g);
}

template <typename Access> void BasicTimeline<Access>::Repainted(const World& w) {
    const std::int64_t g = history_.Generation();
    // The pin stays while a stroke or kept paint remains on g; once neither does, the world is as
    // it was before painting and needs no pin.
    history_.ReplaceCurrent(w, g == keptPaint_ || (!strokes_.empty() && strokes_.back().Generation == g));
    // The row keeps what the generation changed; its means are the world's as painted.
    const std::int32_t changed = measure_.ChangedCells;
    measure_ = Access::MeasureOf(w);
    measure_.ChangedCells = changed;
    // Removing row g first lets Add accept g again, as it takes just the next row in turn. Off the
    // stride nothing is replaced: at stride 4, generation 10 leaves rows 0, 4 and 8, and Add drops
    // it.
    statistics_.TruncateAfter(g - 1);
    statistics_.Add(g, measure_);
    RestartDetection(w, measure_);
}

template class BasicTimeline<TWorldAccess>;
template class BasicTimeline<ByteWorldAccess>;
