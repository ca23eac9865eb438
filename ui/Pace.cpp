// SPDX-License-Identifier: MIT
#include "Pace.h"

#include "RunState.h"

#include <QEventLoop>
#include <QSettings>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <optional>

namespace {

const QString PaceKey = QStringLiteral("RunPace");
constexpr int Slowest = static_cast<int>(PaceLimits.size()) - 1;
constexpr std::chrono::milliseconds Frame{16};

// Empty until the first use reads the settings, and again after ForgetPace; zero could not mark
// that, as it is a real step.
std::optional<int> step;
int waiting = 0; // waits in progress: a button may start a run inside a waiting one

void SetStep(int value) {
    // At the slowest step, 7, PaceSlower asks for 8 and gets 7; at 0, PaceFaster asks for -1 and
    // gets 0.
    step = std::clamp(value, 0, Slowest);
    QSettings().setValue(PaceKey, *step);
}

} // namespace

int PaceStep() {
    if (!step) {
        bool ok = false;
        const int saved = QSettings().value(PaceKey, 0).toInt(&ok);
        step = ok ? std::clamp(saved, 0, Slowest) : 0; // settings are outside input
    }
    return *step;
}

void PaceSlower() {
    SetStep(PaceStep() + 1);
}

void PaceFaster() {
    SetStep(PaceStep() - 1);
}

int PaceLimit() {
    return PaceLimits[static_cast<std::size_t>(PaceStep())];
}

QString PaceText() {
    const int limit = PaceLimit();
    return limit == 0 ? QString() : QStringLiteral("Run: at most %1 generations/s").arg(limit);
}

void ForgetPace() {
    step.reset();
}

void AwaitPacedGeneration(const TRunState& run, std::chrono::steady_clock::time_point due) {
    using Clock = std::chrono::steady_clock;
    // Kept from the start of the wait, so a pace changed by an event inside the loop differs from
    // it and ends the wait.
    const int limit = PaceLimit();
    ++waiting;
    QEventLoop loop;
    while (!run.StopRequested && !run.FastRun && PaceLimit() == limit) {
        // Rounded up: with 0.4 ms left, rounding down would give 0 and end the wait before it is
        // due.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now());
        if (left.count() <= 0)
            break;
        QTimer::singleShot(std::min(left, Frame), &loop, &QEventLoop::quit);
        loop.exec();
    }
    --waiting;
}

bool RunIsWaiting() {
    return waiting > 0;
}
