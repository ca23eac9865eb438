// SPDX-License-Identifier: MIT
// On a real X server, as a person sees it: the program starts with its window where it was designed,
// shows the black world, repaints what another window uncovers, and closes cleanly.
#include "Commands.h"
#include "SourcePicture.h"
#include "Unit1.h"
#include "WorldDrawing.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

namespace {

// FindWindow() compares titles with ==, so this must match the window's title to the character,
// the leading space included.
const QString Caption = " CA Image based on RGB arrays of a 200 x 200 .bmp - 23 September 2013";
const QPoint FramePlace(256, 77);
const QSize ClientSize(1018, 842);
// The display area covers x 272 to 1071 and y 93 to 892 on the screen, at four pixels a cell. A
// window manager's frame would shift it, and every pixel check built on it would read the wrong
// place.
const QRect DisplayOnScreen(FramePlace + QPoint(16, 16), QSize(800, 800)); // no window manager: no frame

// The X server as a window manager sees it: find a top-level window by its title, read its geometry,
// and ask it to close, as the close button of its frame would.
class XServer {
public:
    // With a null display name xcb takes the server from DISPLAY. xcb_connect() does not return
    // null on failure but a connection in an error state, so check Connected() before calling
    // anything else.
    XServer() : connection_(xcb_connect(nullptr, nullptr)) {}
    ~XServer() { xcb_disconnect(connection_); }
    bool Connected() const { return xcb_connection_has_error(connection_) == 0; }

    // Only direct children of the root are searched, which is where a top-level window sits when
    // no window manager reparents it. Unmapped windows are passed over, so a hidden window counts
    // as gone. Returns nothing if the query fails or no title matches.
    std::optional<xcb_window_t> FindWindow(const QString& title) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        auto* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root), nullptr);
        if (!tree)
            return std::nullopt;
        std::optional<xcb_window_t> found;
        // The children lie inside the reply's own memory, so the reply is freed only after the
        // loop.
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i)
            if (Title(children[i]) == title && Viewable(children[i]))
                found = children[i];
        std::free(tree);
        return found;
    }

    // The position is relative to the parent, which for a child of the root means screen
    // coordinates. A failed query gives a null QRect, which equals no expected geometry.
    QRect Geometry(xcb_window_t window) {
        auto* g = xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
        if (!g)
            return {};
        const QRect r(g->x, g->y, g->width, g->height);
        std::free(g);
        return r;
    }

    void AskToClose(xcb_window_t window) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = Atom("WM_PROTOCOLS");
        event.data.data32[0] = Atom("WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        // With an empty event mask the server delivers the event to the client that created the
        // window, whatever events that client selected.
        xcb_send_event(connection_, false, window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&event));
        // Requests are buffered and no reply is awaited here, so without the flush the message
        // could stay in this process while the test waits for the window to close.
        xcb_flush(connection_);
    }

private:
    // The false argument makes the server create an atom it does not know yet, so XCB_ATOM_NONE
    // comes back only when the request itself fails.
    xcb_atom_t Atom(const char* name) {
        auto* reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, false, static_cast<uint16_t>(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return atom;
    }

    // The length 1024 counts 32-bit units, so up to 4096 bytes of title are read. The value is not
    // null-terminated and needs its length passed along. A window without the property, or one
    // that vanished since the tree was read, gives an empty title.
    QString Title(xcb_window_t window) {
        auto* reply =
            xcb_get_property_reply(connection_,
                                   xcb_get_property(connection_, false, window, Atom("_NET_WM_NAME"),
                                                    XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
                                   nullptr);
        QString title;
        if (reply)
            title = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply)),
                                      xcb_get_property_value_length(reply));
        std::free(reply);
        return title;
    }

    bool Viewable(xcb_window_t window) {
        auto* a = xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window),
                                                  nullptr);
        const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(a);
        return viewable;
    }

    xcb_connection_t* connection_;
};

// Converting to RGB32 gives each grab the same pixel layout, whatever the screen's depth. Callers
// index the image with screen coordinates, which holds at a device pixel ratio of 1.
QImage Screen() {
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

// How many pixels of `area` on `screen` are not `colour`.
int PixelsOtherThan(const QImage& screen, const QRect& area, QRgb colour) {
    // QRect's bottom() and right() are inclusive, hence <=: for the display area y runs from 93 to
    // 892, 800 rows. The masks drop the alpha byte, so only red, green and blue count.
    int other = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            other += (screen.pixel(x, y) & 0xFFFFFF) != (colour & 0xFFFFFF);
    return other;
}

class RealX : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY") || !qApp)
            GTEST_SKIP() << "no X server (DISPLAY is not set)";
        // One window at a time on the screen, also when the tests run in parallel.
        lock_ = std::make_unique<QLockFile>(
            QDir::temp().filePath("chromata-x11" + qgetenv("DISPLAY").replace(':', '-') + ".lock"));
        // Zero turns off expiry by age. With the default of 30 seconds a waiting test could take
        // over the lock of a slow test that is still using the screen.
        lock_->setStaleLockTime(0);
        // Waits up to two minutes for other tests on the same display. The lock is released when
        // the fixture is destroyed, which is after TearDown().
        ASSERT_TRUE(lock_->tryLock(120000));
    }
    std::unique_ptr<QLockFile> lock_;
};

} // namespace

