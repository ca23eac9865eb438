// SPDX-License-Identifier: MIT
#include "SurveyMap.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

const QColor Background(255, 255, 255);
// A pair the file has no run for (a shard's map): light grey crossed by both diagonals, a pattern no
// run's square has (each is one colour, with at most a mark in its middle), whatever its colour.
const QColor NoRun(224, 224, 224);
const QColor NoRunCross(96, 96, 96);
const QColor Ink(0, 0, 0);
const QColor DarkMark(24, 24, 24);
// Degrees of hue, from 0 for period 2 to this value for the longest period; a full 360 would give
// both ends the same red.
constexpr int CycleHueSpan = 270; // red to violet, stopping short of red again
constexpr int CycleBarWidth = 120;

QString AxisTitle(TAxis axis) {
    return axis == TAxis::Rule ? QStringLiteral("rule")
                               : QString::fromLatin1(AxisNames[size_t(axis)]) + " divisor";
}

// The smallest of 1, 2, 5, 10, 20, 25, 50, 100, ... whose ticks are at least `room` pixels apart.
int TickStep(int scale, int room) {
    // The first step wide enough wins: at 4 pixels a square and 19 pixels of room, 2 gives 8 and 5
    // gives 20, so 5 is taken.
    static const int steps[] = {1, 2, 5, 10, 20, 25, 50, 100, 200, 500, 1000};
    for (const int step : steps)
        if (step * scale >= room)
            return step;
    // With no step wide enough the largest one is used.
    return 1000;
}

QString Label(const TSurveySlice& slice, TAxis axis, int value) {
    return QString::fromStdString(slice.ValueName(axis, value));
}

// The places of every `step`-th value: on round values (multiples of the step's span) when the values
// are evenly spaced and some are round, else from the first.
std::vector<size_t> Ticks(const std::vector<int>& values, int step) {
    // A list of one value or none counts as uneven, which keeps values[1] below from being read
    // where it does not exist.
    bool even = values.size() > 1;
    for (size_t i = 2; even && i < values.size(); ++i)
        even = values[i] - values[i - 1] == values[1] - values[0];
    // Values 0, 10, 20, ... with step 5 give a span of 50, so the ticks fall on 0, 50, 100. Uneven
    // values give 0, which switches the round ticks off and keeps the remainder below from
    // dividing by zero.
    const int span = even ? step * (values[1] - values[0]) : 0;
    std::vector<size_t> round, first;
    for (size_t i = 0; i < values.size(); ++i) {
        if (span > 0 && values[i] % span == 0)
            round.push_back(i);
        if (i % size_t(step) == 0)
            first.push_back(i);
    }
    // Evenly spaced values can still miss every multiple: 3, 13, 23 with step 2 have a span of 20,
    // none divides by it, and the ticks go to places 0 and 2.
    return round.empty() ? first : round;
}

// The first four stand in the order of the classes and swatches in DrawSurveyMap, and the fifth is
// drawn there by its index. The layout measures them all for the legend's width, so a longer text
// widens the picture.
const char* const LegendTexts[] = {"black", "still: mean colour", "cycle: hue by period", "open: mean colour",
                                   "no run in the file"};

// Whether the x axis's labels are rule files' names, too wide to stand side by side: they are turned to
// read upwards, a line's height apart.
bool TurnedXLabels(const TSurveySlice& slice) {
    // One rule file among the values turns every label of the axis, the built-in rules' numbers
    // too.
    return slice.X == TAxis::Rule && std::any_of(slice.XValues.begin(), slice.XValues.end(),
                                                 [](int v) { return v >= FirstRuleFileValue; });
}

void DrawNoRun(QPainter& painter, const QRect& square) {
    painter.fillRect(square, NoRun);
    const int side = std::min(square.width(), square.height());
    // One pixel of each diagonal per row: in a square of side 4, row 0 gets columns 0 and 3, row 1
    // columns 1 and 2. Plain filled pixels keep the cross exact at the smallest scales.
    for (int i = 0; i < side; ++i) {
        painter.fillRect(QRect(square.left() + i, square.top() + i, 1, 1), NoRunCross);
        painter.fillRect(QRect(square.left() + side - 1 - i, square.top() + i, 1, 1), NoRunCross);
    }
}

} // namespace

