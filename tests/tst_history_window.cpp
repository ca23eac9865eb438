// SPDX-License-Identifier: MIT
// The window's history: Step Back (Ctrl+Z) against the per-cell reference world, the cycle message in
// the status line, and the statistics window (Ctrl+I) with its chart and its CSV export.
#include "CycleDetector.h"
#include "Generation.h"
#include "History.h"
#include "HistoryWording.h"
#include "Measure.h"
#include "Neighbours.h"
#include "ReferenceGeneration.h"
#include "Statistics.h"
#include "StatisticsWindow.h"
#include "StatusLine.h"
#include "WindowFixture.h"
#include "WorldHistory.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QLineSeries>
#include <QPushButton>

#include <limits>
#include <memory>
#include <vector>

namespace {

bool SameCurrentPlanes(const TWorld& a, const TWorld& b) {
    return a.CurrentRed == b.CurrentRed && a.CurrentGreen == b.CurrentGreen && a.CurrentBlue == b.CurrentBlue;
}

class HistoryWindowTest : public WindowTest {
protected:
    void Key(QKeyCombination key) {
        Form().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Form()));
        QTest::keyClick(&Form(), key.key(), key.keyboardModifiers());
    }
    void Step() { Key(Qt::Key_F6); }
    void StepBack() { Key(Qt::CTRL | Qt::Key_Z); }
    QString Status() { return Form().LabelStatus->text(); }
    std::int64_t Counter() { return Form().EditIterations->text().toLongLong(); }

    // The per-cell reference of the next generation of `from`, under the controls as they are now.
    static std::unique_ptr<TWorld> ReferenceNext(const TWorld& from) {
        auto next = std::make_unique<TWorld>(from);
        ApplySettings(SettingsOf(World), *next);
        ReferenceComputeNextGeneration(*next);
        next->CurrentRed = next->NextRed;
        next->CurrentGreen = next->NextGreen;
        next->CurrentBlue = next->NextBlue;
        return next;
    }

    // Whether World, the display and the counter are those of generation `g` of `reference`.
    ::testing::AssertionResult ShowsGeneration(const std::vector<std::unique_ptr<TWorld>>& reference, int g) {
        if (!SameCurrentPlanes(World, *reference[g]))
            return ::testing::AssertionFailure() << "World is not the reference of generation " << g;
        if (!ShowsWorld(Shown()))
            return ::testing::AssertionFailure() << "the display does not show World";
        if (Counter() != g || Run().IterationCount != g)
            return ::testing::AssertionFailure() << "the counter shows " << Counter() << ", not " << g;
        return ::testing::AssertionSuccess();
    }
};

TEST_F(HistoryWindowTest, StepBackRetracesEveryGenerationAcrossAControlChangeAndStopsAtTheStart) {
    Load(WritePicture("varied.bmp", Varied));
    std::vector<std::unique_ptr<TWorld>> reference;
    reference.push_back(std::make_unique<TWorld>(World));
    for (int g = 1; g <= 6; ++g) {
        if (g == 4) { // the controls move mid-run
            Form().ComboBoxRule->setCurrentIndex(1);
            Form().TrackBarRed->setValue(Form().TrackBarRed->value() / 2);
            Form().TrackBarBlue->setValue(Form().TrackBarBlue->value() - 7);
        }
        reference.push_back(ReferenceNext(*reference.back()));
        Step();
        ASSERT_TRUE(ShowsGeneration(reference, g));
    }
    for (int g = 5; g >= 3; --g) {
        StepBack();
        ASSERT_TRUE(ShowsGeneration(reference, g));
        EXPECT_EQ(World.NextRed, World.CurrentRed); // the next planes as the commit of g left them
    }
    // The probe reads the world stepped back to.
    QTest::mouseMove(Form().PaintBox1, QPoint(41, 41));
    auto probed = std::make_unique<TWorld>(World);
    probed->CellX = probed->CellY = 10;
    SumAllNeighbours(*probed);
    EXPECT_EQ(Form().EditRedProbe->text().toInt(), probed->SumRed);

    // Step goes on from generation 3 with the controls as they are now: a new path.
    Form().ComboBoxRule->setCurrentIndex(2);
    reference.resize(4);
    for (int g = 4; g <= 5; ++g) {
        reference.push_back(ReferenceNext(*reference.back()));
        Step();
        ASSERT_TRUE(ShowsGeneration(reference, g));
    }
    for (int g = 4; g >= 0; --g) {
        StepBack();
        ASSERT_TRUE(ShowsGeneration(reference, g)); // back along the new path, to the reset's world
    }
    EXPECT_EQ(Status(), IdleStatusText);
    // At the start nothing happens, and the status line says why.
    const QImage before = Shown();
    StepBack();
    EXPECT_TRUE(ShowsGeneration(reference, 0));
    EXPECT_EQ(Shown(), before);
    EXPECT_EQ(Status(), QString::fromStdString(StartReachedMessage()));
    Step();
    EXPECT_EQ(Status(), IdleStatusText); // the start is no longer reached
}

