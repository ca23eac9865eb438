// SPDX-License-Identifier: MIT
#include "StatisticsWindow.h"

#include "ToolWindow.h"

#include "SaveFileDialog.h"
#include "SizedWorld.h"

#include "Application.h"
#include "Statistics.h"
#include "TempFile.h"
#include "WorldHistory.h"

#include <QChart>
#include <QChartView>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPen>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>

// The chart's view, timing its own paints so the window can pace itself.
class TStatisticsChartView : public QChartView {
public:
    using QChartView::QChartView;
    std::int64_t paintNanoseconds = 0; // the last paint's

protected:
    // A view's paint events arrive at its viewport, so only those are timed here; every other
    // event passes straight through. Pace() reads the figure later, and it stays 0 until the first
    // paint.
    bool viewportEvent(QEvent* event) override {
        if (event->type() != QEvent::Paint)
            return QChartView::viewportEvent(event);
        QElapsedTimer clock;
        clock.start();
        const bool handled = QChartView::viewportEvent(event);
        paintNanoseconds = clock.nsecsElapsed();
        return handled;
    }
};

namespace {

// The screen's rate: no refresh comes sooner after the last.
constexpr int FastestIntervalMs = 16;
// Reached once a refresh and its paint cost 20 ms together (20 x 50 = 1000). A dearer chart is
// still drawn about once a second and then takes more than its share.
constexpr int SlowestIntervalMs = 1000;
// The chart may take one part in this of the time (2 %): what it times leaves out its window's
// compositing, and the run keeps the rest.
constexpr std::int64_t ShareOfTime = 50;

// addSeries gives the chart ownership of the line. It must come before attachAxis in the
// constructor, which works only on a series and an axis the chart already has.
QLineSeries* AddSeries(QChart& chart, const QString& name, const QColor& colour) {
    auto* series = new QLineSeries(&chart);
    series->setName(name);
    QPen pen(colour);
    pen.setWidth(1);
    series->setPen(pen);
    chart.addSeries(series);
    return series;
}

} // namespace

// Qt::Window gives it a frame of its own while `owner` stays its parent and deletes it. The timer
// is only set up here; showEvent starts it.
TStatisticsWindow::TStatisticsWindow(QWidget* owner) : QWidget(owner, Qt::Window) {
    setObjectName(QStringLiteral("StatisticsWindow"));
    setWindowTitle(QStringLiteral("Statistics"));
    resize(640, 440);

    chart_ = new QChart;
    // An animation would spread each replacement of the points over several paints, while the view
    // keeps only the last paint's time.
    chart_->setAnimationOptions(QChart::NoAnimation);
    chart_->legend()->setAlignment(Qt::AlignBottom);
    SeriesRed = AddSeries(*chart_, QStringLiteral("mean red"), QColor(220, 0, 0));
    SeriesGreen = AddSeries(*chart_, QStringLiteral("mean green"), QColor(0, 160, 0));
    SeriesBlue = AddSeries(*chart_, QStringLiteral("mean blue"), QColor(0, 0, 230));
    SeriesChanged = AddSeries(*chart_, QStringLiteral("changed %"), QColor(90, 90, 90));

    axisGeneration_ = new QValueAxis(chart_);
    axisGeneration_->setTitleText(QStringLiteral("generation"));
    axisGeneration_->setLabelFormat(QStringLiteral("%d"));
    axisGeneration_->setRange(0, 1);
    auto* axisMean = new QValueAxis(chart_);
    axisMean->setTitleText(QStringLiteral("mean (0..255)"));
    axisMean->setLabelFormat(QStringLiteral("%d"));
    axisMean->setRange(0, 255);
    auto* axisChanged = new QValueAxis(chart_);
    axisChanged->setTitleText(QStringLiteral("changed (%)"));
    axisChanged->setLabelFormat(QStringLiteral("%d"));
    axisChanged->setRange(0, 100);
    chart_->addAxis(axisGeneration_, Qt::AlignBottom);
    chart_->addAxis(axisMean, Qt::AlignLeft);
    chart_->addAxis(axisChanged, Qt::AlignRight);
    // The means share the left axis, 0 to 255; the changed share is read on the right one, 0 to
    // 100.
    for (QLineSeries* series : {SeriesRed, SeriesGreen, SeriesBlue, SeriesChanged}) {
        series->attachAxis(axisGeneration_);
        series->attachAxis(series == SeriesChanged ? axisChanged : axisMean);
    }

    // The view takes ownership of the chart, which had no parent until now.
    view_ = new TStatisticsChartView(chart_, this);
    view_->setObjectName(QStringLiteral("StatisticsChart"));

    ButtonExportCsv = new QPushButton(QStringLiteral("Export CSV..."), this);
    ButtonExportCsv->setObjectName(QStringLiteral("ButtonExportCsv"));
    connect(ButtonExportCsv, &QPushButton::clicked, this,
            [this] { TApplication::RunHandler([this] { ButtonExportCsvClick(); }); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ButtonExportCsv);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(view_, 1);
    layout->addLayout(buttons);

    timer_.setInterval(FastestIntervalMs);
    connect(&timer_, &QTimer::timeout, this, [this] { TApplication::RunHandler([this] { Refresh(); }); });
}

// The `::` is needed: without it the name would find this member, which takes no arguments.
// `placed_` is set by the first call, so later calls leave the window where the user moved it.
void TStatisticsWindow::ShowBesideOwner() {
    ::ShowBesideOwner(*this, placed_);
}

// The refresh comes before the timer so the chart is current at once, not one interval later.
void TStatisticsWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    Refresh();
    timer_.start();
}

