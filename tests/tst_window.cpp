// SPDX-License-Identifier: MIT
// The main window and its commands as a person meets them: the start state, painting and closing, the
// error box, Open, Reset, Step, Run and Stop, alone and nested inside a run.
#include "Application.h"
#include "Exception.h"
#include "Generation.h"
#include "Neighbours.h"
#include "Recording.h"
#include "RuleEditor.h"
#include "RuleFile.h"
#include "SamplesFolder.h"
#include "StatusLine.h"
#include "WindowFixture.h"

#include <QFileInfo>
#include <QScreen>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionFrame>

#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <stdexcept>

namespace {

// Drives one main window through its own controls and checks what it shows against the state the
// program shares: World's current and next planes, Run()'s counter and stop flag, SourceBitmap and
// BackBuffer. The helpers here copy the planes, hold them against a picture or work out the
// expected generation on a copy, so the expected result is not read back from the window. Answers
// to dialogs and error boxes are set up before the click that opens them, because that click
// returns only once the box has closed. A click on Run likewise returns only when the run has
// ended, so whatever must happen during a run is registered with AfterGeneration first.
struct Placement {
    const char* name;
    // The parent's object name. "Form1" has no row of its own in the table, and this is what ends
    // the climb in PlaceInWindow.
    const char* parent;
    // Left, top, width and height in the parent's coordinates, not the window's.
    QRect geometry;
};

// Every control at its place, inside its parent.
const Placement Controls[] = {
    {"PaintBox1", "Form1", {16, 16, 800, 800}},
    {"GroupBox2", "Form1", {840, 20, 160, 200}},
    {"ButtonRun", "GroupBox2", {16, 24, 130, 25}},
    {"ButtonStep", "GroupBox2", {16, 130, 130, 25}},
    {"ButtonStop", "GroupBox2", {16, 161, 130, 25}},
    {"EditIterations", "GroupBox2", {46, 94, 70, 21}},
    {"ButtonReset", "GroupBox2", {16, 55, 130, 25}},
    {"GroupBox3", "Form1", {840, 232, 160, 65}},
    {"ButtonOpenBMP", "GroupBox3", {16, 24, 130, 25}},
    {"ButtonShowThisWorld", "Form1", {840, 312, 160, 25}},
    {"GroupBox4", "Form1", {840, 350, 160, 347}},
    {"Label1", "GroupBox4", {50, 50, 55, 13}},
    {"ComboBoxRule", "GroupBox4", {16, 20, 130, 21}},
    {"TrackBarRed", "GroupBox4", {22, 69, 30, 220}},
    {"TrackBarGreen", "GroupBox4", {71, 69, 30, 220}},
    {"TrackBarBlue", "GroupBox4", {120, 69, 30, 220}},
    {"EditRed", "GroupBox4", {13, 309, 35, 21}},
    {"EditGreen", "GroupBox4", {64, 309, 35, 21}},
    {"EditBlue", "GroupBox4", {111, 309, 35, 21}},
    {"GroupBoxProbe", "Form1", {840, 726, 160, 67}},
    {"EditRedProbe", "GroupBoxProbe", {17, 26, 38, 21}},
    {"EditGreenProbe", "GroupBoxProbe", {61, 26, 38, 21}},
    {"EditBlueProbe", "GroupBoxProbe", {105, 26, 38, 21}},
};

// Where a control's parent (the window or one of its group boxes) has its top-left corner in the window.
QPoint PlaceInWindow(const char* parent) {
    // Climbs the table by name, adding each parent's corner. For ButtonRun the parent GroupBox2
    // gives (840, 20) plus the corner of "Form1", which is (0, 0). The climb ends only because no
    // row is its own ancestor.
    for (const Placement& c : Controls)
        if (std::strcmp(c.name, parent) == 0)
            return c.geometry.topLeft() + PlaceInWindow(c.parent);
    // A name without a row, such as the window's own, is the origin.
    return {};
}

// The world's planes, to tell whether something changed them.
struct Planes {
    // Of fills these by position, so the order here and the order of its list must stay the same.
    Plane red, green, blue, nextRed, nextGreen, nextBlue;
    static Planes Of(const TWorld& w) {
        return {w.CurrentRed, w.CurrentGreen, w.CurrentBlue, w.NextRed, w.NextGreen, w.NextBlue};
    }
    // Compares the next planes as well as the current ones, so a command that only disturbs the
    // next generation also counts as a change.
    bool operator==(const Planes&) const = default;
};

// True when the current planes hold the top-left 200 x 200 pixels of `pixel`.
bool HoldsPicture(const std::function<QRgb(int, int)>& pixel) {
    for (int x = 0; x < GridSize; ++x)
        for (int y = 0; y < GridSize; ++y) {
            const int i = PlaneIndex(x, y);
            // Channels are compared one at a time, so the pixel's alpha plays no part. The first
            // cell that differs decides the answer.
            const QRgb p = pixel(x, y);
            if (World.CurrentRed[i] != qRed(p) || World.CurrentGreen[i] != qGreen(p) ||
                World.CurrentBlue[i] != qBlue(p))
                return false;
        }
    return true;
}

bool NextPlanesZero() {
    for (int i = 0; i < CellCount; ++i)
        if (World.NextRed[i] != 0 || World.NextGreen[i] != 0 || World.NextBlue[i] != 0)
            return false;
    return true;
}

// The world one generation on, computed apart from the window.
std::unique_ptr<TWorld> OneGenerationOn(const TWorld& from) {
    // Works on a copy of the whole world, its rule included, so `from` stays where it is even when
    // it is World itself.
    auto w = std::make_unique<TWorld>(from);
    // Computing fills the next planes and committing makes them the current ones, so the order
    // matters.
    ComputeNextGeneration(*w);
    CommitGeneration(*w);
    return w;
}

QRgb Pixel(const QImage& image, int x, int y) {
    // QImage::pixel puts alpha in the top byte. Masking it off lets a colour be compared as
    // 0xRRGGBB: opaque red 0xFFFF0000 becomes 0xFF0000.
    return image.pixel(x, y) & 0xFFFFFF;
}

// True when `edit` shows its whole text: the text's width fits the room the line edit paints it in (its
// contents less the text margins and the line edit's own 2 pixels each side).
bool ShowsWholeText(const QLineEdit& edit) {
    QStyleOptionFrame option;
    option.initFrom(&edit);
    // initFrom leaves the frame width unset, and the style needs it to work out how much of the
    // box the frame takes.
    option.lineWidth = edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &edit);
    const QRect contents = edit.style()->subElementRect(QStyle::SE_LineEditContents, &option, &edit);
    const QMargins margins = edit.textMargins();
    const int room = contents.width() - margins.left() - margins.right() - 2 * 2;
    return edit.fontMetrics().horizontalAdvance(edit.text()) <= room;
}

} // namespace