TEST_F(RealX, TheProgramOpensItsWindowAsDesignedShowsTheBlackWorldAndClosesCleanly) {
    XServer x;
    ASSERT_TRUE(x.Connected());
    QProcess program;
    program.setProgram(QCoreApplication::applicationDirPath() + "/../chromata");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Forces the X11 platform even if the test's own environment names another, since the window
    // must exist on the server that XServer queries.
    env.insert("QT_QPA_PLATFORM", "xcb");
    program.setProcessEnvironment(env);
    program.start();
    ASSERT_TRUE(program.waitForStarted(10000)) << program.errorString().toStdString();

    std::optional<xcb_window_t> window;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (window = x.FindWindow(Caption)).has_value(); }, 20000))
        << "no window titled \"" << Caption.toStdString() << "\"";
    EXPECT_EQ(x.Geometry(*window), QRect(FramePlace, ClientSize));

    // Painted: the group boxes' gray is on screen, and the display area is black throughout.
    const QPoint groupBoxInside = FramePlace + QPoint(840 + 8, 20 + 190);
    // Declared outside the lambda so that the black check below uses the very grab in which the
    // gray appeared.
    QImage screen;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            screen = Screen();
            return (screen.pixel(groupBoxInside) & 0xFFFFFF) == 0x808080;
        },
        10000));
    EXPECT_EQ(PixelsOtherThan(screen, DisplayOnScreen, qRgb(0, 0, 0)), 0);

    x.AskToClose(*window);
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

TEST_F(RealX, APictureNamedOnTheCommandLineIsShownAtStartABadOneInTheErrorBox) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage flat(200, 200, QImage::Format_RGB32);
    // A single colour fills the whole display area, so one pixel count can check the whole
    // picture.
    flat.fill(qRgb(30, 160, 90));
    const QString picture = dir.filePath("flat.bmp");
    ASSERT_TRUE(flat.save(picture, "BMP"));
    const QString bad = dir.filePath("notes.bmp");
    QFile notes(bad);
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly) && notes.write("just some text, not a picture") > 0);
    // Closing flushes the text to disk before the program is started on the file.
    notes.close();

    XServer x;
    ASSERT_TRUE(x.Connected());
    // Each argument gets its own program run, and the run must finish before the next begins, or
    // FindWindow() could pick up the earlier window with the same title.
    for (const QString& argument : {picture, bad}) {
        SCOPED_TRACE(argument.toStdString());
        QProcess program;
        program.setProgram(QCoreApplication::applicationDirPath() + "/../chromata");
        program.setArguments({argument});
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "xcb");
        program.setProcessEnvironment(env);
        program.start();
        ASSERT_TRUE(program.waitForStarted(10000)) << program.errorString().toStdString();
        std::optional<xcb_window_t> window, box;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (window = x.FindWindow(Caption)).has_value(); }, 20000));
        if (argument == picture) {
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return PixelsOtherThan(Screen(), DisplayOnScreen, qRgb(30, 160, 90)) == 0; }, 10000));
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return (box = x.FindWindow("Chromata")).has_value(); }, 10000));
            // Taking 500 off the bottom leaves the top 300 rows, y 93 to 392, so the box lower
            // down does not count as non-black pixels.
            EXPECT_EQ(PixelsOtherThan(Screen(), DisplayOnScreen.adjusted(0, 0, 0, -500), qRgb(0, 0, 0)), 0)
                << "the world is black above the box";
            x.AskToClose(*box);
            // The main window is asked to close only after the box is gone from the screen.
            EXPECT_TRUE(QTest::qWaitFor([&] { return !x.FindWindow("Chromata"); }, 10000));
        }
        x.AskToClose(*window);
        ASSERT_TRUE(program.waitForFinished(10000));
        EXPECT_EQ(program.exitCode(), 0);
    }
}

// The window in this process, on the real screen.
class RealXWindow : public RealX {
protected:
    void SetUp() override {
        RealX::SetUp();
        // GTEST_SKIP() in the base returns only from the base's SetUp(), so the skip has to be
        // tested again here before a form is built.
        if (IsSkipped())
            return;
        // World is global and outlives each test, so it is reset before the form exists; otherwise
        // a test would start with the planes the previous one left.
        static const TWorld startWorld{};
        World = startWorld;
        BackBuffer = std::make_unique<TBitmap>();
        form_ = std::make_unique<TForm1>();
        Form1 = form_.get();
        form_->show();
        // Exposed means only that the window is on screen, not that it is painted, so the next
        // wait looks at the pixels themselves.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
        ASSERT_TRUE(
            QTest::qWaitFor([] { return PixelsOtherThan(Screen(), DisplayOnScreen, qRgb(0, 0, 0)) == 0; }));
    }
    void TearDown() override {
        // Form1 is a plain pointer to the form that form_ owns, so it is cleared before the form
        // is destroyed.
        Form1 = nullptr;
        form_.reset();
    }
    TForm1& Form() { return *form_; }
    TRunState& Run() { return form_->Run; }

private:
    std::unique_ptr<TForm1> form_;
};