QString SurveyMapTitle(const TSurveySlice& slice, const TSurveyDescription& description) {
    QStringList parts;
    // The map's own two axes have no fixed value in a slice from SliceSurvey, so only the other
    // two are named, in TAxis order.
    for (size_t a = 0; a < 4; ++a)
        if (slice.Fixed[a])
            parts << QStringLiteral("%1 = %2")
                         .arg(QString::fromLatin1(AxisNames[a]))
                         .arg(Label(slice, TAxis(a), *slice.Fixed[a]));
    // Without a known survey N is said to be unknown, and the world's size is left out further
    // down.
    parts << (KnownSurvey(description) ? QStringLiteral("N = %1").arg(description.Generations)
                                       : QStringLiteral("N unknown (no sidecar)"));
    if (description.Fit)
        parts << QStringLiteral("--fit");
    if (KnownSurvey(description))
        parts << QStringLiteral("world %1").arg(QString::fromStdString(SurveySizeText(description.Size)));
    return parts.join(QStringLiteral(", "));
}

TSurveyMapLayout::TSurveyMapLayout(const TSurveySlice& slice, const TSurveyDescription& description,
                                   int scale)
    : scale_(scale), columns_(int(slice.XValues.size())), rows_(int(slice.YValues.size())), gap_(6) {
    font_.setStyleHint(QFont::SansSerif); // the window's: the platform's sans serif
    font_.setPixelSize(13);
    const QFontMetrics metrics(font_);
    int widest = 0;
    for (const int v : slice.XValues)
        widest = std::max(widest, metrics.horizontalAdvance(Label(slice, slice.X, v)));
    xTurned_ = TurnedXLabels(slice);
    // A turned label takes its width as height, so the row must be as high as the widest label is
    // long.
    xLabels_ = xTurned_ ? widest : metrics.height();
    // Turned labels need only a line's height between ticks; upright ones need the widest label
    // and a gap.
    xStep_ = TickStep(scale, xTurned_ ? metrics.height() : widest + gap_);
    yStep_ = TickStep(scale, metrics.height());
    int yLabels = 0;
    for (const int v : slice.YValues)
        yLabels = std::max(yLabels, metrics.horizontalAdvance(Label(slice, slice.Y, v)));
    // Title line, then the grid; at the left the y title (turned) and tick labels.
    head_ = gap_ + metrics.height() + 2 * gap_;
    // head_ stays at the foot of the title line while top_ may move further down, because the
    // legend starts at head_ whatever the grid does.
    top_ = head_;
    // A grid smaller than its axis titles gets room for them: below the title line, right of the labels.
    top_ += std::max(0, metrics.horizontalAdvance(AxisTitle(slice.Y)) - rows_ * scale_);
    // Legend() and Size() use this width too, so that a title wider than a small grid pushes the
    // legend to the right and is not drawn over.
    xTitleWidth_ = metrics.horizontalAdvance(AxisTitle(slice.X));
    // From the left: a gap, the turned y title one line wide, a gap, the labels, then one gap to
    // clear them and one for the tick lines. DrawSurveyMap counts back from the grid's left edge
    // by the same gaps, so the two must change together.
    left_ = gap_ + metrics.height() + gap_ + yLabels + gap_ + gap_;
    // Holds the ticks, the label row and the x title that DrawSurveyMap places downwards from the
    // grid's last row.
    bottom_ = gap_ + gap_ + xLabels_ + gap_ + metrics.height() + gap_;
    for (const char* text : LegendTexts)
        legendWidth_ = std::max(legendWidth_, metrics.height() + gap_ + metrics.horizontalAdvance(text));
    // The row with the hue bar may be wider than any text: it holds both end labels beside the
    // bar, and the right one grows with the digits of N.
    legendWidth_ = std::max(legendWidth_,
                            metrics.horizontalAdvance(QStringLiteral("2  %1").arg(description.Generations)) +
                                CycleBarWidth);
    titleWidth_ = metrics.horizontalAdvance(SurveyMapTitle(slice, description));
    // Seven rows: four classes, the pair without a run, the hue bar and the bar's caption. A row
    // added to the legend must be counted here, or it may fall off a small map's picture.
    legendHeight_ = 7 * (metrics.height() + gap_);
}