TEST_F(WindowTest, StartsWithEveryControlInPlaceAndTheDefaultTexts) {
    TForm1& f = Form();
    EXPECT_EQ(f.objectName(), "Form1");
    EXPECT_EQ(f.windowTitle(), " CA Image based on RGB arrays of a 200 x 200 .bmp - 23 September 2013");
    // Position is checked with the frame and size without it: frameGeometry includes the title bar
    // and borders, geometry only the client area.
    EXPECT_EQ(f.frameGeometry().topLeft(), QPoint(256, 77)); // placed by its frame, as designed
    EXPECT_EQ(f.geometry().size(), QSize(1018, 842));
    // Each control is seen whole at its place: the window's pixels there are the control's own.
    const QImage window = f.grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (const Placement& c : Controls) {
        SCOPED_TRACE(c.name);
        // findChild searches all levels below the window, so the parent is checked separately. The
        // assertion stops the test before a null control is used.
        auto* control = f.findChild<QWidget*>(c.name);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->parentWidget()->objectName(), c.parent);
        // ButtonRun at (16, 24) in GroupBox2 at (840, 20) is expected at (856, 44) in the window.
        const QRect place = c.geometry.translated(PlaceInWindow(c.parent));
        // Fails when a neighbour covers part of the control or its parent clips it, since the
        // control's own grab shows it whole. Both images are in one format, so only the pixels can
        // differ.
        EXPECT_EQ(window.copy(place), control->grab().toImage().convertToFormat(QImage::Format_RGB32));
    }

    const std::pair<QPushButton*, const char*> buttons[] = {
        {f.ButtonRun, "Run"},     {f.ButtonStep, "Step"},    {f.ButtonStop, "Stop"},
        {f.ButtonReset, "Reset"}, {f.ButtonOpenBMP, "Open"}, {f.ButtonShowThisWorld, "Show This World"}};
    for (auto [button, caption] : buttons)
        EXPECT_EQ(button->text(), caption);
    const std::pair<QGroupBox*, const char*> groups[] = {{f.GroupBox2, " Control "},
                                                         {f.GroupBox3, " 200 x 200 Bitmap "},
                                                         {f.GroupBox4, " Algorithm "},
                                                         {f.GroupBoxProbe, " Mouse Move Probe "}};
    for (auto [group, caption] : groups)
        EXPECT_EQ(group->title(), caption);
    const std::pair<QLineEdit*, const char*> edits[] = {
        {f.EditIterations, "0"}, {f.EditRed, "180"},      {f.EditGreen, "185"},  {f.EditBlue, "190"},
        {f.EditRedProbe, "0"},   {f.EditGreenProbe, "0"}, {f.EditBlueProbe, "0"}};
    for (auto [edit, text] : edits)
        EXPECT_EQ(edit->text(), text);
    EXPECT_EQ(f.Label1->text(), "Parameters");
    EXPECT_EQ(f.ComboBoxRule->currentText(), "Opp Color (BW ok)");
    EXPECT_EQ(f.ComboBoxRule->currentIndex(), 0);
    const QStringList rules = {"Opp Color (BW ok)", "Next Color (BW OK)", "Total (Color Only)",
                               "Horiz (Color Only)"};
    // An assertion, so that the loop below does not ask for items the list lacks.
    ASSERT_EQ(f.ComboBoxRule->count(), rules.size());
    for (int i = 0; i < rules.size(); ++i)
        EXPECT_EQ(f.ComboBoxRule->itemText(i), rules[i]);
    const std::pair<QSlider*, int> bars[] = {
        {f.TrackBarRed, 180}, {f.TrackBarGreen, 185}, {f.TrackBarBlue, 190}};
    for (auto [bar, position] : bars) {
        EXPECT_EQ(bar->value(), position);
        // The positions serve as the rule's divisors, so a lowest position of 1 keeps zero out.
        EXPECT_EQ(bar->minimum(), 1);
        EXPECT_EQ(bar->maximum(), 200);
    }
}

