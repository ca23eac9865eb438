// SPDX-License-Identifier: MIT
// Painting on the world with the mouse in the real window: strokes set exactly the brush's cells in both
// planes and on screen (at the torus's edges too), Step Back undoes them, a stroke during a run lands
// between generations, Alt+click picks a colour, the status line and the pointer show the brush.
#include "Generation.h"
#include "Paint.h"
#include "Recording.h"
#include "StatusLine.h"
#include "WindowFixture.h"
#include "WorldHistory.h"

#include <QColorDialog>
#include <QCursor>

#include <ostream>
#include <set>

namespace {

class PaintTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        Load(WritePicture("varied.bmp", Varied));
    }

    void Key(QKeyCombination key) {
        Form().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Form()));
        QTest::keyClick(&Form(), key.key(), key.keyboardModifiers());
    }
    void PaintOn() {
        Key(Qt::Key_P);
        ASSERT_TRUE(Form().ActionPaint->isChecked());
    }
    // The middle pixel of cell (x, y) on the display.
    static QPoint Pixel(int x, int y) { return {x * CellSize + 1, y * CellSize + 2}; }
    void Press(QPoint at, Qt::KeyboardModifiers keys = {}) {
        QTest::mousePress(Form().PaintBox1, Qt::LeftButton, keys, at);
    }
    void MoveTo(QPoint at) { QTest::mouseMove(Form().PaintBox1, at); }
    void Release(QPoint at) { QTest::mouseRelease(Form().PaintBox1, Qt::LeftButton, {}, at); }
    void Stroke(QPoint from, QPoint to) {
        Press(from);
        MoveTo(to);
        Release(to);
    }
    QString Status() { return Form().LabelStatus->text(); }
};

// The cells, as (x, y), whose planes differ between two worlds; fails when the next planes of a cell
// differ from its current ones in `after`.
std::set<std::pair<int, int>> Changed(const TWorld& before, const TWorld& after) {
    std::set<std::pair<int, int>> cells;
    for (int x = 0; x < GridSize; ++x)
        for (int y = 0; y < GridSize; ++y) {
            const int i = PlaneIndex(x, y);
            if (before.CurrentRed[i] != after.CurrentRed[i] ||
                before.CurrentGreen[i] != after.CurrentGreen[i] ||
                before.CurrentBlue[i] != after.CurrentBlue[i] || before.NextRed[i] != after.NextRed[i] ||
                before.NextGreen[i] != after.NextGreen[i] || before.NextBlue[i] != after.NextBlue[i])
                cells.insert({x, y});
        }
    return cells;
}

bool PaintedIn(const TWorld& w, int x, int y, QColor c) {
    const int i = PlaneIndex(x, y);
    return w.CurrentRed[i] == c.red() && w.CurrentGreen[i] == c.green() && w.CurrentBlue[i] == c.blue() &&
           w.NextRed[i] == c.red() && w.NextGreen[i] == c.green() && w.NextBlue[i] == c.blue();
}

struct BrushCase {
    const char* name;
    int size;
    int x, y; // the cell clicked
};

void PrintTo(const BrushCase& c, std::ostream* os) {
    *os << c.name;
}

const BrushCase BrushCases[] = {
    {"OneCellInTheMiddle", 1, 100, 100}, {"ThreeAtTheTopLeftCorner", 3, 0, 0},
    {"FiveAtTheRightEdge", 5, 199, 50},  {"NineAtTheBottomRightCorner", 9, 198, 199},
    {"NineAtTheLeftEdge", 9, 1, 120},
};

class BrushPlaces : public PaintTest, public ::testing::WithParamInterface<BrushCase> {};

