// SPDX-License-Identifier: MIT
// The status line under the probe group: what the world's history has to say (a cycle found, the start
// reached), a recording's progress, the speed of a run while one goes, the brush while painting, and
// otherwise how to reach the commands beyond the buttons. Each source sets its own part, in wordings from the
// fullest to the shortest; the line shows, in two lines of its label, as many parts as fit in that order,
// each in the fullest wording that leaves room for the others, and its tooltip holds every part in full.
#pragma once

#include <QFont>
#include <QSize>
#include <QString>
#include <QStringList>

#include <array>
#include <chrono>
#include <cstdint>

class QLabel;

// "1,234 generations/s": whole generations, thousands grouped with commas.
QString RateText(double generationsPerSecond);
// RateText, then "1,234 gen./s".
QStringList RateWordings(double generationsPerSecond);

// What the status line says when nothing else has anything to say.
inline const QString IdleStatusText = QStringLiteral("Right-click the world for more");

// The label the line shows in: the window's, from its start until it goes (nullptr: none). The parts
// outlive a label and are kept meanwhile; a new label shows them from their next change.
void ShowStatusIn(QLabel* label);

// The parts of the status line, each in its wordings, the fullest first (`text`, then `shorter`);
// an empty text removes that part.
void ShowHistoryMessage(const QString& text, const QStringList& shorter = {});  // "Still since generation 12"
void ShowRecordingStatus(const QString& text, const QStringList& shorter = {}); // "Recording: 42 frames"
void ShowRunRate(const QString& text, const QStringList& shorter = {});         // while a run goes
void ShowBrushStatus(const QString& text, const QStringList& shorter = {});     // "Brush: 5 cells, ..."

// The parts, most useful first: the history's message, the recording, the rate, the brush.
using TStatusParts = std::array<QStringList, 4>;

// Whether `text` fits a label of `font` and `size` that wraps at spaces: no wider than the label, and
// at most two lines, no taller than it.
bool StatusTextFits(const QString& text, const QFont& font, QSize size);
// The text the status line shows for `parts` (each its wordings, fullest first; none for a part with
// nothing to say) in a label of `font` and `size`: the parts that fit, one a line, in order (a part
// whose shortest wording does not fit beside those before it is left out), each in the fullest
// wording that leaves the rest fitting; IdleStatusText when no part has anything to say.
QString FittedStatusText(const TStatusParts& parts, const QFont& font, QSize size);
// Every part in its fullest wording, one a line: the status line's tooltip.
QString FullStatusText(const TStatusParts& parts);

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
