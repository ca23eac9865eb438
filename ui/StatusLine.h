// The status line under the probe group: the speed of a run while one goes, what the world's history
// has to say (a cycle found, the start reached), a recording's progress, and otherwise how to reach the
// commands beyond the buttons. Each source sets its own part; the line shows them in that order.
#pragma once

#include <QString>

#include <chrono>
#include <cstdint>

// "1,234 generations/s": whole generations, thousands grouped with commas.
QString RateText(double generationsPerSecond);

// What the status line says when nothing else has anything to say.
inline const QString IdleStatusText = QStringLiteral("Right-click the world for more");

// The parts of the status line; an empty text removes that part.
void ShowRunRate(const QString& text);         // while a run goes
void ShowHistoryMessage(const QString& text);  // "Still since generation 12", ...
void ShowRecordingStatus(const QString& text); // "Recording: 42 frames"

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
