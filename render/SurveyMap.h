// SPDX-License-Identifier: MIT
// The picture of a survey's slice: one square per (x, y) pair coloured by how its run ended, the axes
// with their ticks and labels, and a legend; the PNG texts that say which survey and slice it shows.
#pragma once

#include "SurveySlice.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPair>
#include <QRect>
#include <QString>

#include <algorithm>

constexpr int MinSurveyMapScale = 2, MaxSurveyMapScale = 32, DefaultSurveyMapScale = 4;
// The pixels the grid's longer side has at least with the scale a slice gets by default.
constexpr int SmallMapSide = 480;

// The scale when none is given: DefaultSurveyMapScale, or more for a small slice, so that the grid's
// longer side is at least SmallMapSide pixels (within MinSurveyMapScale..MaxSurveyMapScale).
int SurveyMapScaleFor(const TSurveySlice& slice);
// The map's title: the fixed axes' values, N (unknown for a survey read from its rows alone), --fit when
// the survey fits the picture, and the world's size: "rule = 2, blue = 190, N = 1000, --fit, world
// 200x200".
QString SurveyMapTitle(const TSurveySlice& slice, const TSurveyDescription& description);

// Where everything goes: the title (the fixed axes, N, --fit and the world's size) at the top, squares of
// `scale` pixels (x to the right, y upwards), the tick labels at the left and bottom, the legend at the
// right.
class TSurveyMapLayout {
public:
    TSurveyMapLayout(const TSurveySlice& slice, const TSurveyDescription& description, int scale);
    QSize Size() const;
    // The square of column `x` (left to right) and row `y` (bottom to top).
    QRect Square(int x, int y) const;
    // The mark in the middle of a square: a third of its side, at least a pixel.
    QRect Mark(const QRect& square) const;
    // Only every `step`-th value gets a tick, so that the labels never overlap.
    int XTickStep() const { return xStep_; }
    // The x labels turned to read upwards (rule files' names), and the height their row takes.
    bool XLabelsTurned() const { return xTurned_; }
    int XLabelsHeight() const { return xLabels_; }
    int YTickStep() const { return yStep_; }
    const QFont& Font() const { return font_; }
    QRect Grid() const { return {left_, top_, columns_ * scale_, rows_ * scale_}; }
    QPoint Legend() const { return {left_ + std::max(columns_ * scale_, xTitleWidth_) + 3 * gap_, head_}; }
    int Gap() const { return gap_; }

private:
    int scale_, columns_, rows_, gap_;
    QFont font_;
    int head_ = 0, left_ = 0, top_ = 0, bottom_ = 0, titleWidth_ = 0, xTitleWidth_ = 0, legendWidth_ = 0,
        legendHeight_ = 0, xStep_ = 1, yStep_ = 1, xLabels_ = 0;
    bool xTurned_ = false;
};

// A cycle's hue: from red (period 2) through the spectrum to violet (period `generations`, the longest
// a run of N generations can show), by the logarithm of the period.
QColor CycleColour(std::int64_t period, std::int64_t generations);
// A run's square: black; its mean colour (still, open); the cycle's hue. A pair without a run is light
// grey crossed by both diagonals, which no run's square is.
QColor SquareColour(const TSurveyRow& row, std::int64_t generations);
// The mark in a run's square: white for a cycle, dark for an open run, none for the others.
std::optional<QColor> MarkColour(TRunClass c);

QImage DrawSurveyMap(const TSurveySlice& slice, const TSurveyDescription& description, int scale);

// Software, the survey's description line, the slice and the window's command for its runs.
QList<QPair<QString, QString>> SurveyMapTexts(const TSurveySlice& slice,
                                              const TSurveyDescription& description);
