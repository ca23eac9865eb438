// SPDX-License-Identifier: MIT
#include "WorldHistory.h"

#include "HistoryWording.h"
#include "StatusLine.h"

namespace {

Timeline WindowTimeline;
std::uint64_t Epoch = 0;
// What the status line shows of the history: the cycle state it last showed, or none after it said
// something else (the start reached, a change of the controls).
CycleState Shown;
bool ShowingCycle = false;

// Shows the cycle message when it differs from the one shown: a Step costs a comparison, not a text.
void ShowCycle() {
    const CycleState& now = WindowTimeline.Cycle();
    if (ShowingCycle && now == Shown)
        return;
    Shown = now;
    ShowingCycle = true;
    ShowHistoryMessage(QString::fromStdString(CycleMessage(now)),
                       {QString::fromStdString(CycleMessage(now, Wording::Short)),
                        QString::fromStdString(CycleMessage(now, Wording::Shortest))});
}

void ShowOther(const QString& text, const QStringList& shorter = {}) {
    ShowingCycle = false;
    ShowHistoryMessage(text, shorter);
}

} // namespace

const Timeline& WorldTimeline() {
    return WindowTimeline;
}

std::uint64_t WorldTimelineEpoch() {
    return Epoch;
}

void StartHistory() {
    ++Epoch;
    WindowTimeline.Start(World);
    ShowCycle();
}

void CommitToHistory() {
    WindowTimeline.Commit(World);
    ShowCycle();
}

void StepWithHistory() {
    // Started by the first fast generation; its helper thread sleeps between runs.
    static SplitStepper stepper;
    WindowTimeline.Step(World, &stepper);
    ShowCycle();
}

void PaintWithHistory(std::span<const int> cells, int red, int green, int blue) {
    WindowTimeline.Paint(World, cells, red, green, blue);
    ++Epoch; // the current generation's statistics row changed
    ShowCycle();
}

void EndStrokeInHistory() {
    WindowTimeline.EndStroke();
}

bool StepBackHistory() {
    if (!WindowTimeline.StepBack(World)) {
        ShowOther(QString::fromStdString(StartReachedMessage()),
                  {QString::fromStdString(StartReachedMessage(Wording::Short))});
        return false;
    }
    ++Epoch;
    ShowCycle();
    return true;
}

void HistoryControlsChanged() {
    // The next generation is made with the new controls, and the detection starts afresh from it.
    if (WindowTimeline.Cycle().Kind != CycleKind::None)
        ShowOther(QString());
}