// The colour planes of one generation.
struct Planes {
    Plane red, green, blue;
    static Planes Current() { return {World.CurrentRed, World.CurrentGreen, World.CurrentBlue}; }
};

// The display area as it is on the screen now.
QImage DisplayOnTheScreen() {
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, DisplayOnScreen.x(), DisplayOnScreen.y(), DisplayOnScreen.width(),
                     DisplayOnScreen.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// True when `display` (the display area's pixels) shows every cell of `planes`.
bool Shows(const QImage& display, const Planes& planes) {
    // The size is checked first because the loop below reads pixels by position and assumes the
    // full 800 x 800 area.
    if (display.size() != DisplayOnScreen.size())
        return false;
    for (int x = 0; x < GridSize; ++x)
        for (int y = 0; y < GridSize; ++y) {
            const int i = PlaneIndex(x, y);
            const QRgb want = qRgb(planes.red[i], planes.green[i], planes.blue[i]) & 0xFFFFFF;
            // Two opposite corners of each 4 x 4 block are read, so a block that is shifted or
            // partly filled shows up. Cell (10, 5) is checked at pixels (40, 20) and (43, 23).
            for (QPoint corner : {QPoint(0, 0), QPoint(3, 3)})
                if ((display.pixel(QPoint(x * 4, y * 4) + corner) & 0xFFFFFF) != want)
                    return false;
        }
    return true;
}

TEST_F(RealXWindow, ARunShowsEveryGenerationOnTheScreen) {
    SourceBitmap.LoadFromFile(CHROMATA_SOURCE_DIR "/samples/colour-wheel.bmp");
    QTest::mouseClick(Form().ButtonReset, Qt::LeftButton);
    auto shown = std::make_unique<Planes>(Planes::Current()); // the generation the screen must show
    ASSERT_TRUE(QTest::qWaitFor([&] { return Shows(DisplayOnTheScreen(), *shown); }));
    // A generation's counter is shown before the messages that paint it run; by the next counter the
    // screen must show it. Any generation skipped, or painted late, is missed here.
    std::vector<std::int32_t> missed;
    // The handler compares the screen with the previous generation, then takes the new one as the
    // next to expect. When the counter reaches 5, `shown` still holds generation 4; if the screen
    // differs, 4 is recorded, and `shown` moves on to 5.
    QObject::connect(Form().EditIterations, &QLineEdit::textChanged, [&] {
        if (!Shows(DisplayOnTheScreen(), *shown))
            missed.push_back(Run().IterationCount - 1);
        *shown = Planes::Current();
        // The zero timer puts the click off until the event loop runs again, so the run is not
        // stopped from inside its own text change signal.
        if (Run().IterationCount == 25)
            QTimer::singleShot(0, [this] { QTest::mouseClick(Form().ButtonStop, Qt::LeftButton); });
    });
    // The click returns only once the run has stopped, which is why the count can be checked
    // straight after it.
    QTest::mouseClick(Form().ButtonRun, Qt::LeftButton);
    EXPECT_EQ(Run().IterationCount, 25);
    EXPECT_EQ(missed, std::vector<std::int32_t>{}) << "generations not on the screen in time";
    // No further counter change follows generation 25, so the handler never checks it and this
    // wait does.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Shows(DisplayOnTheScreen(), *shown); }));
    EXPECT_EQ((Screen().pixel(Form().EditIterations->mapToGlobal(QPoint(40, 10))) & 0xFFFFFF), 0xFFFFFFu);
    EXPECT_EQ(Form().EditIterations->text().toStdString(), "25");
}

TEST_F(RealXWindow, UncoveringTheWindowRepaintsTheWorldFromTheCurrentPlanes) {
    // Green stays 0 from the start world, so a repaint from the planes gives (255, 0, 64), while
    // old pixels put back would still be black.
    World.CurrentRed.fill(255); // changed but not drawn
    World.CurrentBlue.fill(64);
    QWidget cover;
    cover.setGeometry(QRect(DisplayOnScreen.topLeft() + QPoint(100, 100), QSize(300, 200)));
    cover.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&cover));
    cover.hide();
    QImage screen;
    // Only the rectangle that was covered is checked; the rest of the display area was never
    // exposed again and may still be black.
    const QRect uncovered(DisplayOnScreen.topLeft() + QPoint(100, 100), QSize(300, 200));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            screen = Screen();
            return PixelsOtherThan(screen, uncovered, qRgb(255, 0, 64)) == 0;
        },
        5000))
        << PixelsOtherThan(screen, uncovered, qRgb(255, 0, 64));

    // Closing must release the global back buffer by itself: the form object still exists here and
    // is destroyed only in TearDown().
    Form().close();
    EXPECT_EQ(BackBuffer, nullptr);
}
