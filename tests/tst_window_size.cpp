// SPDX-License-Identifier: MIT
// The window at a world size other than 200 x 200: the size chosen in its dialog or on the command line,
// a picture opened at it (cropped, fitted, too small, a saved world at its own size), the view shown in
// the display area, the probe's cell under the pointer, and Step and Run equal to chromata-run --size.
#include "CommandLine.h"
#include "Exception.h"
#include "OpenPicture.h"
#include "Paint.h"
#include "Recording.h"
#include "SizedStart.h"
#include "SizedWorld.h"
#include "StartSettings.h"
#include "VideoReader.h"
#include "WindowFixture.h"
#include "WindowView.h"
#include "WorldDrawing.h"

#include <QAction>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QWheelEvent>

#include <array>
#include <vector>

namespace {

// A non-square world smaller than the area: at its fitted zoom (2 pixels a cell) it lies in a frame of
// 480 x 272 pixels centred in the 800 x 800 area.
constexpr WorldSize Wide{240, 136};
constexpr int FitPixels = 2;
constexpr int FrameLeft = (DefaultViewArea - Wide.Width * FitPixels) / 2;
constexpr int FrameTop = (DefaultViewArea - Wide.Height * FitPixels) / 2;

std::vector<std::uint8_t> CellsNow() {
    const WorldSize size = SizedWorldCells().Size();
    std::vector<std::uint8_t> rgb(3 * static_cast<std::size_t>(CellsOf(size)));
    SizedWorldCells().ReadOut(rgb);
    return rgb;
}

// The picture's pixels, three bytes each, row by row: what a world of its cells reads out.
std::vector<std::uint8_t> RgbOf(const QImage& picture) {
    std::vector<std::uint8_t> rgb;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb p = picture.pixel(x, y);
            rgb.insert(rgb.end(), {std::uint8_t(qRed(p)), std::uint8_t(qGreen(p)), std::uint8_t(qBlue(p))});
        }
    return rgb;
}

// What the area shows of `rgb`, a Wide world, fitted: each cell a square of FitPixels, black around.
QImage FittedView(const std::vector<std::uint8_t>& rgb) {
    QImage view(DefaultViewArea, DefaultViewArea, QImage::Format_RGB32);
    view.fill(Qt::black);
    for (int y = 0; y < Wide.Height; ++y)
        for (int x = 0; x < Wide.Width; ++x) {
            const std::size_t i = 3 * (std::size_t(y) * Wide.Width + x);
            const QRgb colour = qRgb(rgb[i], rgb[i + 1], rgb[i + 2]);
            for (int dy = 0; dy < FitPixels; ++dy)
                for (int dx = 0; dx < FitPixels; ++dx)
                    view.setPixel(FrameLeft + x * FitPixels + dx, FrameTop + y * FitPixels + dy, colour);
        }
    return view;
}

class WindowSizeTest : public WindowTest {
protected:
    // A 300 x 200 picture, larger than Wide on both axes.
    QString Picture() { return WritePicture("varied.bmp", Varied, 300, 200); }