QSize TSurveyMapLayout::Size() const {
    const int width =
        std::max({Legend().x() + legendWidth_, left_ + titleWidth_, left_ + xTitleWidth_}) + gap_;
    // On a small map the legend reaches lower than the grid and its labels, and then it sets the
    // height.
    const int height = std::max(top_ + rows_ * scale_ + bottom_, head_ + legendHeight_ + gap_);
    return {width, height};
}

QRect TSurveyMapLayout::Square(int x, int y) const {
    // Pixel rows grow downwards and the map's rows upwards, hence the reversal: with 3 rows of 4
    // pixels, row 0 starts at top_ + 8 and row 2 at top_.
    return {left_ + x * scale_, top_ + (rows_ - 1 - y) * scale_, scale_, scale_};
}

QRect TSurveyMapLayout::Mark(const QRect& square) const {
    // A square of 4 gets a mark of 1 pixel, 1 pixel in; one of 32 gets 10, set 11 in. Only the
    // square passed in counts, not scale_, so the legend's swatches can use this too.
    const int side = std::max(1, square.width() / 3);
    return {square.x() + (square.width() - side) / 2, square.y() + (square.height() - side) / 2, side, side};
}

QColor CycleColour(std::int64_t period, std::int64_t generations) {
    double share = 0;
    // With N = 200, period 20 gives log 10 / log 100 = 0.5, thus hue 135. The conditions keep the
    // divisor above zero, since log(N / 2) is 0 at N = 2; whatever fails them is red, and a period
    // beyond N stays at the violet end.
    if (generations > 2 && period > 2)
        share = std::clamp(std::log(double(period) / 2) / std::log(double(generations) / 2), 0.0, 1.0);
    return QColor::fromHsv(int(std::lround(CycleHueSpan * share)), 255, 255);
}

QColor SquareColour(const TSurveyRow& row, std::int64_t generations) {
    // Rounds first and clamps after, so a mean that rounds outside 0..255 still makes a valid
    // channel.
    auto channel = [](double mean) { return int(std::clamp<long>(std::lround(mean), 0, 255)); };
    switch (row.Class) {
    case TRunClass::Black:
        return {0, 0, 0};
    case TRunClass::Cycle:
        return CycleColour(row.Period, generations);
    // Still and open runs share the mean colour; only the mark from MarkColour tells them apart.
    case TRunClass::Still:
    case TRunClass::Open:
        break;
    }
    return {channel(row.MeanRed), channel(row.MeanGreen), channel(row.MeanBlue)};
}

std::optional<QColor> MarkColour(TRunClass c) {
    if (c == TRunClass::Cycle)
        return QColor(255, 255, 255);
    if (c == TRunClass::Open)
        return DarkMark;
    return std::nullopt;
}

int SurveyMapScaleFor(const TSurveySlice& slice) {
    // The 1 keeps the division below from dividing by zero when the slice has no values.
    const int longer = int(std::max<std::size_t>({slice.XValues.size(), slice.YValues.size(), 1}));
    // The division rounds up: 64 values need 8 pixels each (512 in all), and 256 need 2, so the
    // default of 4 wins. Ten values ask for 48 and are held at the maximum of 32, which leaves the
    // grid at 320 pixels.
    return std::clamp(std::max(DefaultSurveyMapScale, (SmallMapSide + longer - 1) / longer),
                      MinSurveyMapScale, MaxSurveyMapScale);
}