// A click paints the square of the brush's size centred on the cell, wrapping around the edges, in both
// planes and on screen, and nothing else; the counter stays.
TEST_P(BrushPlaces, AClickPaintsExactlyTheBrushSquare) {
    const BrushCase& c = GetParam();
    SetBrushSize(c.size);
    const QColor colour(255, 200, 0);
    SetBrushColour(colour);
    PaintOn();
    const TWorld before = World;
    Press(Pixel(c.x, c.y));
    Release(Pixel(c.x, c.y));

    std::set<std::pair<int, int>> want;
    for (int dx = -c.size / 2; dx <= c.size / 2; ++dx)
        for (int dy = -c.size / 2; dy <= c.size / 2; ++dy)
            want.insert({(c.x + dx + GridSize) % GridSize, (c.y + dy + GridSize) % GridSize});
    EXPECT_EQ(Changed(before, World), want);
    for (const auto& [x, y] : want)
        EXPECT_TRUE(PaintedIn(World, x, y, colour)) << x << ", " << y;
    EXPECT_TRUE(ShowsWorld(Shown()));
    EXPECT_EQ(Form().EditIterations->text(), "0");
}

INSTANTIATE_TEST_SUITE_P(Sizes, BrushPlaces, ::testing::ValuesIn(BrushCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A drag paints every cell the pointer passed, also between two far apart mouse moves, and across the
// left edge to the right one; the probe reads the painted values.
TEST_F(PaintTest, ADragPaintsEveryCellAlongTheWay) {
    SetBrushSize(1);
    const QColor colour(1, 2, 3);
    SetBrushColour(colour);
    PaintOn();
    const TWorld before = World;
    Press(Pixel(10, 20));
    MoveTo(Pixel(10, 60));                               // straight down, 40 cells in one move
    MoveTo(QPoint(-2 * CellSize + 1, Pixel(0, 60).y())); // two cells past the left edge
    Release(QPoint(-2 * CellSize + 1, Pixel(0, 60).y()));

    std::set<std::pair<int, int>> want;
    for (int y = 20; y <= 60; ++y)
        want.insert({10, y});
    for (int x = -2; x <= 10; ++x)
        want.insert({(x + GridSize) % GridSize, 60});
    EXPECT_EQ(Changed(before, World), want);
    EXPECT_TRUE(ShowsWorld(Shown()));

    World.Rule = RuleChoice::BuiltIn(0);
    MoveTo(Pixel(10, 41)); // the probe: the eight neighbours of (10, 41), two of them painted
    int sum = 0;
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
            if (dx != 0 || dy != 0)
                sum += World.CurrentRed[PlaneIndex(10 + dx, 41 + dy)];
    EXPECT_EQ(Form().EditRedProbe->text().toInt(), sum);
}

// Step Back undoes a stroke exactly (both planes, the display), the counter staying, then goes on
// stepping back generations.
TEST_F(PaintTest, StepBackUndoesAStrokeThenAGeneration) {
    Key(Qt::Key_F6);
    const TWorld generation1 = World;
    PaintOn();
    Stroke(Pixel(5, 5), Pixel(30, 9));
    Stroke(Pixel(50, 5), Pixel(50, 30));
    ASSERT_NE(Changed(generation1, World).size(), 0u);

    Key(Qt::CTRL | Qt::Key_Z);
    Key(Qt::CTRL | Qt::Key_Z);
    EXPECT_TRUE(Changed(generation1, World).empty());
    EXPECT_EQ(Form().EditIterations->text(), "1");
    EXPECT_TRUE(ShowsWorld(Shown()));
    Key(Qt::CTRL | Qt::Key_Z);
    EXPECT_EQ(Form().EditIterations->text(), "0");
    EXPECT_EQ(WorldTimeline().Generation(), 0);
}

// A stroke during a run lands between two generations: the run goes on from the painted world, and
// every generation is still counted once.
TEST_F(PaintTest, AStrokeDuringARunPaintsBetweenGenerations) {
    SetBrushSize(3);
    const QColor colour(0, 255, 0);
    SetBrushColour(colour);
    PaintOn();
    TWorld expected{};
    AfterGeneration(3, [&] {
        Stroke(Pixel(70, 70), Pixel(70, 70));
        expected = World; // generation 3, painted
        EXPECT_TRUE(PaintedIn(World, 71, 69, colour));
    });
    AfterGeneration(5, [this] { Run().StopRequested = true; });
    Click(Form().ButtonRun);
    ASSERT_TRUE(QTest::qWaitFor([this] { return Run().RunDepth == 0; }));
    ASSERT_EQ(Run().IterationCount, 5);
    StepGeneration(expected);
    StepGeneration(expected);
    EXPECT_TRUE(Changed(expected, World).empty());
}

// Alt+click takes the cell's colour as the brush's, paints nothing and says so in the status line.
TEST_F(PaintTest, AltClickPicksTheCellsColour) {
    PaintOn();
    const TWorld before = World;
    const int i = PlaneIndex(33, 44);
    Press(Pixel(33, 44), Qt::AltModifier);
    Release(Pixel(33, 44));
    EXPECT_TRUE(Changed(before, World).empty());
    const QColor picked(World.CurrentRed[i], World.CurrentGreen[i], World.CurrentBlue[i]);
    EXPECT_EQ(BrushColour(), picked);
    EXPECT_TRUE(Status().contains(BrushStatusText(BrushSize(), picked))) << Status().toStdString();
}

// The status line shows the brush when Paint goes on and at each change, the pointer its outline; `[` and
// `]` step through the sizes and stop at the ends; the brush is remembered at the next start.
TEST_F(PaintTest, StatusLineAndPointerShowTheBrush) {
    SetBrushColour(QColor(255, 200, 0));
    SetBrushSize(5);
    ShowBrushStatus(QString());
    PaintOn();
    EXPECT_EQ(Status(), "Brush: 5 cells, (255, 200, 0)");
    EXPECT_EQ(Form().PaintBox1->cursor().shape(), Qt::BitmapCursor);
    const struct {
        Qt::Key key;
        const char* shows;
    } steps[] = {{Qt::Key_BracketRight, "Brush: 9 cells"}, {Qt::Key_BracketRight, "Brush: 9 cells"},
                 {Qt::Key_BracketLeft, "Brush: 5 cells"},  {Qt::Key_BracketLeft, "Brush: 3 cells"},
                 {Qt::Key_BracketLeft, "Brush: 1 cell,"},  {Qt::Key_BracketLeft, "Brush: 1 cell,"}};
    for (const auto& step : steps) {
        Key(step.key);
        EXPECT_TRUE(Status().startsWith(step.shows)) << Status().toStdString();
    }
    Key(Qt::Key_P);
    EXPECT_EQ(Form().PaintBox1->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(Status(), IdleStatusText);

    ShowNewWindow();
    EXPECT_EQ(BrushSize(), 1);
    EXPECT_EQ(BrushColour(), QColor(255, 200, 0));
}

// Brush Colour... asks Qt's colour dialog: its colour when accepted, the brush as it was when cancelled.
TEST_F(PaintTest, BrushColourAsksTheColourDialog) {
    SetBrushColour(QColor(255, 200, 0));
    for (const bool accept : {false, true}) {
        OnNextModal([accept](QWidget* modal) {
            auto* dialog = qobject_cast<QColorDialog*>(modal);
            if (!dialog) {
                ADD_FAILURE() << "expected the colour dialog, got " << modal->metaObject()->className();
                modal->close();
                return;
            }
            dialog->setCurrentColor(QColor(12, 34, 56));
            accept ? dialog->accept() : dialog->reject();
        });
        Key(Qt::SHIFT | Qt::Key_P);
        EXPECT_EQ(BrushColour(), accept ? QColor(12, 34, 56) : QColor(255, 200, 0)) << accept;
    }
    EXPECT_EQ(Status(), "Brush: 5 cells, (12, 34, 56)");
}

// A recording takes the world after each stroke as a frame (the press and the moves add none).
TEST_F(PaintTest, RecordingTakesEachStrokeAsAFrame) {
    StartRecording(Path("strokes.mp4"));
    PaintOn();
    Stroke(Pixel(5, 5), Pixel(60, 9));
    Stroke(Pixel(50, 50), Pixel(50, 90));
    EXPECT_TRUE(Status().contains("Recording: 3 frames")) << Status().toStdString();
    StopRecording();
    AwaitRecording();
}

// With Paint off the left button paints nothing.
TEST_F(PaintTest, PaintOffLeavesTheWorld) {
    const TWorld before = World;
    Stroke(Pixel(10, 10), Pixel(100, 100));
    EXPECT_TRUE(Changed(before, World).empty());
    EXPECT_EQ(WorldTimeline().Generation(), 0);
}

} // namespace
