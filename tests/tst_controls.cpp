// SPDX-License-Identifier: MIT
// The rule list, the three divisor track bars and the mouse probe, driven as a person drives them.
#include "Generation.h"
#include "Neighbours.h"
#include "WindowFixture.h"
#include "WorldFixtures.h"

#include <QMouseEvent>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>

#include <array>

namespace {

// Sends the window's own widgets mouse and key events, then checks the probe boxes, captions and
// World against values worked out here directly from the planes. A typical probe test fills World,
// chooses a rule, moves the pointer and reads the three boxes back, with SumAt as the independent
// answer. World is shared with the window, so a test can write planes into it and see them probed.
// The last test registers its callbacks before it clicks Run, because they act while the run is
// going on.
const char* const ProbeAll = " Probe All Neighbors ";
const char* const ProbeLeftRight = " Probe L/R Neighbors ";

// Sum of one plane over the cells (cx + dx, cy + dy) for the given offsets, wrapped: the oracle.
template <std::size_t N>
int SumAt(const Plane& p, int cx, int cy, const std::array<std::pair<int, int>, N>& offsets) {
    int sum = 0;
    // In C++ the remainder of a negative number is negative or zero, so adding GridSize and
    // reducing again is what brings an index into range: -1 becomes GridSize - 1. Coordinates many
    // grids away, as the drag test passes, wrap the same way.
    for (auto [dx, dy] : offsets)
        sum += p[PlaneIndex(((cx + dx) % GridSize + GridSize) % GridSize,
                            ((cy + dy) % GridSize + GridSize) % GridSize)];
    return sum;
}
// The cell itself, (0, 0), is left out, so a uniform plane sums to eight times its value and not
// nine.
constexpr std::array<std::pair<int, int>, 8> Around = {
    {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 0}, {1, 1}}};
// Both blocks include the cells directly above and below. These cancel when one block is
// subtracted from the other, so the difference comes down to the right column minus the left
// column.
constexpr std::array<std::pair<int, int>, 5> LeftBlock = {{{-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 1}}};
constexpr std::array<std::pair<int, int>, 5> RightBlock = {{{1, -1}, {1, 0}, {1, 1}, {0, -1}, {0, 1}}};

// Holds copies of the three current planes, so World can change afterwards without affecting it.
// Next planes, rule and divisors are not part of the comparison.
struct Snapshot {
    Plane red, green, blue;
    bool operator==(const Snapshot&) const = default;
    static Snapshot Of(const TWorld& w) { return {w.CurrentRed, w.CurrentGreen, w.CurrentBlue}; }
};

} // namespace

class ControlsTest : public WindowTest {
protected:
    // The order is red, green, blue, and expected lists must be written in that order.
    QStringList Probe() const {
        return {Form1->EditRedProbe->text(), Form1->EditGreenProbe->text(), Form1->EditBlueProbe->text()};
    }
    // The pointer moves over the display area, no button held.
    void MoveTo(int x, int y) { Move(x, y, Qt::NoButton); }
    // The display area reports a move while the left button is held: the drag can leave the area.
    void DragTo(int x, int y) { Move(x, y, Qt::LeftButton); }
    void Move(int x, int y, Qt::MouseButtons held) {
        const QPointF local(x, y);
        // A move changes no button, so the event's own button is NoButton and the held ones go in
        // the argument after it.
        QMouseEvent move(QEvent::MouseMove, local, Form().PaintBox1->mapToGlobal(local), Qt::NoButton, held,
                         Qt::NoModifier);
        // sendEvent delivers before it returns and takes no ownership, so the event can live on
        // the stack and the boxes can be read on the very next line.
        QApplication::sendEvent(Form().PaintBox1, &move);
    }
    void ChooseRule(int index) { Form().ComboBoxRule->setCurrentIndex(index); }
};