    // Answers the size dialog: `choose` sets it up, then OK is pressed when enabled (else Cancel).
    void AnswerSizeDialog(std::function<void(QDialog&)> choose) {
        OnNextModal([choose](QWidget* modal) {
            auto* dialog = qobject_cast<QDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            ASSERT_EQ(dialog->objectName(), "WorldSizeDialog");
            choose(*dialog);
            QPushButton* ok = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
            if (ok->isEnabled())
                ok->click();
            else
                dialog->reject();
        });
    }
    void ChooseSize(WorldSize size) {
        AnswerSizeDialog([size](QDialog& dialog) {
            dialog.findChild<QRadioButton*>("SizeChosen")->setChecked(true);
            dialog.findChild<QSpinBox*>("SizeWidth")->setValue(size.Width);
            dialog.findChild<QSpinBox*>("SizeHeight")->setValue(size.Height);
        });
        Form().ActionWorldSize->trigger();
    }
    // Opens `path` as a drop or the command line does, once the window's messages have run.
    void Open(const QString& path) {
        Form().OpenPictureSoon(path);
        QTest::qWait(0);
        QApplication::processEvents();
    }
    // The world PNG chromata-run writes after `arguments`, and the one Save World writes now.
    QByteArray RunnerPng(const QStringList& arguments) {
        const QString output = Path(QStringLiteral("runner-%1.png").arg(++runs_));
        QProcess run;
        run.start(CHROMATA_RUN, QStringList{"-q", "-o", output} + arguments);
        EXPECT_TRUE(run.waitForFinished(60000));
        EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
        QFile file(output);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QByteArray SavedWorld() {
        const QString saved = Path(QStringLiteral("window-%1.png").arg(++runs_));
        AnswerSaveDialog(saved);
        Form().ActionSaveWorld->trigger();
        QFile file(saved);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    int runs_ = 0;
    QString ProbeText() const {
        return Form().EditRedProbe->text() + "," + Form().EditGreenProbe->text() + "," +
               Form().EditBlueProbe->text();
    }
    void TearDown() override {
        AbandonRecording(); // a test that fails part-way leaves no recording to the next
        SetSizedHistoryBytesForTests(0);
        WindowTest::TearDown();
    }
    TForm1& Form() const { return *Form1; }
    // The cell the probe names at display point `at`, the pointer moved there.
    QString CellUnder(QPoint at) {
        QTest::mouseMove(Form().PaintBox1, at);
        return Form().GroupBoxProbe->toolTip();
    }
    // A key as a person presses it, with the window active again after a dialog.
    void Key(int key) {
        Form().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Form()));
        QTest::keyClick(&Form(), Qt::Key(key), Qt::ControlModifier);
    }
    void Wheel(QPoint at, int turn) {
        QWheelEvent wheel(at, Form().PaintBox1->mapToGlobal(at), {}, {0, turn}, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(Form().PaintBox1, &wheel);
    }
    // Full screen, on a screen of `width` x `height` (this platform's screen is the display area's
    // size): the view alone on it, ready for keys.
    QWidget* FullScreen(int width, int height) {
        Form().activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&Form()));
        QTest::keyClick(&Form(), Qt::Key_F11);
        QWidget* full = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "FullScreenView" && w->isVisible())
                full = w;
        if (!full)
            return nullptr;
        EXPECT_TRUE(QTest::qWaitForWindowActive(full));
        full->setWindowState(Qt::WindowNoState);
        full->resize(width, height);
        EXPECT_TRUE(QTest::qWaitFor([&] { return WindowView().AreaWidth() == width; }));
        return full;
    }
    void Drag(Qt::MouseButton button, QPoint from, QPoint to) {
        QTest::mousePress(Form().PaintBox1, button, {}, from);
        QTest::mouseMove(Form().PaintBox1, to);
        QTest::mouseRelease(Form().PaintBox1, button, {}, to);
    }
};

} // namespace

TEST_F(WindowSizeTest, TheSizeDialogKeepsEachSideIn8To16384AndTheWorldWithinTheCellLimit) {
    bool okAtLimit = false, okOverLimit = true;
    int minimum = 0, maximum = 0;
    AnswerSizeDialog([&](QDialog& dialog) {
        EXPECT_TRUE(dialog.findChild<QRadioButton*>("SizeStandard")->isChecked()); // the default
        dialog.findChild<QRadioButton*>("SizeChosen")->setChecked(true);
        auto* width = dialog.findChild<QSpinBox*>("SizeWidth");
        auto* height = dialog.findChild<QSpinBox*>("SizeHeight");
        QPushButton* ok = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
        minimum = width->minimum();
        maximum = height->maximum();
        width->setValue(16384);
        height->setValue(4096); // 67,108,864 cells: the limit itself
        okAtLimit = ok->isEnabled();
        height->setValue(4097);
        okOverLimit = ok->isEnabled();
        dialog.findChild<QRadioButton*>("SizePicture")->setChecked(true); // counted once a picture opens
        EXPECT_TRUE(ok->isEnabled());
        dialog.findChild<QRadioButton*>("SizeChosen")->setChecked(true);
    });
    Form().ActionWorldSize->trigger();
    EXPECT_EQ(minimum, 8);
    EXPECT_EQ(maximum, 16384);
    EXPECT_TRUE(okAtLimit);
    EXPECT_FALSE(okOverLimit);
    // Refused, so cancelled: nothing remembered, the window's own world still shown.
    EXPECT_FALSE(QSettings().contains("WorldSize"));
    EXPECT_FALSE(SizedWorldShown());

    ChooseSize(Wide); // with nothing opened: a black world of that size
    EXPECT_EQ(QSettings().value("WorldSize").toString(), "240x136");
    ASSERT_TRUE(SizedWorldShown());
    EXPECT_EQ(SizedWorldCells().Size(), Wide);
    EXPECT_EQ(Shown(), FittedView(std::vector<std::uint8_t>(3 * CellsOf(Wide))));
    ShowNewWindow(); // remembered across starts
    AnswerSizeDialog([](QDialog& dialog) {
        EXPECT_TRUE(dialog.findChild<QRadioButton*>("SizeChosen")->isChecked());
        EXPECT_EQ(dialog.findChild<QSpinBox*>("SizeWidth")->value(), 240);
        EXPECT_EQ(dialog.findChild<QSpinBox*>("SizeHeight")->value(), 136);
        dialog.findChild<QRadioButton*>("SizeStandard")->setChecked(true);
    });
    Form().ActionWorldSize->trigger();
    EXPECT_EQ(QSettings().value("WorldSize").toString(), "200x200");
    EXPECT_FALSE(SizedWorldShown());
}

