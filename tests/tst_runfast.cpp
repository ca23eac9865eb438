// SPDX-License-Identifier: MIT
// Run Fast, the keyboard's run commands and the status line: what a person sees at every frame of a fast
// run, how quickly it stops, how it switches with Run, what a held key does, and what the status line says.
#include "Generation.h"
#include "Neighbours.h"
#include "ReferenceGeneration.h"
#include "StatusLine.h"
#include "WindowFixture.h"

#include <QKeyEvent>
#include <QRegularExpression>

#include <memory>

namespace {

// The per-cell reference world, stepped along as the window's run goes.
class ReferenceRun {
public:
    ReferenceRun() : world_(std::make_unique<TWorld>(World)) {}
    const TWorld& At(std::int64_t generation) {
        for (; generation_ < generation; ++generation_) {
            ReferenceComputeNextGeneration(*world_);
            world_->CurrentRed = world_->NextRed;
            world_->CurrentGreen = world_->NextGreen;
            world_->CurrentBlue = world_->NextBlue;
        }
        return *world_;
    }

private:
    std::unique_ptr<TWorld> world_;
    std::int64_t generation_ = 0;
};

bool SameCurrentPlanes(const TWorld& a, const TWorld& b) {
    return a.CurrentRed == b.CurrentRed && a.CurrentGreen == b.CurrentGreen && a.CurrentBlue == b.CurrentBlue;
}

class RunFastTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        Load(WritePicture("varied.bmp", Varied));
        reference_ = std::make_unique<ReferenceRun>();
        // Every frame: the counter's text, and whether display, world and reference agreed at it.
        QObject::connect(Form().EditIterations, &QLineEdit::textChanged, [this](const QString& text) {
            shown << text.toLongLong();
            exact = exact && text.toLongLong() == Run().IterationCount && ShowsWorld(Shown()) &&
                    SameCurrentPlanes(World, reference_->At(Run().IterationCount));
        });
    }
    void Key(QKeyCombination key) { QTest::keyClick(&Form(), key.key(), key.keyboardModifiers()); }

    QList<std::int64_t> shown; // the counter at every frame
    bool exact = true;
    std::unique_ptr<ReferenceRun> reference_;
};

} // namespace

TEST(StatusLine, ShowsTheRateInWholeGenerationsGroupedByThousands) {
    const std::pair<double, const char*> cases[] = {{0, "0 generations/s"},
                                                    {999.4, "999 generations/s"},
                                                    {1234.4, "1,234 generations/s"},
                                                    {1234567.8, "1,234,568 generations/s"}};
    for (auto [rate, text] : cases)
        EXPECT_EQ(RateText(rate), QString::fromLatin1(text)) << rate;
}

TEST_F(RunFastTest, EveryFrameShowsTheExactWorldOfTheGenerationTheCounterShows) {
    QObject::connect(Form().EditIterations, &QLineEdit::textChanged, [this] {
        if (shown.size() == 4)
            QTimer::singleShot(0, [this] { Key(Qt::Key_Escape); });
    });
    Key(Qt::SHIFT | Qt::Key_F5);
    EXPECT_EQ(shown.size(), 4);
    EXPECT_TRUE(exact);
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    // The probe reads the world shown.
    QTest::mouseMove(Form().PaintBox1, QPoint(41, 41));
    auto probed = std::make_unique<TWorld>(World);
    probed->CellX = 10;
    probed->CellY = 10;
    SumAllNeighbours(*probed);
    EXPECT_EQ(Form().EditRedProbe->text().toInt(), probed->SumRed);
}

TEST_F(RunFastTest, StopIsHeardAfterTheFrameInProgress) {
    for (auto stop : {std::function<void()>([this] { Key(Qt::Key_Escape); }),
                      std::function<void()>([this] { Click(Form().ButtonStop); })}) {
        shown.clear();
        const auto watcher =
            QObject::connect(Form().EditIterations, &QLineEdit::textChanged, [stop, &done = shown] {
                if (done.size() == 1)
                    QTimer::singleShot(0, stop);
            });
        const std::int64_t before = Run().IterationCount;
        Key(Qt::SHIFT | Qt::Key_F5);
        ASSERT_EQ(shown.size(), 1); // no frame after the one during which Stop was pressed
        EXPECT_GT(Run().IterationCount, before);
        EXPECT_TRUE(Run().StopRequested);
        QObject::disconnect(watcher);
    }
    EXPECT_TRUE(exact);
}

TEST_F(RunFastTest, StepDuringAFastRunStopsItAndShowsOneMoreGeneration) {
    std::int64_t atStep = -1;
    QObject::connect(Form().EditIterations, &QLineEdit::textChanged, [&, this] {
        if (shown.size() == 2 && atStep < 0) {
            atStep = Run().IterationCount;
            QTimer::singleShot(0, [this] { Key(Qt::Key_F6); });
        }
    });
    Key(Qt::SHIFT | Qt::Key_F5);
    EXPECT_EQ(Run().IterationCount, atStep + 1);
    EXPECT_EQ(shown.size(), 3);
    EXPECT_TRUE(exact);
}