TEST_F(WindowTest, TheFirstStepUsesTheRuleAndDivisorsTheControlsShow) {
    // White: every cell's eight neighbours sum to 2040 in each channel. "Opp Color" adds the other
    // two channels' sums, 4080, divided by 180, 185 and 190.
    Load(WritePicture("white.bmp", [](int, int) { return qRgb(255, 255, 255); }));
    // The quotients are cut, not rounded: 4080 / 180 = 22.67 gives 22, 4080 / 185 = 22.05 gives 22
    // and 4080 / 190 = 21.47 gives 21. Cells at the border have eight neighbours too, so the whole
    // display has one colour.
    Click(Form().ButtonStep);
    const QImage shown = Shown();
    // The assertion ends the test at the first wrong pixel; otherwise one wrong colour could
    // report 640,000 failures.
    for (int y = 0; y < 800; ++y)
        for (int x = 0; x < 800; ++x)
            ASSERT_EQ(Pixel(shown, x, y), qRgb(22, 22, 21) & 0xFFFFFFu) << x << "," << y;
}

TEST_F(WindowTest, TabVisitsTheControlsInTheFormsOrder) {
    const QStringList order = {"ButtonRun",    "ButtonStep",    "ButtonStop",          "EditIterations",
                               "ButtonReset",  "ButtonOpenBMP", "ButtonShowThisWorld", "ComboBoxRule",
                               "TrackBarRed",  "TrackBarGreen", "TrackBarBlue",        "EditRed",
                               "EditGreen",    "EditBlue",      "EditRedProbe",        "EditGreenProbe",
                               "EditBlueProbe"};
    Form().activateWindow();
    // Qt gives keyboard focus only within the active window, so focusWidget() would be null before
    // this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Form()));
    Form().ButtonRun->setFocus(Qt::TabFocusReason);
    QStringList visited;
    for (int i = 0; i < order.size(); ++i) {
        // Climbs from an unnamed inner widget to the nearest named one, which is the name the
        // expected order uses.
        QWidget* focused = QApplication::focusWidget();
        // The combo box's text field has the focus on the combo box's behalf.
        while (focused && focused->objectName().isEmpty())
            focused = focused->parentWidget();
        visited << (focused ? focused->objectName() : QString("(none)"));
        // The key goes to the widget that really has the focus, not to the named parent found
        // above.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    EXPECT_EQ(visited, order);
}

TEST_F(WindowTest, ShowsTheColoursAPersonSees) {
    const QImage window = Form().grab().toImage();
    // Takes a point in the control's coordinates and reads it from the one grab of the window, so
    // all the colours come from the same picture.
    auto at = [&](QWidget* control, QPoint p) {
        return Pixel(window, control->mapTo(&Form(), p).x(), control->mapTo(&Form(), p).y());
    };
    EXPECT_EQ(Pixel(window, 5, 5), 0x000000u); // the form
    EXPECT_EQ(Pixel(window, 1010, 830), 0x000000u);
    for (QGroupBox* group : {Form().GroupBox2, Form().GroupBox3, Form().GroupBox4, Form().GroupBoxProbe})
        EXPECT_EQ(at(group, {8, group->height() - 10}), 0x808080u) << group->objectName().toStdString();
    // The points must hit bare background: 30 of the box's 35 pixels across, clear of the digits
    // and the frame. Below, the probe boxes are 38 wide and are read at 32.
    EXPECT_EQ(at(Form().EditRed, {30, 10}), 0xFF0000u);
    EXPECT_EQ(at(Form().EditGreen, {30, 10}), 0x00FF00u);
    EXPECT_EQ(at(Form().EditBlue, {30, 10}), 0x0000FFu);
    EXPECT_EQ(at(Form().EditRedProbe, {32, 10}), 0xFF0000u);
    EXPECT_EQ(at(Form().EditGreenProbe, {32, 10}), 0x00FF00u);
    EXPECT_EQ(at(Form().EditBlueProbe, {32, 10}), 0x0000FFu);
    EXPECT_EQ(Form().GroupBox2->palette().color(QPalette::WindowText), QColor(Qt::white));
    EXPECT_EQ(Form().EditBlue->palette().color(QPalette::Text), QColor(Qt::white));
    EXPECT_EQ(Form().EditIterations->palette().color(QPalette::Text), QColor(Qt::black));
    EXPECT_EQ(Form().font().pixelSize(), 11);
    EXPECT_EQ(Form().EditBlueProbe->font().pixelSize(), 11);
}

TEST_F(WindowTest, FirstPaintShowsTheBlackWorldThroughAnOffScreenImageOfTheDisplaysSize) {
    // Ends the test here when there is no image, before the pointer is used.
    ASSERT_NE(BackBuffer, nullptr);
    EXPECT_EQ(BackBuffer->Width(), 800);
    EXPECT_EQ(BackBuffer->Height(), 800);
    const QImage shown = Shown();
    ASSERT_EQ(shown.size(), QSize(800, 800));
    for (int y = 0; y < 800; ++y)
        for (int x = 0; x < 800; ++x)
            ASSERT_EQ(Pixel(shown, x, y), 0u) << x << "," << y;
}

TEST_F(WindowTest, PaintingTheWindowRedrawsTheWorldFromTheCurrentPlanes) {
    World.CurrentRed.fill(200);
    World.CurrentBlue.fill(30);
    // repaint() paints at once, where update() would only queue it, so the display can be read on
    // the next line.
    Form().repaint();
    EXPECT_TRUE(ShowsWorld(Shown()));
}

TEST_F(WindowTest, ClosingReleasesTheOffScreenImageAndStopsARun) {
    // Cleared first, so that finding it set afterwards shows that closing did it.
    Run().StopRequested = false;
    Form().close();
    EXPECT_EQ(BackBuffer, nullptr);
    EXPECT_TRUE(Run().StopRequested);
}

TEST_F(WindowTest, ErrorBoxShowsTheMessageWithAFullStopUnderTheProgramsTitle) {
    // A full stop is added unless the message already ends in one or is empty. The last case shows
    // that tags stay in the text as written.
    const std::pair<const char*, const char*> cases[] = {
        {"Scan line index out of range", "Scan line index out of range."},
        {"Already ends.", "Already ends."},
        {"", ""},
        {"<b>not markup</b>", "<b>not markup</b>."},
    };
    for (auto [message, shown] : cases) {
        ShownError error;
        // Must come before the call below, which does not return until somebody closes the box.
        ReadErrorBox(&error);
        TApplication::ShowException(message);
        EXPECT_EQ(error.title, "Chromata");
        EXPECT_EQ(error.text, shown);
        EXPECT_EQ(error.icon, QMessageBox::Critical);
    }
    // Every failure says something: a failed allocation, any standard exception's text, a generic
    // text for anything else.
    const std::pair<std::exception_ptr, const char*> failures[] = {
        {std::make_exception_ptr(EPlatformError("Bitmap image is not valid")), "Bitmap image is not valid."},
        {std::make_exception_ptr(std::bad_alloc()), "Out of memory."},
        {std::make_exception_ptr(std::logic_error("TVideoEncoder::Open: a recording is already open")),
         "TVideoEncoder::Open: a recording is already open."},
        {std::make_exception_ptr(std::runtime_error("")), "An unexpected error occurred."},
        {std::make_exception_ptr(42), "An unexpected error occurred."}};
    for (auto [failure, shown] : failures) {
        ShownError error;
        ReadErrorBox(&error);
        try {
            // Makes the stored exception the current one again, which ShowCurrentException needs
            // in order to look at it from inside the catch block. An exception with empty text
            // gets the generic message here, whereas an empty message given straight to
            // ShowException stays empty.
            std::rethrow_exception(failure);
        } catch (...) {
            TApplication::ShowCurrentException();
        }
        EXPECT_EQ(error.text, shown);
    }
}

TEST_F(WindowTest, EveryFailureOfOneEventGetsItsErrorBoxInTurn) {
    ShownError first, second;
    // The readers answer in the order they are set up, one box each.
    ReadErrorBox(&first);
    ReadErrorBox(&second);
    // One event whose delivery reaches two failing handlers.
    QMetaObject::invokeMethod(
        &Form(),
        [] {
            // RunHandler has to keep the exception to itself: if it let it through, the second
            // handler would never be reached.
            TApplication::RunHandler([] { throw EPlatformError("First failure"); });
            TApplication::RunHandler([] { throw EPlatformError("Second failure"); });
        },
        Qt::QueuedConnection);
    // Delivers the queued call. Both boxes open and close before this returns.
    QApplication::processEvents();
    EXPECT_EQ(first.text, "First failure.");
    EXPECT_EQ(second.text, "Second failure.");
}

TEST_F(WindowTest, ResetBeforeAnyPictureFailsInTheErrorBoxAndLeavesTheWindowAsItWas) {
    // The count, its text and a plane get values that a fresh window does not have, so that a
    // change to any of them can be seen.
    Run().IterationCount = 7;
    Form().EditIterations->setText("7");
    World.CurrentRed.fill(9);
    const Planes before = Planes::Of(World);
    const QImage shownBefore = Shown();
    ShownError error;
    ReadErrorBox(&error);
    Click(Form().ButtonReset);
    EXPECT_EQ(error.text, "Scan line index out of range.");
    // The count is cleared before the picture is read, so it is 0 although the reset failed and
    // the box still shows 7. The next step therefore shows 1, not 8.
    EXPECT_EQ(Run().IterationCount, 0);
    EXPECT_EQ(Form().EditIterations->text(), "7"); // the reset stopped before showing the counter
    EXPECT_TRUE(Planes::Of(World) == before);
    EXPECT_EQ(Shown(), shownBefore);
    // The program goes on: the next command works.
    Click(Form().ButtonStep);
    EXPECT_EQ(Form().EditIterations->text(), "1");
}

TEST_F(WindowTest, OpenLoadsThePictureAndResets) {
    const QString path = WritePicture("varied.bmp", Varied);
    // Dirties a next plane, so that finding all of them zero below proves that Open cleared them.
    World.NextRed.fill(5);
    QString startFolder;
    // `startFolder` receives the folder in which the dialog opened.
    AnswerOpenDialog(path, &startFolder);
    Click(Form().ButtonOpenBMP);
    // Canonical paths, so that links or relative parts in either path make no difference.
    EXPECT_EQ(QFileInfo(startFolder).canonicalFilePath(), QFileInfo(SamplesFolder()).canonicalFilePath());
    EXPECT_TRUE(HoldsPicture(Varied));
    EXPECT_TRUE(NextPlanesZero());
    EXPECT_EQ(Form().EditIterations->text(), "0");
    EXPECT_TRUE(ShowsWorld(Shown()));
    // The next time the dialog opens where the last picture was.
    AnswerOpenDialog(QString(), &startFolder);
    Click(Form().ButtonOpenBMP);
    EXPECT_EQ(QFileInfo(startFolder).canonicalFilePath(), QFileInfo(path).canonicalPath());
}

TEST_F(WindowTest, OpenCancelledResetsFromThePictureAlreadyLoaded) {
    Load(WritePicture("varied.bmp", Varied));
    for (int i = 0; i < 3; ++i)
        Click(Form().ButtonStep);
    // Makes sure the steps moved the world off the picture, or finding the picture again below
    // would prove nothing.
    ASSERT_FALSE(HoldsPicture(Varied));
    AnswerOpenDialog(QString());
    Click(Form().ButtonOpenBMP);
    EXPECT_TRUE(HoldsPicture(Varied));
    EXPECT_TRUE(NextPlanesZero());
    EXPECT_EQ(Run().IterationCount, 0);
    EXPECT_EQ(Form().EditIterations->text(), "0");
    EXPECT_TRUE(ShowsWorld(Shown()));
}

TEST_F(WindowTest, OpenOfABadFileShowsWhyAndChangesNothing) {
    struct Case {
        const char* name;
        QByteArray bytes; // null: no such file
        QString message;  // empty: the message names the file
    };
    // The second case gives its length because its last byte is zero: without the 4 the array
    // would stop at that byte and hold three.
    const Case cases[] = {
        {"notes.bmp", QByteArray("just some text, not a picture"), "Bitmap image is not valid."},
        {"short.bmp", QByteArray("BM\x10\0", 4), "Stream read error."},
        {"missing.bmp", QByteArray(), QString()},
    };
    Load(WritePicture("varied.bmp", Varied));
    Click(Form().ButtonStep);
    Click(Form().ButtonStep);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Tests for null, not empty: a file with no bytes does exist and behaves differently, as
        // the test of the empty file shows.
        const QString path = c.bytes.isNull() ? Path(c.name) : WriteFile(c.name, c.bytes);
        const Planes before = Planes::Of(World);
        const QImage shownBefore = Shown();
        ShownError error;
        AnswerOpenDialog(path);
        ReadErrorBox(&error);
        Click(Form().ButtonOpenBMP);
        // Only the missing file has no fixed message, since its text holds the path and the
        // system's own words for ENOENT.
        const QString message = c.message.isEmpty()
                                    ? "Cannot open file \"" + path + "\". " + std::strerror(ENOENT) + "."
                                    : c.message;
        EXPECT_EQ(error.text, message);
        EXPECT_TRUE(Planes::Of(World) == before);
        // Still the two steps made before the loop. A failed open must not begin the reset, which
        // would clear the count.
        EXPECT_EQ(Run().IterationCount, 2);
        EXPECT_EQ(Form().EditIterations->text(), "2");
        EXPECT_EQ(Shown(), shownBefore);
        // The earlier picture stays loaded, so a later Reset still has something to go back to.
        EXPECT_EQ(SourceBitmap.Width(), 200);
    }
}