// The picture's top-left cells, or the picture scaled to cover the world, or the picture itself; the
// counter at 0 and the view fitted, showing each cell.
TEST_F(WindowSizeTest, APictureOpensAtTheChosenSizeCroppedFittedOrAtItsOwnSize) {
    const QString path = Picture();
    QImage picture;
    ASSERT_TRUE(picture.load(path));
    Open(path);
    ASSERT_FALSE(SizedWorldShown()); // 200 x 200 until another size is chosen
    Click(Form().ButtonStep);
    ChooseSize(Wide); // opens the picture again at the size
    ASSERT_TRUE(SizedWorldShown());
    EXPECT_EQ(Form().EditIterations->text(), "0");
    EXPECT_EQ(CellsNow(), RgbOf(picture.copy(0, 0, Wide.Width, Wide.Height)));
    EXPECT_EQ(Shown(), FittedView(CellsNow()));

    Form().ActionFitWholePicture->trigger();
    EXPECT_EQ(CellsNow(),
              RgbOf(FitPicture(picture, Wide.Width, Wide.Height).convertToFormat(QImage::Format_RGB32)));
    Form().ActionFitWholePicture->trigger();

    AnswerSizeDialog(
        [](QDialog& dialog) { dialog.findChild<QRadioButton*>("SizePicture")->setChecked(true); });
    Form().ActionWorldSize->trigger();
    EXPECT_EQ(SizedWorldCells().Size(), (WorldSize{300, 200}));
    EXPECT_EQ(CellsNow(), RgbOf(picture));
}

TEST_F(WindowSizeTest, APictureTooSmallForTheSizeGivesTheRunnersMessageAndChangesNothing) {
    ChooseSize(Wide);
    Open(Picture());
    Click(Form().ButtonStep);
    const std::vector<std::uint8_t> before = CellsNow();
    const QImage shownBefore = Shown();
    const QString small = WritePicture("small.bmp", Varied, 200, 100);
    QString expected;
    try {
        WorldSize size;
        SizedStart({small, std::nullopt, false, false, Wide}, size);
    } catch (const EPlatformError& e) {
        expected = QString::fromStdString(e.Message());
    }
    ASSERT_TRUE(expected.contains(small));
    ShownError shown;
    ReadErrorBox(&shown);
    Open(small);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shown.text.isEmpty(); }));
    EXPECT_EQ(shown.text, expected + (expected.endsWith('.') ? "" : "."));
    EXPECT_EQ(CellsNow(), before);
    EXPECT_EQ(Shown(), shownBefore);
    EXPECT_EQ(Form().EditIterations->text(), "1");
}

// Step and Run (every generation shown) give chromata-run --size's world, and Save World its PNG byte
// for byte; that PNG opens again at its own size whatever size is chosen.
TEST_F(WindowSizeTest, StepAndRunOnANonSquareWorldSaveTheRunnersPngWhichOpensAtItsOwnSize) {
    const QString path = Picture();
    ChooseSize(Wide);
    Open(path);
    Click(Form().ButtonStep);
    Click(Form().ButtonStep);
    bool everyShown = true;
    for (int n = 3; n <= 6; ++n)
        AfterGeneration(n, [&] { everyShown = everyShown && Shown() == FittedView(CellsNow()); });
    AfterGeneration(6, [&] { Click(Form().ButtonStop); });
    Click(Form().ButtonRun);
    EXPECT_EQ(Form().EditIterations->text(), "6");
    EXPECT_TRUE(everyShown);

    const QString saved = Path("window.png");
    AnswerSaveDialog(saved);
    Form().ActionSaveWorld->trigger();
    const QString runner = Path("runner.png");
    QProcess run;
    run.start(CHROMATA_RUN, {"--size", "240x136", "-n", "6", "-q", "-o", runner, path});
    ASSERT_TRUE(run.waitForFinished(60000));
    ASSERT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
    QFile a(saved), b(runner);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly));
    ASSERT_TRUE(b.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), b.readAll());

    const std::vector<std::uint8_t> world = CellsNow();
    AnswerSizeDialog(
        [](QDialog& dialog) { dialog.findChild<QRadioButton*>("SizeStandard")->setChecked(true); });
    Form().ActionWorldSize->trigger();
    ASSERT_FALSE(SizedWorldShown());
    Open(saved);
    ASSERT_TRUE(SizedWorldShown());
    EXPECT_EQ(SizedWorldCells().Size(), Wide);
    EXPECT_EQ(CellsNow(), world);
    EXPECT_EQ(Form().EditIterations->text(), "0");
}