// Draws in three passes over one layout: the squares, then the title with ticks and axis titles,
// then the legend. Positions come from TSurveyMapLayout, built with the same slice, description
// and scale, so its measured room fits what is drawn here.
QImage DrawSurveyMap(const TSurveySlice& slice, const TSurveyDescription& description, int scale) {
    const TSurveyMapLayout layout(slice, description, scale);
    QImage image(layout.Size(), QImage::Format_RGB32);
    image.fill(Background);
    const std::int64_t n = description.Generations;

    // The squares: a value's column or row is its place among the slice's values.
    std::vector<std::vector<const TSurveyRow*>> at(slice.XValues.size(),
                                                   std::vector<const TSurveyRow*>(slice.YValues.size()));
    // The table holds pointers into slice.Rows, which stays unchanged while the map is drawn; a
    // pair no row names keeps its null pointer.
    for (const TSurveyRow& row : slice.Rows) {
        // The binary search needs ascending values that include this row's own, or the place found
        // would be wrong or past the end. SliceSurvey collects both lists from the very rows it
        // keeps, which gives that.
        const auto x = std::lower_bound(slice.XValues.begin(), slice.XValues.end(), AxisValue(row, slice.X));
        const auto y = std::lower_bound(slice.YValues.begin(), slice.YValues.end(), AxisValue(row, slice.Y));
        at[size_t(x - slice.XValues.begin())][size_t(y - slice.YValues.begin())] = &row;
    }
    {
        // This painter must end with its block, because Qt lets only one painter at a time be
        // active on an image.
        QPainter painter(&image);
        for (size_t x = 0; x < at.size(); ++x)
            for (size_t y = 0; y < at[x].size(); ++y) {
                const QRect square = layout.Square(int(x), int(y));
                const TSurveyRow* row = at[x][y];
                if (!row) {
                    DrawNoRun(painter, square);
                    continue;
                }
                painter.fillRect(square, SquareColour(*row, n));
                if (const std::optional<QColor> mark = MarkColour(row->Class))
                    painter.fillRect(layout.Mark(square), *mark);
            }
    }

    QPainter painter(&image);
    painter.setFont(layout.Font());
    painter.setPen(Ink);
    const QFontMetrics metrics(layout.Font());
    const QRect grid = layout.Grid();
    const int gap = layout.Gap(), line = metrics.height();
    painter.drawText(QRect(grid.left(), gap, image.width(), line), Qt::AlignLeft | Qt::AlignVCenter,
                     SurveyMapTitle(slice, description));
    // x ticks below the grid, y ticks left of it, each at the middle of its square.
    for (const size_t x : Ticks(slice.XValues, layout.XTickStep())) {
        const int middle = layout.Square(int(x), 0).center().x();
        // QRect's bottom() is the last row inside the grid, so one more is the first pixel below
        // it.
        painter.drawLine(middle, grid.bottom() + 1, middle, grid.bottom() + gap - 1);
        const QString text = Label(slice, slice.X, slice.XValues[x]);
        if (layout.XLabelsTurned()) {
            // Reading upwards, its end at the tick.
            painter.save();
            // After the turn x runs up the picture and y to the right. The box from
            // -XLabelsHeight() to 0 therefore hangs below the tick, and aligning right puts the
            // text's end at the tick.
            painter.translate(middle, grid.bottom() + gap);
            painter.rotate(-90);
            painter.drawText(QRect(-layout.XLabelsHeight(), -line / 2, layout.XLabelsHeight(), line),
                             Qt::AlignRight | Qt::AlignVCenter, text);
            // Undoes the shift and the turn, which would otherwise add up from tick to tick.
            painter.restore();
            continue;
        }
        painter.drawText(QRect(middle - 100, grid.bottom() + gap, 200, line), Qt::AlignHCenter | Qt::AlignTop,
                         text);
    }
    for (const size_t y : Ticks(slice.YValues, layout.YTickStep())) {
        const int middle = layout.Square(0, int(y)).center().y();
        painter.drawLine(grid.left() - gap + 1, middle, grid.left() - 1, middle);
        // The box is two lines high and centred on the tick, and ends short of the tick line.
        painter.drawText(QRect(0, middle - line, grid.left() - gap - 1, 2 * line),
                         Qt::AlignRight | Qt::AlignVCenter, Label(slice, slice.Y, slice.YValues[y]));
    }
    // A title wider than its side of the grid gets a box of its own width, starting at the grid's
    // left edge or, for y, at its bottom and reaching up into the room the layout added to top_.
    const int xTitle = std::max(grid.width(), metrics.horizontalAdvance(AxisTitle(slice.X)));
    const int yTitle = std::max(grid.height(), metrics.horizontalAdvance(AxisTitle(slice.Y)));
    painter.drawText(QRect(grid.left(), grid.bottom() + gap + layout.XLabelsHeight() + gap, xTitle, line),
                     Qt::AlignHCenter | Qt::AlignTop, AxisTitle(slice.X));
    painter.save();
    // The origin is the middle of the y title's span, so the box below can be centred on it after
    // the turn.
    painter.translate(gap, grid.bottom() + 1 - yTitle / 2);
    painter.rotate(-90);
    painter.drawText(QRect(-yTitle / 2, 0, yTitle, line), Qt::AlignHCenter | Qt::AlignTop,
                     AxisTitle(slice.Y));
    painter.restore();

    // The legend: a swatch per class (with its mark), then the cycles' hues from period 2 to N.
    const QPoint legend = layout.Legend();
    // The three lists go by the same index: class, swatch and the text in LegendTexts.
    const TRunClass classes[] = {TRunClass::Black, TRunClass::Still, TRunClass::Cycle, TRunClass::Open};
    // Still and open get the same sample colour, as both show a mean; the open swatch differs by
    // its mark.
    const QColor swatches[] = {QColor(0, 0, 0), QColor(150, 120, 90), CycleColour(2, n),
                               QColor(150, 120, 90)};
    {
        // The fifth row, below the four classes that the loop after this draws.
        const QRect swatch(legend.x(), legend.y() + 4 * (line + gap), line, line);
        DrawNoRun(painter, swatch);
        painter.drawText(QRect(swatch.right() + gap, swatch.top(), 400, line),
                         Qt::AlignLeft | Qt::AlignVCenter, QString::fromLatin1(LegendTexts[4]));
    }
    for (int i = 0; i < 4; ++i) {
        const QRect swatch(legend.x(), legend.y() + i * (line + gap), line, line);
        painter.fillRect(swatch, swatches[i]);
        if (const std::optional<QColor> mark = MarkColour(classes[i]))
            painter.fillRect(layout.Mark(swatch), *mark);
        painter.drawText(QRect(swatch.right() + gap, swatch.top(), 400, line),
                         Qt::AlignLeft | Qt::AlignVCenter, QString::fromLatin1(LegendTexts[i]));
    }
    const int barTop = legend.y() + 5 * (line + gap);
    const QString low = QStringLiteral("2 "), high = QStringLiteral(" %1").arg(n);
    const int barLeft = legend.x() + metrics.horizontalAdvance(low);
    for (int i = 0; i < CycleBarWidth; ++i) {
        // Reverses CycleColour's logarithm, so the hue changes evenly along the bar from 2 to N;
        // dividing by one less than the width makes the last column reach N. Periods are rounded
        // to whole ones, so the low end shows blocks: with N = 200, columns 0 to 5 are all period
        // 2.
        const double period = n > 2 ? 2 * std::pow(double(n) / 2, i / double(CycleBarWidth - 1)) : 2;
        painter.fillRect(QRect(barLeft + i, barTop, 1, line),
                         CycleColour(std::int64_t(std::lround(period)), n));
    }
    painter.drawText(QRect(legend.x(), barTop, barLeft - legend.x(), line), Qt::AlignLeft | Qt::AlignVCenter,
                     low);
    painter.drawText(QRect(barLeft + CycleBarWidth, barTop, 400, line), Qt::AlignLeft | Qt::AlignVCenter,
                     high);
    painter.drawText(QRect(legend.x(), barTop + line + gap, 400, line), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("period (log scale)"));
    return image;
}