TEST_F(WindowTest, OpenOfAnEmptyFileLoadsNoPictureAndTheResetFails) {
    Load(WritePicture("varied.bmp", Varied));
    Click(Form().ButtonStep);
    ShownError error;
    AnswerOpenDialog(WriteFile("empty.bmp", QByteArray()));
    ReadErrorBox(&error);
    Click(Form().ButtonOpenBMP);
    EXPECT_EQ(error.text, "Scan line index out of range.");
    // Unlike a bad file, an empty one does replace the picture, with one of no lines, so the reset
    // fails at its first line.
    EXPECT_EQ(SourceBitmap.Height(), 0);
    EXPECT_EQ(Run().IterationCount, 0);
    // The step's text stays because the reset failed after clearing the count but before showing
    // it.
    EXPECT_EQ(Form().EditIterations->text(), "1");
}

TEST_F(WindowTest, StepFromIdleRunsExactlyOneGenerationAndShowsIt) {
    Load(WritePicture("varied.bmp", Varied));
    for (int n = 1; n <= 3; ++n) {
        // Must be worked out before the click, which moves World on.
        const auto expected = OneGenerationOn(World);
        Click(Form().ButtonStep);
        EXPECT_EQ(Run().IterationCount, n);
        EXPECT_EQ(Form().EditIterations->text(), QString::number(n));
        // Next planes are compared too, so the window must leave them just as CommitGeneration
        // does.
        EXPECT_TRUE(Planes::Of(World) == Planes::Of(*expected));
        EXPECT_TRUE(ShowsWorld(Shown()));
        // A single step leaves the stop flag set, which is how a step clicked during a run also
        // ends that run.
        EXPECT_TRUE(Run().StopRequested);
    }
}

