// SPDX-License-Identifier: MIT
// The statistics window: a live chart of the world's mean red, green and blue and the share of cells
// each generation changed, since the last reset or Open, and "Export CSV..." for those figures. Not
// modal; it follows the window's timeline and redraws at most at the screen's rate, less often when
// drawing the chart would take more than a small part of a run's time.
#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <cstddef>
#include <cstdint>

class QChart;
class QLineSeries;
class QPushButton;
class QValueAxis;
class TStatisticsChartView;

class TStatisticsWindow : public QWidget {
    Q_OBJECT

public:
    // At most this many points a line, about one a pixel of the chart, whatever the run's length.
    static constexpr std::size_t MaxPoints = 600;

    explicit TStatisticsWindow(QWidget* owner);

    QLineSeries* SeriesRed;
    QLineSeries* SeriesGreen;
    QLineSeries* SeriesBlue;
    QLineSeries* SeriesChanged;
    QPushButton* ButtonExportCsv;

    // Shows the window beside its owner (the first time) and in front.
    void ShowBesideOwner();
    // Brings the chart up to the timeline now.
    void Refresh();
    void ButtonExportCsvClick();
    // How often the chart took new figures since the window was made.
    std::int64_t Redraws() const { return redraws_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Sets the timer so the chart's refresh and paint take at most about 2 % of the time.
    void Pace();

    QChart* chart_;
    QValueAxis* axisGeneration_;
    TStatisticsChartView* view_;
    QTimer timer_;
    bool placed_ = false;
    // What the chart shows: the timeline's epoch, rows and last generation at the last refresh.
    std::uint64_t shownEpoch_ = 0;
    std::size_t shownRows_ = 0;
    std::int64_t shownGeneration_ = -1;
    std::int64_t refreshNanoseconds_ = 0;
    std::int64_t redraws_ = 0;
    QString lastFolder_; // where the save dialog opens after the first export
};