TEST_F(RunFastTest, RunAndRunFastSwitchIntoEachOtherAndOneStopEndsThem) {
    // Run for three generations, then fast for two frames, then shown again for three generations.
    QObject::connect(Form().EditIterations, &QLineEdit::textChanged, [this] {
        if (shown.size() == 3)
            QTimer::singleShot(0, [this] { Key(Qt::SHIFT | Qt::Key_F5); });
        if (shown.size() == 5)
            QTimer::singleShot(0, [this] { Click(Form().ButtonRun); });
        if (shown.size() == 8)
            QTimer::singleShot(0, [this] { Key(Qt::Key_Escape); });
    });
    Key(Qt::Key_F5);
    ASSERT_EQ(shown.size(), 8);
    EXPECT_EQ(shown.mid(0, 3), QList<std::int64_t>({1, 2, 3}));
    EXPECT_EQ(shown[6], shown[5] + 1); // every generation shown again
    EXPECT_EQ(shown[7], shown[6] + 1);
    EXPECT_TRUE(exact);
    EXPECT_FALSE(Run().FastRun);
}

// A held key repeats about 30 times a second, and every repeat is heard between two generations of the
// run: F5 goes on with the run (showing every generation again after a fast stretch), Shift+F5 makes it
// fast, Esc stops it, and no repeat ever starts a run inside the run.
TEST_F(RunFastTest, HeldRunKeysSwitchTheRunInProgressAndNeverStartAnotherInsideIt) {
    auto hold = [this](QKeyCombination key) {
        for (int repeat = 0; repeat < 5; ++repeat)
            QCoreApplication::postEvent(&Form(),
                                        new QKeyEvent(QEvent::KeyPress, key.key(), key.keyboardModifiers(),
                                                      QString(), /*autorep*/ true));
    };
    int deepest = 0;
    QList<bool> fast; // Run().FastRun at every frame
    QObject::connect(Form().EditIterations, &QLineEdit::textChanged, [&] {
        deepest = std::max(deepest, Run().RunDepth);
        fast << Run().FastRun;
        const qsizetype frame = shown.size(); // 1 for the first
        if (frame <= 4 || frame == 7 || frame == 8)
            hold(Qt::Key_F5);
        else if (frame == 5 || frame == 6)
            hold(Qt::SHIFT | Qt::Key_F5); // the second time during a fast run already
        else if (frame == 11)
            hold(Qt::Key_Escape);
        else if (frame > 11)
            Run().StopRequested = true; // runs nested by the repeats would go on under the F5s still queued
    });
    Key(Qt::Key_F5);
    EXPECT_EQ(deepest, 1);
    EXPECT_EQ(Run().RunDepth, 0);
    ASSERT_EQ(shown.size(), 11);
    EXPECT_EQ(fast, QList<bool>({false, false, false, false, false, true, true, false, false, false, false}));
    for (qsizetype frame : {1, 2, 3, 4, 7, 8, 9, 10}) // every generation shown while not fast
        EXPECT_EQ(shown[frame], shown[frame - 1] + 1) << "frame " << frame + 1;
    EXPECT_TRUE(exact);
    EXPECT_TRUE(Run().StopRequested);
    EXPECT_FALSE(Run().FastRun);
}

TEST_F(RunFastTest, ClosingTheWindowDuringAFastRunEndsIt) {
    QObject::connect(Form().EditIterations, &QLineEdit::textChanged, [this] {
        if (shown.size() == 1)
            QTimer::singleShot(0, [this] { Form().close(); });
    });
    Key(Qt::SHIFT | Qt::Key_F5);
    EXPECT_EQ(shown.size(), 1);
    EXPECT_EQ(BackBuffer, nullptr);
    EXPECT_FALSE(Form().isVisible());
}

TEST_F(RunFastTest, TheButtonsTooltipsNameTheirKeys) {
    EXPECT_EQ(Form().ButtonRun->toolTip(), "Run (F5)");
    EXPECT_EQ(Form().ButtonStep->toolTip(), "Step (F6)");
    EXPECT_EQ(Form().ButtonStop->toolTip(), "Stop (Esc)");
    Key(Qt::Key_F6);
    EXPECT_EQ(shown, QList<std::int64_t>({1}));
}

TEST_F(RunFastTest, TheStatusLineShowsTheRateWhileARunGoesAndTheHintWhenIdle) {
    EXPECT_EQ(Form().LabelStatus->text(), IdleStatusText);
    const QRegularExpression rate(QStringLiteral("^[0-9][0-9,]* generations/s$"));
    for (auto start : {QKeyCombination(Qt::Key_F5), QKeyCombination(Qt::SHIFT | Qt::Key_F5)}) {
        QString during;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&, this] {
            if (rate.match(Form().LabelStatus->text()).hasMatch()) {
                during = Form().LabelStatus->text();
                poll.stop();
                Key(Qt::Key_Escape);
            }
        });
        poll.start(20);
        Key(start);
        EXPECT_TRUE(rate.match(during).hasMatch()) << during.toStdString();
        EXPECT_EQ(Form().LabelStatus->text(), IdleStatusText);
    }
    EXPECT_TRUE(exact);
}