// The counter counts in 64 bits and shows every digit: past 2^31, where a 32-bit count turned negative,
// and up to the largest count, whose 19 digits are more than the form's box holds. A box widened for a
// long number stays inside its group, clear of the buttons, and takes the form's place again for a short one.
TEST_F(WindowTest, TheCounterShowsEveryDigitPastTwoToTheThirtyFirstUpToTheLargestCount) {
    Load(WritePicture("varied.bmp", Varied));
    QLineEdit* counter = Form().EditIterations;
    const QRect formPlace = counter->geometry();
    ASSERT_EQ(formPlace, QRect(46, 94, 70, 21));
    const std::int64_t largest = std::numeric_limits<std::int64_t>::max();
    // Each row is the count set by hand and the text after one more step: 2147483647 becomes
    // 2147483648. The last row ends on the largest count itself, so no step may follow it.
    const std::pair<std::int64_t, const char*> steps[] = {
        {std::numeric_limits<std::int32_t>::max(), "2147483648"},
        {largest - 2, "9223372036854775806"},
        {largest - 1, "9223372036854775807"}};
    for (auto [before, shown] : steps) {
        SCOPED_TRACE(shown);
        // Sets the count directly; stepping there would take billions of generations.
        Run().IterationCount = before;
        Click(Form().ButtonStep);
        EXPECT_EQ(Run().IterationCount, before + 1);
        EXPECT_EQ(counter->text(), shown);
        EXPECT_TRUE(ShowsWholeText(*counter)) << counter->width() << " pixels wide";
        EXPECT_TRUE(Form().GroupBox2->rect().contains(counter->geometry()));
        for (QWidget* button : {Form().ButtonReset, Form().ButtonStep})
            EXPECT_FALSE(counter->geometry().intersects(button->geometry()))
                << button->objectName().toStdString();
        // The box has to grow equally to both sides. The form's box covers pixels 46 to 115, whose
        // centre, rounded down, is 80.
        EXPECT_EQ(counter->geometry().center().x(), formPlace.center().x());
    }
    QTest::keyClick(&Form(), Qt::Key_Z, Qt::ControlModifier); // Step Back
    EXPECT_EQ(counter->text(), "9223372036854775806");
    EXPECT_TRUE(ShowsWholeText(*counter));
    Click(Form().ButtonReset);
    EXPECT_EQ(counter->text(), "0");
    EXPECT_EQ(counter->geometry(), formPlace);
}