TEST_F(ControlsTest, ProbeShowsTheEightNeighbourSumsOfTheCellUnderThePointer) {
    FillRandom(World, 7);
    // The planes and the picture are kept from before the first probe, so the end of the test can
    // show that neither choosing a rule nor probing altered them.
    const Snapshot world = Snapshot::Of(World);
    const QImage shown = Shown();
    struct Case {
        QPoint pixel;
        QPoint cell;
    };
    // A cell is 4 pixels wide: pixel 3 is still cell 0, pixel 4 is cell 1, and 401 / 4 gives 100.
    // The two corner cells make the sums wrap over the edges.
    const Case cases[] = {{{0, 0}, {0, 0}}, {{799, 799}, {199, 199}}, {{3, 4}, {0, 1}}, {{401, 7}, {100, 1}}};
    for (int rule : {0, 1, 2})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << "rule " << rule << " at " << c.pixel.x() << "," << c.pixel.y());
            ChooseRule(rule);
            MoveTo(c.pixel.x(), c.pixel.y());
            const int x = c.cell.x(), y = c.cell.y();
            EXPECT_EQ(Probe(), QStringList({QString::number(SumAt(World.CurrentRed, x, y, Around)),
                                            QString::number(SumAt(World.CurrentGreen, x, y, Around)),
                                            QString::number(SumAt(World.CurrentBlue, x, y, Around))}));
        }
    EXPECT_TRUE(Snapshot::Of(World) == world);
    EXPECT_EQ(Shown(), shown);
}

TEST_F(ControlsTest, UnderRuleThreeTheProbeShowsRightMinusLeftWithItsSign) {
    FillRandom(World, 11);
    ChooseRule(3);
    for (QPoint pixel : {QPoint(0, 0), QPoint(799, 799), QPoint(3, 4), QPoint(517, 260)}) {
        MoveTo(pixel.x(), pixel.y());
        const int x = pixel.x() / 4, y = pixel.y() / 4;
        auto difference = [&](const Plane& p) {
            return QString::number(SumAt(p, x, y, RightBlock) - SumAt(p, x, y, LeftBlock));
        };
        EXPECT_EQ(Probe(), QStringList({difference(World.CurrentRed), difference(World.CurrentGreen),
                                        difference(World.CurrentBlue)}));
    }
    // Bright on the left, dark on the right: every difference is negative.
    World = TWorld{};
    for (int y = 0; y < GridSize; ++y) {
        World.CurrentRed[PlaneIndex(9, y)] = 255;
        World.CurrentGreen[PlaneIndex(9, y)] = 100;
        World.CurrentBlue[PlaneIndex(9, y)] = 1;
    }
    // Assigning a new TWorld also replaced its rule, while the list still stands at entry 3.
    // Choosing 3 again would be no change to the list, so the rule is written into World directly.
    World.Rule = RuleChoice::BuiltIn(3);
    // Pixel 42 lies in column 10, whose left neighbour is the bright column 9. Red gives 0 - 3 *
    // 255 = -765, green 0 - 3 * 100 and blue 0 - 3 * 1.
    MoveTo(10 * 4 + 2, 50 * 4);
    EXPECT_EQ(Probe(), QStringList({"-765", "-300", "-3"}));
}

TEST_F(ControlsTest, OverAUniformWorldTheProbeShowsEightTimesTheValueOrNothing) {
    World.CurrentRed.fill(200);
    World.CurrentGreen.fill(7);
    World.CurrentBlue.fill(0);
    // Eight neighbours of 200 make 1600 and of 7 make 56. Under rule 3 five cells are subtracted
    // from five equal ones, leaving 0.
    const std::pair<int, QStringList> cases[] = {
        {0, {"1600", "56", "0"}}, {1, {"1600", "56", "0"}}, {2, {"1600", "56", "0"}}, {3, {"0", "0", "0"}}};
    for (const auto& [rule, expected] : cases) {
        ChooseRule(rule);
        MoveTo(100 + rule, 300);
        EXPECT_EQ(Probe(), expected) << "rule " << rule;
    }
}