// The probe reads the cell the pointer shows, wherever the view puts it, and names it.
TEST_F(WindowSizeTest, TheProbeSumsTheNeighboursOfTheCellUnderThePointerAtEveryZoomAndPan) {
    ChooseSize(Wide);
    QImage picture;
    const QString path = Picture();
    ASSERT_TRUE(picture.load(path));
    Open(path);
    // The eight neighbours' sums straight from the picture, round the torus.
    auto sums = [&](int cx, int cy) {
        std::array<int, 3> s{};
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy) {
                if (dx == 0 && dy == 0)
                    continue;
                const QRgb p =
                    picture.pixel((cx + dx + Wide.Width) % Wide.Width, (cy + dy + Wide.Height) % Wide.Height);
                s[0] += qRed(p), s[1] += qGreen(p), s[2] += qBlue(p);
            }
        return QStringLiteral("%1,%2,%3").arg(s[0]).arg(s[1]).arg(s[2]);
    };
    struct Case {
        const char* name;
        std::function<void(WorldView&)> view;
        QPoint at;
        ViewCell cell;
    };
    const Case cases[] = {
        {"fitted, a corner cell", [](WorldView&) {}, {FrameLeft + 1, FrameTop}, {0, 0}},
        {"fitted, inside", [](WorldView&) {}, {FrameLeft + 2 * 10 + 1, FrameTop + 2 * 5 + 1}, {10, 5}},
        {"panned past the left edge",
         [](WorldView& v) { v.PanBy(2 * 5, 2 * 2); },
         {FrameLeft + 1, FrameTop + 1},
         {Wide.Width - 5, Wide.Height - 2}},
        {"zoomed in to 8 about the centre",
         [](WorldView& v) { v.SetZoom(3, v.Centre()); },
         {400 + 8 * 3, 400 - 8 * 2},
         {120 + 3, 68 - 2}},
        {"zoomed out to 1/2 about the centre: the first cell of the block",
         [](WorldView& v) { v.SetZoom(-1, v.Centre()); },
         {400 + 5, 400 + 3},
         {120 + 10, 68 + 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SizedView().Fit();
        c.view(SizedView());
        QTest::mouseMove(Form().PaintBox1, c.at);
        EXPECT_EQ(Form().GroupBoxProbe->toolTip(), QStringLiteral("Cell %1, %2").arg(c.cell.X).arg(c.cell.Y));
        EXPECT_EQ(ProbeText(), sums(c.cell.X, c.cell.Y));
    }
    SizedView().Fit();
    QTest::mouseMove(Form().PaintBox1, {FrameLeft - 3, 100}); // black: no cell
    EXPECT_EQ(Form().GroupBoxProbe->toolTip(), QString());
}

// --size for this start only, with the runner's message for a size it refuses.
TEST_F(WindowSizeTest, SizeOnTheCommandLineOpensThePictureAtItForThisStartOnly) {
    const QString path = Picture();
    const TCommandLine line = ReadCommandLine({"chromata", "--size", "240x136", path}, true);
    ASSERT_FALSE(line.exitCode.has_value());
    StartWith(Form(), line);
    ASSERT_TRUE(QTest::qWaitFor([] { return SizedWorldShown(); }));
    EXPECT_EQ(SizedWorldCells().Size(), Wide);
    EXPECT_FALSE(QSettings().contains("WorldSize"));

    for (const char* bad : {"7x100", "200", "16384x4097"}) {
        SCOPED_TRACE(bad);
        const TCommandLine refused = ReadCommandLine({"chromata", "--size", bad, path}, true);
        EXPECT_EQ(refused.exitCode, 2);
    }
    EXPECT_EQ(ReadCommandLine({"chromata", "--size", "picture", "--random", "5"}, true).exitCode, 2);
}

// The keys zoom about the display's centre, the wheel about the pointer: the cell there stays there.
TEST_F(WindowSizeTest, TheZoomKeysAndTheWheelKeepTheCellAtTheCentreOrUnderThePointer) {
    ChooseSize(Wide);
    Open(Picture());
    const QPoint centre(400, 400);
    const QString atCentre = CellUnder(centre);
    EXPECT_EQ(atCentre, "Cell 120, 68");

    const struct {
        int key;
        int zoom;
    } keys[] = {
        {Qt::Key_Plus, 2}, {Qt::Key_Equal, 3}, {Qt::Key_Minus, 2}, {Qt::Key_1, 0}, {Qt::Key_Minus, -1}};
    for (const auto& k : keys) {
        SCOPED_TRACE(k.zoom);
        Key(k.key);
        EXPECT_EQ(WindowView().Zoom(), k.zoom);
        EXPECT_EQ(CellUnder(centre), atCentre);
    }
    Key(Qt::Key_0);
    EXPECT_EQ(WindowView(), WorldView(Wide));
    EXPECT_EQ(Shown(), FittedView(CellsNow()));
    for (int i = 0; i < 8; ++i)
        Key(Qt::Key_Plus);
    EXPECT_EQ(WindowView().Zoom(), MaxViewZoom);
    Key(Qt::Key_0);

    const QPoint pointer(FrameLeft + 2 * 30 + 1, FrameTop + 2 * 100 + 1);
    const QString under = CellUnder(pointer);
    EXPECT_EQ(under, "Cell 30, 100");
    // A notch a step; half notches add up.
    const struct { int turn, zoom; } turns[] = {{120, 2}, {120, 3}, {-120, 2}, {-240, 0}, {60, 0}, {60, 1}};
    for (const auto& t : turns) {
        SCOPED_TRACE(t.turn);
        Wheel(pointer, t.turn);
        EXPECT_EQ(WindowView().Zoom(), t.zoom);
        EXPECT_EQ(CellUnder(pointer), under);
    }
}

// Dragging with the middle button, or the left one while Paint is off, moves the world with the pointer.
TEST_F(WindowSizeTest, DraggingMovesTheWorldWithThePointerRoundTheTorus) {
    ChooseSize(Wide);
    Open(Picture());
    const QPoint from(FrameLeft + 1, FrameTop + 1); // cell 0, 0
    for (const Qt::MouseButton button : {Qt::MiddleButton, Qt::LeftButton}) {
        SCOPED_TRACE(button);
        Key(Qt::Key_0);
        Drag(button, from, from + QPoint(2 * 7, 2 * 3));
        EXPECT_EQ(CellUnder(from + QPoint(2 * 7, 2 * 3)), "Cell 0, 0");
        EXPECT_EQ(CellUnder(from), QStringLiteral("Cell %1, %2").arg(Wide.Width - 7).arg(Wide.Height - 3));
    }
    // The 200 x 200 world as it opens: the left button reads the probe on its way, the middle one drags.
    AnswerSizeDialog(
        [](QDialog& dialog) { dialog.findChild<QRadioButton*>("SizeStandard")->setChecked(true); });
    Form().ActionWorldSize->trigger();
    Load(WritePicture("varied.bmp", Varied));
    Drag(Qt::LeftButton, {40, 40}, {60, 40});
    EXPECT_TRUE(AtFirstView());
    Drag(Qt::MiddleButton, {40, 40}, {60, 40});
    EXPECT_FALSE(AtFirstView());
    EXPECT_EQ(CellUnder({60, 40}), "Cell 10, 10");
    Drag(Qt::LeftButton, {60, 40}, {40, 40});
    EXPECT_TRUE(AtFirstView()); // dragged back
}

// The 200 x 200 world zoomed is drawn through its view, generation after generation; Fit World brings
// back the picture it always had.
TEST_F(WindowSizeTest, The200By200WorldZoomedShowsItsViewAndFitWorldBringsBackItsOwnPicture) {
    Load(WritePicture("varied.bmp", Varied));
    ASSERT_TRUE(AtFirstView());
    Key(Qt::Key_Plus); // 8 pixels a cell about the centre: pixel 400 + 8k shows cell 100 + k
    Click(Form().ButtonStep);
    const QImage shown = Shown();
    for (const int k : {-50, -1, 0, 1, 49})
        for (const int j : {-50, 0, 49}) {
            const int i = PlaneIndex(100 + k, 100 + j);
            EXPECT_EQ(
                shown.pixel(400 + 8 * k + 7, 400 + 8 * j),
                qRgb(World.CurrentRed[i] & 255, World.CurrentGreen[i] & 255, World.CurrentBlue[i] & 255))
                << k << ", " << j;
        }
    EXPECT_EQ(CellUnder({400 + 8 * 3, 400 - 8 * 2}), "Cell 103, 98");
    Key(Qt::Key_0);
    EXPECT_TRUE(AtFirstView());
    Click(Form().ButtonStep);
    EXPECT_TRUE(ShowsWorld(Shown()));
}

// A rule of the user's own, Step Back and Run Fast on a world of another size: each world the runner's,
// the statistics following it.
TEST_F(WindowSizeTest, ACustomRuleStepBackAndRunFastGiveTheRunnersWorlds) {
    const QString rule = QStringLiteral(CHROMATA_SOURCE_DIR "/samples/rules/rule1.crule");
    const QString path = Picture();
    const TCommandLine line = ReadCommandLine({"chromata", "--rule", rule, "--size", "240x136", path}, true);
    ASSERT_FALSE(line.exitCode.has_value());
    StartWith(Form(), line);
    ASSERT_TRUE(QTest::qWaitFor([] { return SizedWorldShown(); }));
    const std::vector<std::uint8_t> start = CellsNow();
    auto runner = [&](std::int64_t generations) {
        return RunnerPng({"-r", rule, "--size", "240x136", "-n", QString::number(generations), path});
    };
    for (int i = 0; i < 3; ++i)
        Click(Form().ButtonStep);
    EXPECT_EQ(SavedWorld(), runner(3));
    Form().ActionStepBack->trigger();
    Form().ActionStepBack->trigger();
    EXPECT_EQ(Form().EditIterations->text(), "1");
    EXPECT_EQ(SavedWorld(), runner(1));
    Form().ActionStepBack->trigger();
    Form().ActionStepBack->trigger(); // at the start
    EXPECT_EQ(CellsNow(), start);
    EXPECT_TRUE(Form().LabelStatus->toolTip().contains("Start reached"))
        << Form().LabelStatus->toolTip().toStdString();

    QTimer::singleShot(100, [&] { Click(Form().ButtonStop); });
    Form().ActionRunFast->trigger();
    const std::int64_t generations = Run().IterationCount;
    ASSERT_GT(generations, 0);
    EXPECT_EQ(Form().EditIterations->text(), QString::number(generations));
    EXPECT_EQ(SavedWorld(), runner(generations));

    const StatisticsSeries& rows = WindowStatistics();
    ASSERT_EQ(rows.Size(), static_cast<std::size_t>(generations + 1));
    EXPECT_EQ(rows.Row(rows.Size() - 1).Generation, generations);
    double red = 0;
    for (std::size_t i = 0; i < start.size(); i += 3)
        red += start[i];
    EXPECT_NEAR(rows.Row(0).MeanRed, red / CellsOf(Wide), 1e-9);
}

TEST_F(WindowSizeTest, ARandomWorldOpensAtTheChosenSizeAsTheRunnersRandomWorldOfItsSeed) {
    ChooseSize(Wide);
    Form().OpenRandomWorld(42);
    ASSERT_TRUE(SizedWorldShown());
    QImage runner;
    ASSERT_TRUE(runner.loadFromData(RunnerPng({"--random", "42", "--size", "240x136", "-n", "0"})));
    EXPECT_EQ(CellsNow(), RgbOf(runner.convertToFormat(QImage::Format_RGB32)));
    EXPECT_EQ(Shown(), FittedView(CellsNow()));
}

// The brush paints the cells the view shows under the pointer, in cells at every zoom, on the 200 x 200
// world zoomed and on a world of another size, and Step Back undoes the stroke.
TEST_F(WindowSizeTest, PaintPaintsTheCellsUnderThePointerAtEveryZoom) {
    Form().ActionPaint->trigger();
    SetBrushSize(3);
    SetBrushColour(QColor(1, 2, 3));
    auto painted = [](int x, int y) {
        if (!SizedWorldShown()) {
            const int i = PlaneIndex(x, y);
            return World.CurrentRed[i] == 1 && World.CurrentGreen[i] == 2 && World.CurrentBlue[i] == 3;
        }
        const ByteWorld& w = SizedWorldCells();
        return w.Column(0, x)[y] == 1 && w.Column(1, x)[y] == 2 && w.Column(2, x)[y] == 3;
    };
    auto click = [&](QPoint at) {
        QTest::mousePress(Form().PaintBox1, Qt::LeftButton, {}, at);
        QTest::mouseRelease(Form().PaintBox1, Qt::LeftButton, {}, at);
    };
    Load(WritePicture("varied.bmp", Varied));
    Key(Qt::Key_Plus); // 8 pixels a cell, pixel 400 + 8k showing cell 100 + k
    click({400 + 8 * 10 + 3, 400 - 8 * 20 + 3});
    for (int dx = -1; dx <= 1; ++dx)
        EXPECT_TRUE(painted(110 + dx, 80 + dx)) << dx;
    EXPECT_FALSE(painted(112, 80));
    EXPECT_FALSE(painted(110, 78));

    ChooseSize(Wide);
    Open(Picture());
    Form().activateWindow();
    const std::vector<std::uint8_t> before = CellsNow();
    click({FrameLeft + 1, FrameTop + 2 * 50}); // cell 0, 50: the brush wraps past the left edge
    for (const auto [x, y] : {std::pair{Wide.Width - 1, 49}, {0, 50}, {1, 51}})
        EXPECT_TRUE(painted(x, y)) << x << ", " << y;
    EXPECT_FALSE(painted(2, 50));
    Form().ActionStepBack->trigger();
    EXPECT_EQ(CellsNow(), before);
    EXPECT_EQ(Form().EditIterations->text(), "0");
}

// The view alone on the screen, with the same zoom and the window's keys; Esc, or F11, leaves.
TEST_F(WindowSizeTest, FullScreenShowsTheViewWithTheWindowsKeysAndEscOrF11Leaves) {
    ChooseSize(Wide);
    Open(Picture());
    for (const int leave : {Qt::Key_Escape, Qt::Key_F11}) {
        SCOPED_TRACE(leave);
        Form().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Form()));
        const int zoom = WindowView().Zoom();
        QTest::keyClick(&Form(), Qt::Key_F11);
        QWidget* full = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "FullScreenView")
                full = w;
        ASSERT_NE(full, nullptr);
        ASSERT_TRUE(full->isVisible());
        ASSERT_TRUE(QTest::qWaitForWindowActive(full));
        EXPECT_EQ(WindowView().Zoom(), zoom);
        // This platform's screen is the display area's size: a screen of another shape, as most are.
        full->setWindowState(Qt::WindowNoState);
        full->resize(640, 480);
        ASSERT_TRUE(QTest::qWaitFor([&] { return WindowView().AreaWidth() == 640; }));
        EXPECT_EQ(WindowView().AreaWidth(), full->width());
        const QString counter = Form().EditIterations->text();
        QTest::keyClick(full, Qt::Key_F6); // Step
        EXPECT_EQ(Form().EditIterations->text(), QString::number(counter.toInt() + 1));
        QTest::keyClick(full, Qt::Key_Plus, Qt::ControlModifier);
        EXPECT_EQ(WindowView().Zoom(), zoom + 1);
        // What it shows at a point is the cell the probe names there.
        const QPoint at(full->width() / 2 + 5, full->height() / 2 + 3);
        // Straight to it: the offscreen platform may hand a moved pointer to the window beneath.
        QMouseEvent move(QEvent::MouseMove, at, full->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(full, &move);
        const QStringList cell = Form().GroupBoxProbe->toolTip().remove("Cell ").split(", ");
        ASSERT_EQ(cell.size(), 2);
        full->repaint();
        const QRgb shown = full->grab().toImage().pixel(at);
        const ByteWorld& w = SizedWorldCells();
        const int x = cell[0].toInt(), y = cell[1].toInt();
        EXPECT_EQ(shown, qRgb(w.Column(0, x)[y], w.Column(1, x)[y], w.Column(2, x)[y]));
        QTest::keyClick(full, Qt::Key_C, Qt::ControlModifier); // Copy View: the screen's view
        EXPECT_EQ(QApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32),
                  full->grab().toImage().convertToFormat(QImage::Format_RGB32));
        QTest::keyClick(full, Qt::Key_Minus, Qt::ControlModifier);
        QTest::keyClick(full, Qt::Key(leave));
        EXPECT_FALSE(full->isVisible());
        EXPECT_EQ(WindowView().AreaWidth(), DefaultViewArea);
        EXPECT_EQ(Shown(), FittedView(CellsNow())); // back where it was
    }
}