// A generation repaints only the display and the counter, and a probe reading only its edit boxes: what
// the screen then holds is what a repaint of the whole window draws.
TEST_F(WindowTest, TheRepaintsOfGenerationsAndProbesLeaveTheWindowAsAWholeRepaintDrawsIt) {
    Load(WritePicture("varied.bmp", Varied));
    QApplication::processEvents();
    for (int n = 1; n <= 12; ++n) { // "9" to "10": a wider counter
        Click(Form().ButtonStep);
        QApplication::processEvents();
    }
    // A generation that changes two cells far apart repaints only what bounds them.
    World.NextRed = World.CurrentRed;
    World.NextGreen = World.CurrentGreen;
    World.NextBlue = World.CurrentBlue;
    // Flipping all eight low bits changes the cell whatever value it held.
    World.NextRed[PlaneIndex(30, 40)] ^= 0xFF;
    World.NextBlue[PlaneIndex(150, 90)] ^= 0xFF;
    // Drawn before the commit, while the next planes still differ from the current ones.
    DrawChanges();
    CommitGeneration();
    QApplication::processEvents();
    QTest::mouseMove(Form().PaintBox1, {123, 45});
    QApplication::processEvents();
    ASSERT_EQ(Form().EditIterations->text(), "12");
    // Reads what is on the screen now, while grab() below makes the window draw itself afresh.
    // Taken the other way round, a stale patch could be painted over before it was seen.
    const QImage onScreen = Form().screen()->grabWindow(Form().winId()).toImage();
    const QImage whole = Form().grab().toImage();
    ASSERT_EQ(onScreen.size(), whole.size());
    for (QWidget* area :
         {static_cast<QWidget*>(Form().GroupBox2), static_cast<QWidget*>(Form().GroupBoxProbe),
          static_cast<QWidget*>(Form().PaintBox1)}) {
        // These three are direct children of the window, so their geometry is already in the
        // coordinates of both images.
        const QRect r = area->geometry(); // (the track bars' grooves draw differently in a grab)
        EXPECT_EQ(onScreen.copy(r).convertToFormat(QImage::Format_RGB32),
                  whole.copy(r).convertToFormat(QImage::Format_RGB32))
            << area->objectName().toStdString();
    }
}