TEST_F(ControlsTest, ADragFarOutsideTheAreaStillReadsInsideTheGrid) {
    FillRandom(World, 3);
    QTest::mousePress(Form().PaintBox1, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    for (QPoint p : {QPoint(-5000, -5000), QPoint(-801, -3), QPoint(-3, 5000), QPoint(805, -1)}) {
        DragTo(p.x(), p.y());
        // Truncation matters for negative pixels: -3 / 4 is 0 and -801 / 4 is -200, where rounding
        // down would give -1 and -201 and so the sums of another cell.
        const int x = p.x() / 4, y = p.y() / 4; // toward zero
        EXPECT_EQ(Probe(), QStringList({QString::number(SumAt(World.CurrentRed, x, y, Around)),
                                        QString::number(SumAt(World.CurrentGreen, x, y, Around)),
                                        QString::number(SumAt(World.CurrentBlue, x, y, Around))}))
            << p.x() << "," << p.y();
    }
    QTest::mouseRelease(Form().PaintBox1, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
}

TEST_F(ControlsTest, TheRuleListSetsTheRuleAndTheProbesCaption) {
    QComboBox* list = Form().ComboBoxRule;
    // Entry 3 comes between others so that the caption has to change in both directions.
    const std::pair<int, const char*> entries[] = {
        {3, ProbeLeftRight}, {1, ProbeAll}, {3, ProbeLeftRight}, {2, ProbeAll}, {0, ProbeAll}};
    for (auto [index, caption] : entries) {
        ChooseRule(index);
        EXPECT_EQ(World.Rule, RuleChoice::BuiltIn(index));
        EXPECT_EQ(Form().GroupBoxProbe->title(), caption);
    }
    // Text that is none of the entries selects no rule.
    ChooseRule(3);
    // With everything selected, the first typed key replaces the entry's text instead of adding to
    // it.
    list->lineEdit()->selectAll();
    QTest::keyClicks(list->lineEdit(), "my own rule");
    EXPECT_EQ(list->currentText(), "my own rule");
    EXPECT_TRUE(World.Rule.IsNone());
    EXPECT_EQ(Form().GroupBoxProbe->title(), ProbeAll);
    // Picking an entry again restores its rule.
    ChooseRule(3);
    EXPECT_EQ(World.Rule, RuleChoice::BuiltIn(3));
    EXPECT_EQ(Form().GroupBoxProbe->title(), ProbeLeftRight);
    // Setting the text to an entry's exact name selects its rule, without the list being opened or
    // an index given.
    list->setEditText("Next Color (BW OK)");
    EXPECT_EQ(World.Rule, RuleChoice::BuiltIn(1));
}

// The rule list is the table of built-in rules: an entry a rule, in their order, by its name; choosing it
// runs that rule, and the probe's caption says which sums the rule reads.
TEST_F(ControlsTest, TheRuleListHoldsTheBuiltInRulesByTheirNamesInTheirOrder) {
    const QComboBox* list = Form().ComboBoxRule;
    // Stops the test on a mismatch, since the loop uses one index for both the list and the table.
    ASSERT_EQ(list->count(), BuiltInRuleCount);
    for (int rule = BuiltInRuleCount - 1; rule >= 0; --rule) { // from the last: each choice a change
        const BuiltInRule& entry = BuiltInRules[static_cast<std::size_t>(rule)];
        EXPECT_EQ(list->itemText(rule).toStdString(), entry.Name) << "rule " << rule;
        ChooseRule(rule);
        EXPECT_EQ(World.Rule, RuleChoice::BuiltIn(rule));
        EXPECT_EQ(Form().GroupBoxProbe->title(),
                  entry.Sums == RuleSums::LeftRight ? ProbeLeftRight : ProbeAll)
            << "rule " << rule;
    }
}

TEST_F(ControlsTest, TrackBarsSetTheDivisorsAndTheirBoxesAtEveryPosition) {
    // The pointer to member names a divisor within whichever TWorld it is applied to, so one loop
    // can check all three bars.
    struct Bar {
        QSlider* bar;
        QLineEdit* box;
        std::int32_t TWorld::*divisor;
    };
    const Bar bars[] = {{Form().TrackBarRed, Form().EditRed, &TWorld::DivisorRed},
                        {Form().TrackBarGreen, Form().EditGreen, &TWorld::DivisorGreen},
                        {Form().TrackBarBlue, Form().EditBlue, &TWorld::DivisorBlue}};
    for (const Bar& b : bars) {
        SCOPED_TRACE(b.bar->objectName().toStdString());
        auto expect = [&](int position) {
            EXPECT_EQ(b.bar->value(), position);
            EXPECT_EQ(World.*b.divisor, position);
            EXPECT_EQ(b.box->text(), QString::number(position));
        };
        b.bar->setFocus();
        QTest::keyClick(b.bar, Qt::Key_Home);
        expect(1);
        QTest::keyClick(b.bar, Qt::Key_Up); // already at the top: stays
        expect(1);
        QTest::keyClick(b.bar, Qt::Key_Down); // the thumb moves down, away from the minimum at the top
        expect(2);
        QTest::keyClick(b.bar, Qt::Key_End);
        expect(200);
        QTest::keyClick(b.bar, Qt::Key_Up);
        expect(199);
        b.bar->setValue(57);
        expect(57);
        b.bar->setValue(1000); // beyond the end: held at the maximum
        expect(200);
    }
    // The minimum is at the top: a click above the thumb pages toward it.
    QSlider* red = Form().TrackBarRed;
    red->setValue(100);
    QStyleOptionSlider option;
    // initFrom fills in only what widgets have in common. The style also needs the range, position
    // and orientation to place the groove, so the slider's own fields are set by hand.
    option.initFrom(red);
    option.subControls = QStyle::SC_All;
    option.orientation = red->orientation();
    option.minimum = red->minimum();
    option.maximum = red->maximum();
    option.sliderPosition = option.sliderValue = red->value();
    // For a vertical bar this is true when the appearance is not inverted, for a horizontal one
    // when it is. An inverted vertical bar thus gets false, which puts its minimum at the top.
    option.upsideDown = red->invertedAppearance() == (red->orientation() == Qt::Horizontal);
    option.tickPosition = red->tickPosition();
    option.tickInterval = red->tickInterval();
    const QRect groove =
        red->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, red);
    QTest::mouseClick(red, Qt::LeftButton, Qt::NoModifier, QPoint(groove.center().x(), groove.top() + 4));
    EXPECT_LT(red->value(), 100);
    QTest::mouseClick(red, Qt::LeftButton, Qt::NoModifier, QPoint(groove.center().x(), groove.bottom() - 4));
    // A page up followed by an equal page down brings the bar back to exactly 100, which must
    // pass, hence the bound of 99.
    EXPECT_GT(red->value(), 99);
}

TEST_F(ControlsTest, RuleAndDivisorChangesDuringARunApplyFromTheNextGeneration) {
    Load(WritePicture("varied.bmp", Varied));
    // Filled by the callback during the run. If it is still null afterwards, the callback never
    // ran, and the ASSERT_NE below stops the test before it is dereferenced.
    std::unique_ptr<TWorld> expected;
    // The bars are set before World is copied, so the copy carries the new divisors. One compute
    // and commit on it then gives generation 4.
    AfterGeneration(3, [&] {
        Form().TrackBarRed->setValue(1);
        Form().TrackBarBlue->setValue(200);
        // The generation after the change, worked out apart from the window.
        expected = std::make_unique<TWorld>(World);
        ComputeNextGeneration(*expected);
        CommitGeneration(*expected);
    });
    // Stopping at generation 4 leaves World at the very generation that expected holds.
    AfterGeneration(4, [&] { Click(Form().ButtonStop); });
    Click(Form().ButtonRun);
    ASSERT_NE(expected, nullptr);
    EXPECT_EQ(Run().IterationCount, 4);
    EXPECT_EQ(World.DivisorRed, 1);
    EXPECT_EQ(World.DivisorBlue, 200);
    EXPECT_TRUE(Snapshot::Of(World) == Snapshot::Of(*expected));

    // The same check for a rule change, with generations counted anew after Reset: the copy taken
    // after generation 2 is advanced to 3, where the run stops. Until this callback runs, expected
    // still holds the world of the first run.
    AfterGeneration(2, [&] {
        ChooseRule(2);
        expected = std::make_unique<TWorld>(World);
        ComputeNextGeneration(*expected);
        CommitGeneration(*expected);
    });
    AfterGeneration(3, [&] { Click(Form().ButtonStop); });
    Click(Form().ButtonReset);
    Click(Form().ButtonRun);
    EXPECT_EQ(World.Rule, RuleChoice::BuiltIn(2));
    EXPECT_TRUE(Snapshot::Of(World) == Snapshot::Of(*expected));
}
