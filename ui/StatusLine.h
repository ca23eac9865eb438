// The status line under the probe group: the speed of a run while one goes, and otherwise how to
// reach the commands beyond the buttons.
#pragma once

#include <QString>

#include <chrono>
#include <cstdint>

// "1,234 generations/s": whole generations, thousands grouped with commas.
QString RateText(double generationsPerSecond);

// What the status line says when no run goes.
inline const QString IdleStatusText = QStringLiteral("Right-click the world for more");

// Measures a run's rate and shows it about twice a second. Calls are cheap enough for every generation.
class TRunRate {
public:
    TRunRate();
    // `generations` more were computed since the last call.
    void Count(std::int64_t generations);

private:
    using Clock = std::chrono::steady_clock;
    Clock::time_point since_;
    std::int64_t generations_ = 0;
};

// Sets the status line's text (when the window exists).
void ShowStatus(const QString& text);