// Save View and Copy View keep the view as shown, zoomed and dragged, of a world of another size.
TEST_F(WindowSizeTest, SaveViewAndCopyViewKeepTheViewAsShown) {
    ChooseSize(Wide);
    Open(Picture());
    Key(Qt::Key_Plus);
    Drag(Qt::MiddleButton, {400, 400}, {300, 350});
    const QImage shown = Shown();
    ASSERT_NE(shown, FittedView(CellsNow()));
    const QString saved = Path("view.png");
    AnswerSaveDialog(saved);
    Form().ActionSaveView->trigger();
    QImage view;
    ASSERT_TRUE(view.load(saved));
    EXPECT_EQ(view.convertToFormat(QImage::Format_RGB32), shown);
    Form().ActionCopyView->trigger();
    EXPECT_EQ(QApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32), shown);
}

// A world opened while full screen fits the screen, as one opened in the window fits the display area;
// leaving keeps its zoom and the point of the world at the centre.
TEST_F(WindowSizeTest, AWorldOpenedWhileFullScreenFitsTheScreen) {
    QWidget* full = FullScreen(400, 300); // Wide fits at 1 pixel a cell here, 2 in the display area
    ASSERT_NE(full, nullptr);
    ChooseSize(Wide);
    Open(Picture());
    ASSERT_TRUE(SizedWorldShown());
    EXPECT_EQ(WindowView(), WorldView(Wide, 400, 300));
    full->repaint();
    const QImage shown = full->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const std::vector<std::uint8_t> rgb = CellsNow();
    const int left = (400 - Wide.Width) / 2, top = (300 - Wide.Height) / 2;
    for (const auto [x, y] :
         {std::pair{0, 0}, std::pair{Wide.Width - 1, Wide.Height - 1}, std::pair{17, 99}}) {
        const std::size_t i = 3 * (std::size_t(y) * Wide.Width + x);
        EXPECT_EQ(shown.pixel(left + x, top + y), qRgb(rgb[i], rgb[i + 1], rgb[i + 2])) << x << ", " << y;
    }
    QTest::keyClick(full, Qt::Key_F11);
    EXPECT_EQ(WindowView().Zoom(), 0);
    EXPECT_EQ(WindowView().CellAt(WindowView().Centre()), (ViewCell{Wide.Width / 2, Wide.Height / 2}));
}