QList<QPair<QString, QString>> SurveyMapTexts(const TSurveySlice& slice,
                                              const TSurveyDescription& description) {
    QString axes = QStringLiteral("x=%1 y=%2")
                       .arg(QString::fromLatin1(AxisNames[size_t(slice.X)]),
                            QString::fromLatin1(AxisNames[size_t(slice.Y)]));
    // The fixed axes follow x and y, giving for example "x=red y=green rule=2 blue=190".
    for (size_t a = 0; a < 4; ++a)
        if (slice.Fixed[a])
            axes += QStringLiteral(" %1=%2").arg(QString::fromLatin1(AxisNames[a]),
                                                 Label(slice, TAxis(a), *slice.Fixed[a]));
    // These pairs are text keys and values to go with the picture. An unknown survey gets a plain
    // statement in place of its description line, while the slice and the command are given either
    // way.
    return {
        {QStringLiteral("Software"), QStringLiteral("Chromata " CHROMATA_VERSION)},
        {QStringLiteral("Chromata.Survey"), KnownSurvey(description)
                                                ? QString::fromStdString(description.Line())
                                                : QStringLiteral("unknown: the survey's sidecar is missing")},
        {QStringLiteral("Chromata.Slice"), axes},
        {QStringLiteral("Chromata.Command"),
         QString::fromStdString(
             SliceCommand(slice, description.Fit, description.Size, description.PictureName))},
    };
}