void TStatisticsWindow::hideEvent(QHideEvent* event) {
    timer_.stop(); // a hidden chart costs a run nothing
    QWidget::hideEvent(event);
}

// Redraws only when the timeline has moved since the last refresh, then thins the rows to points
// and measures what that cost. With no rows yet the chart stays as it is.
void TStatisticsWindow::Refresh() {
    const StatisticsSeries& rows = WindowStatistics();
    if (rows.Size() == 0)
        return;
    const std::int64_t lastGeneration = rows.Row(rows.Size() - 1).Generation;
    // Rows and generation alone are not enough: after a reset, a new run can reach the same count
    // and the same last generation with other figures. The epoch tells the two apart.
    if (shownEpoch_ == WindowStatisticsEpoch() && shownRows_ == rows.Size() &&
        shownGeneration_ == lastGeneration) {
        // The paint follows after Refresh has returned, so its time is first known here, on a
        // later tick.
        Pace();
        return;
    }
    QElapsedTimer clock;
    clock.start();
    // Every step-th row and always the last: a long run costs the chart no more than a short one.
    const std::size_t step = (rows.Size() + MaxPoints - 1) / MaxPoints;
    QList<QPointF> red, green, blue, changed;
    // For 1501 rows the step is (1501 + 599) / 600 = 3: rows 0, 3, ... 1497 make 500 points and
    // row 1500 the last, 501 in all, as 1501 / 3 + 1 gives.
    const auto count = static_cast<qsizetype>(rows.Size() / step + 1);
    for (QList<QPointF>* points : {&red, &green, &blue, &changed})
        points->reserve(count);
    // x is the row's own generation, not its index, so leaving rows out does not shift the others.
    auto add = [&](std::size_t i) {
        const GenerationStatistics row = rows.Row(i);
        const auto x = static_cast<qreal>(row.Generation);
        red.append({x, row.MeanRed});
        green.append({x, row.MeanGreen});
        blue.append({x, row.MeanBlue});
        changed.append({x, row.ChangedPercent});
    };
    // Stops short of the last row, which is added once below. With 1501 rows and a step of 3, row
    // 1500 would otherwise come twice.
    for (std::size_t i = 0; i + 1 < rows.Size(); i += step)
        add(i);
    add(rows.Size() - 1);
    SeriesRed->replace(red);
    SeriesGreen->replace(green);
    SeriesBlue->replace(blue);
    SeriesChanged->replace(changed);
    // At generation 0 the axis still runs from 0 to 1, since a range of 0 to 0 would have no
    // width.
    axisGeneration_->setRange(0, static_cast<qreal>(std::max<std::int64_t>(lastGeneration, 1)));
    shownEpoch_ = WindowStatisticsEpoch();
    shownRows_ = rows.Size();
    shownGeneration_ = lastGeneration;
    refreshNanoseconds_ = clock.nsecsElapsed();
    ++redraws_;
    Pace();
}

// Nanoseconds times 50, over a million, give the interval in milliseconds: a cost of 2 ms gives
// 100 ms, 0.2 ms gives 10, raised to 16, and 30 ms gives 1500, cut to 1000.
void TStatisticsWindow::Pace() {
    const std::int64_t cost = refreshNanoseconds_ + view_->paintNanoseconds;
    const auto interval = static_cast<int>(
        std::clamp<std::int64_t>(cost * ShareOfTime / 1'000'000, FastestIntervalMs, SlowestIntervalMs));
    // Setting the interval of a running timer restarts its wait, so an unchanged one is left
    // alone.
    if (timer_.interval() != interval)
        timer_.setInterval(interval);
}

void TStatisticsWindow::ButtonExportCsvClick() {
    const QString fileName =
        AskSaveFileName(this, {QStringLiteral("ExportCsvDialog"), QStringLiteral("Export CSV"),
                               QStringLiteral("CSV files (*.csv)"), QStringLiteral("csv"),
                               lastFolder_.isEmpty() ? QDir::homePath() : lastFolder_,
                               QStringLiteral("chromata-statistics.csv")});
    if (fileName.isEmpty())
        return;
    // Remembered before the write, so the next dialog opens there even when this write fails.
    lastFolder_ = QFileInfo(fileName).absolutePath();
    // Exports every row of the series, not the thinned points of the chart, as it stands once the
    // dialog has closed.
    WriteFileWhole(fileName, StatisticsCsv(WindowStatistics().Rows()));
}