TEST_F(HistoryWindowTest, StepBackDuringARunStopsItOneGenerationBack) {
    Load(WritePicture("varied.bmp", Varied));
    AfterGeneration(5, [this] { StepBack(); });
    Key(Qt::Key_F5);
    EXPECT_TRUE(Run().StopRequested);
    EXPECT_EQ(Run().IterationCount, 4);
    EXPECT_EQ(Counter(), 4);
    EXPECT_TRUE(ShowsWorld(Shown()));
}

TEST_F(HistoryWindowTest, AResetOrAFailedResetStartsANewHistory) {
    Load(WritePicture("varied.bmp", Varied));
    Step();
    Step();
    Click(Form().ButtonReset);
    StepBack();
    EXPECT_EQ(Counter(), 0);
    EXPECT_EQ(Status(), QString::fromStdString(StartReachedMessage()));

    // A picture 100 rows high: the reset fails after copying them, and the world as it stands is
    // the new start.
    Step();
    SourceBitmap.LoadFromFile(WritePicture("short.bmp", Varied, 200, 100).toStdString());
    ShownError error;
    ReadErrorBox(&error);
    Click(Form().ButtonReset);
    ASSERT_FALSE(error.text.isEmpty());
    auto start = std::make_unique<TWorld>(World);
    Step();
    StepBack();
    EXPECT_TRUE(SameCurrentPlanes(World, *start));
    EXPECT_EQ(World.NextRed, start->NextRed);
    StepBack();
    EXPECT_EQ(Status(), QString::fromStdString(StartReachedMessage()));
}

struct CycleCase {
    const char* name;
    QRgb colour; // of every pixel of the picture
    int rule;
    int steps;
    const char* message; // after the steps
};

void PrintTo(const CycleCase& c, std::ostream* os) {
    *os << c.name;
}

class CycleMessages : public HistoryWindowTest, public testing::WithParamInterface<CycleCase> {};

TEST_P(CycleMessages, ShowInTheStatusLineAndGoWhenTheyNoLongerHold) {
    const CycleCase& c = GetParam();
    Load(WritePicture("uniform.bmp", [&c](int, int) { return c.colour; }));
    Form().ComboBoxRule->setCurrentIndex(c.rule);
    for (int i = 0; i < c.steps; ++i)
        Step();
    EXPECT_EQ(Status(), QString::fromLatin1(c.message));
    // Another rule: the message no longer holds.
    Form().ComboBoxRule->setCurrentIndex((c.rule + 1) % BuiltInRuleCount);
    EXPECT_EQ(Status(), IdleStatusText);
    Form().ComboBoxRule->setCurrentIndex(c.rule);
    StepBack(); // the detection starts afresh from the generation before
    EXPECT_EQ(Status(), IdleStatusText);
    Click(Form().ButtonReset);
    EXPECT_EQ(Status(), IdleStatusText);
}