TEST_F(WindowTest, TheKeyboardPressesTheFocusedButton) {
    Load(WritePicture("varied.bmp", Varied));
    Form().ButtonStep->setFocus(Qt::TabFocusReason);
    QTest::keyClick(Form().ButtonStep, Qt::Key_Return);
    QTest::keyClick(Form().ButtonStep, Qt::Key_Space);
    EXPECT_EQ(Form().EditIterations->text(), "2");
}

TEST_F(WindowTest, StopWhenIdleOnlySetsTheFlag) {
    Load(WritePicture("varied.bmp", Varied));
    const Planes before = Planes::Of(World);
    // Cleared so that the click has something to set.
    Run().StopRequested = false;
    Click(Form().ButtonStop);
    EXPECT_TRUE(Run().StopRequested);
    EXPECT_TRUE(Planes::Of(World) == before);
    EXPECT_EQ(Run().IterationCount, 0);
}

TEST_F(WindowTest, ShowThisWorldRepairsTheDisplay) {
    Load(WritePicture("varied.bmp", Varied));
    PaintSourceBitmap(SourceBitmap); // the display no longer matches the world
    QApplication::processEvents();
    // Confirms that the display really is wrong before the button is asked to repair it.
    ASSERT_FALSE(ShowsWorld(Shown()));
    const Planes before = Planes::Of(World);
    Click(Form().ButtonShowThisWorld);
    QApplication::processEvents();
    EXPECT_TRUE(ShowsWorld(Shown()));
    EXPECT_TRUE(Planes::Of(World) == before);
}

// The tools draw on what the window hands them, not on the program's window: with none set, Step shows
// the count in this window's counter, the status line in its label, Paint the brush over its display
// area, the recording its state in its command, and the rule editor's Apply gives this window the rule.
TEST_F(WindowTest, ItsToolsWorkOnWhatTheWindowHandsThemWithNoProgramWindowSet) {
    // Form() still gives the window after this, so a tool that reached for Form1 instead would
    // have nothing to draw on.
    Form1 = nullptr;
    Load(WritePicture("varied.bmp", Varied));
    Click(Form().ButtonStep);
    EXPECT_EQ(Form().EditIterations->text(), "1");

    ShowHistoryMessage("Still since generation 12");
    EXPECT_EQ(Form().LabelStatus->text(), "Still since generation 12");
    ShowHistoryMessage(QString());

    Form().ActionPaint->trigger();
    EXPECT_EQ(Form().PaintBox1->cursor().shape(), Qt::BitmapCursor);
    // The action is a toggle: the second trigger turns Paint off and gives back the arrow.
    Form().ActionPaint->trigger();
    EXPECT_EQ(Form().PaintBox1->cursor().shape(), Qt::ArrowCursor);

    // A false caption, so that the right one below can only come from the state being shown again.
    Form().ActionRecordVideo->setText("elsewhere");
    AbandonRecording(); // with nothing recording, it only shows the state again
    EXPECT_EQ(Form().ActionRecordVideo->text(), "Record Video...");

    Form().ActionRuleEditor->trigger();
    auto* editor = Form().findChild<TRuleEditor*>();
    ASSERT_TRUE(editor);
    editor->RuleText->setPlainText("name: Brighter\nred = red + 1\n");
    ASSERT_TRUE(editor->ButtonApplyClick());
    EXPECT_TRUE(World.Rule.IsCustom());
    EXPECT_EQ(Form().ComboBoxRule->currentText(), "Brighter");
    editor->close();
}

// The run loop, with other buttons clicked between its generations.
class RunTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // Loaded before the connection is made, so the list starts with the run's own texts and
        // not with those of the load.
        Load(WritePicture("varied.bmp", Varied));
        QObject::connect(Form().EditIterations, &QLineEdit::textChanged,
                         [this](const QString& t) { texts << t; });
    }
    // textChanged fires only when the text differs, so setting the same text twice adds one entry.
    QStringList texts; // every text the counter showed
};