// Recording while full screen keeps the display area's size: each frame is the view as the display area
// shows it, the same zoom and the same point of the world at the centre, not the picture the display
// area showed when full screen began. Leaving and stepping back shows each frame's picture again.
TEST_F(WindowSizeTest, RecordingWhileFullScreenKeepsTheViewAtTheDisplayAreasSize) {
    ChooseSize(Wide);
    Open(Picture());
    QWidget* full = FullScreen(640, 480);
    ASSERT_NE(full, nullptr);
    QTest::keyClick(full, Qt::Key_Plus, Qt::ControlModifier);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(300, 200), full->mapToGlobal(QPointF(300, 200)),
                      Qt::MiddleButton, Qt::MiddleButton, Qt::NoModifier);
    QApplication::sendEvent(full, &press);
    QMouseEvent move(QEvent::MouseMove, QPointF(250, 170), full->mapToGlobal(QPointF(250, 170)), Qt::NoButton,
                     Qt::MiddleButton, Qt::NoModifier);
    QApplication::sendEvent(full, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(250, 170), full->mapToGlobal(QPointF(250, 170)),
                        Qt::MiddleButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(full, &release);
    AnswerSaveDialog(Path("full.mp4"));
    Form().ActionRecordVideo->trigger();
    ASSERT_TRUE(IsRecording());
    full->activateWindow(); // after the dialog, this platform activates no window of its own
    ASSERT_TRUE(QTest::qWaitForWindowActive(full));
    QTest::keyClick(full, Qt::Key_F6); // Step
    QTest::keyClick(full, Qt::Key_F6);
    StopRecording();
    AwaitRecording();
    QTest::keyClick(full, Qt::Key_F11);
    ASSERT_FALSE(full->isVisible());

    const TVideoFile video = ReadVideo(Path("full.mp4"), true);
    ASSERT_TRUE(video.opened);
    ASSERT_EQ(video.frames, 3);
    EXPECT_EQ(video.width, DefaultViewArea);
    EXPECT_EQ(video.height, DefaultViewArea);
    for (int frame = 2; frame >= 0; --frame) {
        const QImage shown = Shown();
        ASSERT_NE(shown, FittedView(CellsNow())); // zoomed and dragged
        EXPECT_GT(Psnr(shown, video.all[frame]), 35.0) << "frame " << frame;
        Form().ActionStepBack->trigger();
    }
}