// Rule 2 adds nothing to grey: black from the first generation on. A black picture is black from the
// reset on (its zeroed next planes are the black world's own).
INSTANTIATE_TEST_SUITE_P(
    Worlds, CycleMessages,
    testing::Values(CycleCase{"GreyUnderRule2", qRgb(128, 128, 128), 2, 3, "All black since generation 1"},
                    CycleCase{"BlackUnderRule0", qRgb(0, 0, 0), 0, 3, "All black since generation 0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HistoryWording, CycleMessagesReadAsTheStatusLineShowsThem) {
    using K = CycleKind;
    EXPECT_EQ(CycleMessage({K::None, 3, 1}), "");
    EXPECT_EQ(CycleMessage({K::Still, 12, 1}), "Still since generation 12");
    EXPECT_EQ(CycleMessage({K::Repeats, 0, 2}), "Repeats every 2 generations since generation 0");
    EXPECT_EQ(CycleMessage({K::AllBlack, 1, 1}), "All black since generation 1");
}

// ---- The status line: two lines of its label whatever the parts say, the whole text in the tooltip.

class StatusLineTest : public HistoryWindowTest {
protected:
    void TearDown() override {
        ShowHistoryMessage(QString());
        ShowRecordingStatus(QString());
        ShowRunRate(QString());
        HistoryWindowTest::TearDown();
    }

    // Whether `text` stands whole in the label, as the label wraps it: no line wider, no more than
    // two lines of its font, none below its bottom edge.
    ::testing::AssertionResult FitsTheLabel(const QString& text) {
        const QLabel* label = Form().LabelStatus;
        const QFontMetrics metrics(label->font());
        const QRect room = label->contentsRect();
        const QRect used = metrics.boundingRect(room, label->alignment() | Qt::TextWordWrap, text);
        if (room.contains(used) && used.height() <= metrics.lineSpacing() + metrics.height())
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << '"' << text.toStdString() << "\" needs " << used.width() << " x " << used.height() << " of "
               << room.width() << " x " << room.height();
    }
};

// The status line's wordings of a part, fullest first, as the window gives them.
QStringList HistoryWordings(const CycleState& state) {
    QStringList wordings;
    for (Wording w : {Wording::Full, Wording::Short, Wording::Shortest})
        wordings << QString::fromStdString(CycleMessage(state, w));
    return wordings;
}

TEST_F(StatusLineTest, EveryTextItCanShowFitsTwoLinesOfItsLabelTheMostUsefulFirst) {
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
    std::vector<QStringList> histories = {{},
                                          {QString::fromStdString(StartReachedMessage()),
                                           QString::fromStdString(StartReachedMessage(Wording::Short))}};
    for (std::int64_t since : {std::int64_t{0}, std::int64_t{37}, std::int64_t{1} << 31, most}) {
        histories.push_back(HistoryWordings({CycleKind::Still, since, 1}));
        histories.push_back(HistoryWordings({CycleKind::AllBlack, since, 1}));
        for (std::int64_t period :
             {std::int64_t{2}, std::int64_t{60}, CycleDetector::Window + 1, std::int64_t{1} << 40, most})
            histories.push_back(HistoryWordings({CycleKind::Repeats, since, period}));
    }
    const std::vector<QStringList> recordings = {
        {}, {"Recording: 1 frame"}, {"Recording: 1,234,567 frames"}, {"Finishing video..."}};
    const std::vector<QStringList> rates = {{}, RateWordings(7), RateWordings(123'456'789)};

    for (const QStringList& history : histories)
        for (const QStringList& recording : recordings)
            for (const QStringList& rate : rates) {
                ShowHistoryMessage(history.value(0), history.mid(1));
                ShowRecordingStatus(recording.value(0), recording.mid(1));
                ShowRunRate(rate.value(0), rate.mid(1));
                const QString shown = Status();
                SCOPED_TRACE(shown.toStdString());
                ASSERT_TRUE(FitsTheLabel(shown));
                // The parts shown are whole wordings, in their order; the history's message always is.
                const QStringList lines = shown.split(u'\n');
                if (history.isEmpty() && recording.isEmpty() && rate.isEmpty()) {
                    EXPECT_EQ(shown, IdleStatusText);
                } else {
                    qsizetype line = 0;
                    for (const QStringList* part : {&history, &recording, &rate})
                        if (line < lines.size() && part->contains(lines[line]))
                            ++line;
                    EXPECT_EQ(line, lines.size());
                    if (!history.isEmpty()) {
                        EXPECT_TRUE(history.contains(lines.front()));
                    }
                }
                // Everything, in full, in the tooltip.
                QStringList full;
                for (const QStringList* part : {&history, &recording, &rate})
                    if (!part->isEmpty())
                        full << part->front();
                EXPECT_EQ(Form().LabelStatus->toolTip(), full.isEmpty() ? IdleStatusText : full.join(u'\n'));
            }
}

// A cycle message that takes two lines alone takes its short wording so that the next part has a line.
TEST_F(StatusLineTest, ALongMessageIsShortenedToMakeRoomForTheRate) {
    const QStringList repeats = HistoryWordings({CycleKind::Repeats, 37, 60});
    ShowHistoryMessage(repeats[0], repeats.mid(1));
    EXPECT_EQ(Status(), "Repeats every 60 generations since generation 37");
    const QStringList rate = RateWordings(1234);
    ShowRunRate(rate[0], rate.mid(1));
    EXPECT_EQ(Status(), "Repeats every 60 since gen. 37\n1,234 generations/s");
    // A recording comes before the rate, which no longer fits.
    ShowRecordingStatus("Recording: 1 frame");
    EXPECT_EQ(Status(), "Repeats every 60 since gen. 37\nRecording: 1 frame");
    EXPECT_EQ(Form().LabelStatus->toolTip(),
              "Repeats every 60 generations since generation 37\nRecording: 1 frame\n1,234 generations/s");
}

// A screen reader reads what the line says, not "Status" (its description), whatever the line says.
TEST_F(StatusLineTest, ItsAccessibleNameIsTheTextItShows) {
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(Form().LabelStatus);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->text(QAccessible::Name), IdleStatusText);
    EXPECT_EQ(reader->text(QAccessible::Description), "Status");
    ShowHistoryMessage("Still since generation 12");
    EXPECT_EQ(reader->text(QAccessible::Name), "Still since generation 12");
    ShowRunRate("7 generations/s");
    EXPECT_EQ(reader->text(QAccessible::Name), Status());
    ShowHistoryMessage(QString());
    ShowRunRate(QString());
    EXPECT_EQ(reader->text(QAccessible::Name), IdleStatusText);
}

class StatisticsWindowTest : public HistoryWindowTest {
protected:
    TStatisticsWindow* OpenStatistics() {
        Key(Qt::CTRL | Qt::Key_I);
        TStatisticsWindow* window = Form().findChild<TStatisticsWindow*>();
        EXPECT_TRUE(window && window->isVisible() && window->isWindow() && !window->isModal());
        return window;
    }
    // Waits for the chart to follow the timeline: `points` points, the last at `generation`.
    static bool Follows(const TStatisticsWindow& window, qsizetype points, std::int64_t generation) {
        return QTest::qWaitFor([&] {
            const QLineSeries* s = window.SeriesRed;
            return s->count() == points && s->at(points - 1).x() == static_cast<qreal>(generation);
        });
    }
    // The CSV the engine makes of the window's statistics.
    static QByteArray EngineCsv() {
        return QByteArray::fromStdString(StatisticsCsv(WorldTimeline().Statistics().Rows()));
    }
};

TEST_F(StatisticsWindowTest, ChartFollowsStepsRunsStepBackAndReset) {
    Load(WritePicture("varied.bmp", Varied));
    TStatisticsWindow* window = OpenStatistics();
    ASSERT_TRUE(window);
    for (int i = 0; i < 3; ++i)
        Step();
    ASSERT_TRUE(Follows(*window, 4, 3));
    const GenerationStatistics last = StatisticsOf(3, WorldTimeline().LastMeasure());
    const WorldMeasure measured = MeasureWorld(World); // the means from the planes as they are
    EXPECT_EQ(last.MeanRed, static_cast<double>(measured.SumRed) / (GridSize * GridSize));
    EXPECT_EQ(window->SeriesRed->at(3).y(), last.MeanRed);
    EXPECT_EQ(window->SeriesGreen->at(3).y(), last.MeanGreen);
    EXPECT_EQ(window->SeriesBlue->at(3).y(), last.MeanBlue);
    EXPECT_EQ(window->SeriesChanged->at(3).y(), last.ChangedPercent);
    EXPECT_GT(last.ChangedPercent, 0);
    EXPECT_EQ(window->SeriesChanged->at(0).y(), 0); // the starting world changed nothing

    AfterGeneration(20, [this] { Click(Form().ButtonStop); });
    Click(Form().ButtonRun);
    ASSERT_EQ(Run().IterationCount, 20);
    ASSERT_TRUE(Follows(*window, 21, 20));
    // The keys go to whichever window is active; the statistics window may be.
    Form().ActionStepBack->trigger();
    Form().ActionStepBack->trigger();
    ASSERT_EQ(Run().IterationCount, 18);
    ASSERT_TRUE(Follows(*window, 19, 18));
    Click(Form().ButtonReset);
    ASSERT_TRUE(Follows(*window, 1, 0));
}

TEST_F(StatisticsWindowTest, ExportCsvWritesTheSeriesWholeOrShowsWhyNot) {
    Load(WritePicture("varied.bmp", Varied));
    for (int i = 0; i < 4; ++i)
        Step();
    TStatisticsWindow* window = OpenStatistics();
    ASSERT_TRUE(window);

    const QString good = Path("stats.csv");
    AnswerOpenDialog(good);
    Click(window->ButtonExportCsv);
    QFile written(good);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), EngineCsv());
    EXPECT_TRUE(EngineCsv().startsWith("generation,mean_red,mean_green,mean_blue,changed_percent\n0,"));

    // Under a regular file: the box names the file and the reason; nothing is written.
    WriteFile("file.txt", "text");
    const QString bad = Path("file.txt/out.csv");
    AnswerOpenDialog(bad);
    ShownError error;
    ReadErrorBox(&error);
    Click(window->ButtonExportCsv);
    EXPECT_EQ(error.text, QStringLiteral("Cannot write \"%1\": Not a directory.").arg(bad));
    EXPECT_EQ(QDir(Path("")).entryList(QDir::Files | QDir::NoDotAndDotDot),
              QStringList({"file.txt", "stats.csv", "varied.bmp"}));
    EXPECT_EQ(Run().IterationCount, 4); // nothing else changed
}

} // namespace