TEST_F(RunTest, StopEndsTheRunAtItsNextTest) {
    // No count is ever -1, so a callback that did not run would show up.
    std::int32_t atStop = -1;
    // The number is a value of the counter, not a number of generations from now.
    AfterGeneration(5, [&] {
        Click(Form().ButtonStop);
        atStop = Run().IterationCount;
    });
    // Returns when the run is over, so the lines below see its final state.
    Click(Form().ButtonRun);
    EXPECT_EQ(atStop, 5);
    EXPECT_EQ(Run().IterationCount, 5);
    EXPECT_EQ(texts, QStringList({"1", "2", "3", "4", "5"}));
    EXPECT_TRUE(ShowsWorld(Shown()));
}

TEST_F(RunTest, StepDuringARunRunsOneGenerationAndEndsTheRun) {
    // The step makes generation 4 inside the run and leaves the stop flag set. The outer loop
    // finds it and makes no fifth.
    AfterGeneration(3, [&] { Click(Form().ButtonStep); });
    Click(Form().ButtonRun);
    EXPECT_EQ(Run().IterationCount, 4);
    EXPECT_EQ(texts, QStringList({"1", "2", "3", "4"}));
}

TEST_F(RunTest, ASecondRunNestsAndOneStopEndsBoth) {
    int runsInProgress = 0, deepest = 0; // "released" comes just before the click, whose handler runs first
    QObject::connect(Form().ButtonRun, &QPushButton::released,
                     [&] { deepest = std::max(deepest, ++runsInProgress); });
    QObject::connect(Form().ButtonRun, &QPushButton::clicked, [&] { --runsInProgress; });
    // The inner run starts inside the outer one at count 2 and makes generations 3 to 6. One Stop
    // ends it, and the outer run then finds the same flag still set.
    AfterGeneration(2, [&] { Click(Form().ButtonRun); });
    AfterGeneration(6, [&] { Click(Form().ButtonStop); });
    Click(Form().ButtonRun);
    EXPECT_EQ(deepest, 2);
    EXPECT_EQ(runsInProgress, 0);
    EXPECT_EQ(Run().IterationCount, 6);
    // Six texts for six generations: the outer run made none after the inner one returned.
    EXPECT_EQ(texts.size(), 6);
}

TEST_F(RunTest, ResetDuringARunRestartsTheCountAndTheRunGoesOn) {
    AfterGeneration(4, [&] {
        Click(Form().ButtonReset);
        EXPECT_TRUE(HoldsPicture(Varied));
        // Registered after the reset, when the count is back at 0, so it fires at the second
        // generation of the new count.
        AfterGeneration(2, [&] { Click(Form().ButtonStop); });
    });
    Click(Form().ButtonRun);
    EXPECT_EQ(texts, QStringList({"1", "2", "3", "4", "0", "1", "2"}));
}

TEST_F(RunTest, OpenDuringARunPausesItLoadsTheNewPictureAndTheRunGoesOn) {
    auto flat = [](int, int) { return qRgb(10, 20, 30); };
    const QString path = WritePicture("flat.bmp", flat);
    std::int32_t whileDialogUp = -1;
    AfterGeneration(3, [&] {
        // The callback runs while the dialog is up, before it is answered with the path.
        AnswerOpenDialog(path, nullptr, [&] {
            QTest::qWait(50); // the dialog's own message loop runs; the run does not
            whileDialogUp = Run().IterationCount;
        });
        Click(Form().ButtonOpenBMP);
        // Checked inside the callback, before the run can move the new picture on.
        EXPECT_TRUE(HoldsPicture(flat));
        AfterGeneration(1, [&] { Click(Form().ButtonStop); });
    });
    Click(Form().ButtonRun);
    EXPECT_EQ(whileDialogUp, 3);
    EXPECT_EQ(texts, QStringList({"1", "2", "3", "0", "1"}));
}

TEST_F(RunTest, AFailingOpenDuringARunShowsTheErrorAndTheRunGoesOn) {
    const QString path = WriteFile("notes.bmp", "this is plain text, not a picture");
    ShownError error;
    AfterGeneration(2, [&] {
        AnswerOpenDialog(path);
        ReadErrorBox(&error);
        Click(Form().ButtonOpenBMP);
        // The failed open leaves the count at 2, so the run makes two more generations before
        // Stop. Had it been reset, the texts would hold a "0".
        AfterGeneration(4, [&] { Click(Form().ButtonStop); });
    });
    Click(Form().ButtonRun);
    EXPECT_EQ(error.text, "Bitmap image is not valid.");
    EXPECT_EQ(texts, QStringList({"1", "2", "3", "4"}));
}

TEST_F(RunTest, ClosingTheWindowDuringARunEndsIt) {
    // The close comes from inside the run and releases the off-screen image, so the run must end
    // without drawing another generation.
    AfterGeneration(3, [&] { Form().close(); });
    Click(Form().ButtonRun);
    EXPECT_EQ(Run().IterationCount, 3);
    EXPECT_EQ(BackBuffer, nullptr);
    EXPECT_FALSE(Form().isVisible());
}