// Step Back through a big world's history stops at the oldest generation it kept, and the status line
// names it; the world and the counter stay there.
TEST_F(WindowSizeTest, StepBackStopsAtTheOldestGenerationKeptAndSaysWhich) {
    SetSizedHistoryBytesForTests(1); // raised to the least: three checkpoints
    ChooseSize(Wide);
    Open(Picture());
    QTimer stop; // a fast run's frames show no particular generation: past 2000, whichever
    QObject::connect(&stop, &QTimer::timeout, [this] {
        if (Run().IterationCount >= 2000)
            Click(Form().ButtonStop);
    });
    stop.start(10);
    Form().ActionRunFast->trigger();
    const std::int64_t reached = Run().IterationCount;
    ASSERT_GE(reached, 2000);
    std::int64_t backs = 0;
    while (Form().EditIterations->text().toLongLong() + backs == reached && backs <= reached) {
        Form().ActionStepBack->trigger();
        ++backs;
    }
    const std::int64_t oldest = Form().EditIterations->text().toLongLong();
    EXPECT_GT(oldest, 0);
    EXPECT_EQ(oldest + backs - 1, reached);
    EXPECT_TRUE(Form().LabelStatus->toolTip().split('\n').contains(
        QStringLiteral("Oldest generation kept reached: %1").arg(oldest)))
        << Form().LabelStatus->toolTip().toStdString();
    const std::vector<std::uint8_t> there = CellsNow();
    Form().ActionStepBack->trigger();
    EXPECT_EQ(Form().EditIterations->text().toLongLong(), oldest);
    EXPECT_EQ(CellsNow(), there);
    EXPECT_EQ(SavedWorld(), RunnerPng({"--size", "240x136", "-n", QString::number(oldest), Picture()}));
}

// A step repaints the world's frame alone, the black around it staying as it is; a change of the view
// repaints the whole area. The area shows the world as it is either way.
TEST_F(WindowSizeTest, AStepRepaintsTheWorldsFrameAndAChangedViewTheWholeArea) {
    ChooseSize(Wide);
    Open(Picture());
    const QRect whole(0, 0, DefaultViewArea, DefaultViewArea);
    Click(Form().ButtonStep);
    EXPECT_EQ(DisplayArea.LastChange(),
              QRect(FrameLeft, FrameTop, Wide.Width * FitPixels, Wide.Height * FitPixels));
    EXPECT_EQ(Shown(), FittedView(CellsNow()));
    Key(Qt::Key_Minus);
    EXPECT_EQ(DisplayArea.LastChange(), whole);
    Key(Qt::Key_Plus);
    EXPECT_EQ(DisplayArea.LastChange(), whole);
    Click(Form().ButtonStep);
    EXPECT_EQ(Shown(), FittedView(CellsNow()));
}
