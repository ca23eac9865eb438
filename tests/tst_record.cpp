// SPDX-License-Identifier: MIT
// Keeping what the window shows: the world and the view as PNG pictures, the view on the clipboard, and
// a recording of every picture shown, completed on the encoder's thread while the window goes on, each
// through the context menu's shortcuts and the save dialog as a person answers it; and a file that cannot
// be written, which changes nothing.
#include "FileSizeLimit.h"
#include "Recording.h"
#include "SaveCommands.h"
#include "VideoReader.h"
#include "WindowFixture.h"

#include <QAbstractButton>
#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QMenu>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>

#include <sys/stat.h>

#include <array>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace {

struct TPlanes {
    std::vector<std::int32_t> red, green, blue;
    bool operator==(const TPlanes&) const = default;
};

TPlanes CurrentPlanes() {
    return {{std::begin(World.CurrentRed), std::end(World.CurrentRed)},
            {std::begin(World.CurrentGreen), std::end(World.CurrentGreen)},
            {std::begin(World.CurrentBlue), std::end(World.CurrentBlue)}};
}

void PrintTo(const TPlanes& planes, std::ostream* out) {
    *out << "planes, red[0..2] " << planes.red[0] << ',' << planes.red[1] << ',' << planes.red[2];
}

class RecordTest : public WindowTest {
protected:
    void TearDown() override {
        AbandonRecording(); // a test that fails part-way leaves no recording to the next
        WindowTest::TearDown();
    }

    // Presses `key` where the focus is, as a person does, once the window is active again (after a dialog).
    static void Press(QKeyCombination key) {
        if (!Form1->isActiveWindow()) // after a dialog, this platform activates no window of its own
            Form1->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(Form1));
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : Form1;
        QTest::keyClick(target, key.key(), key.keyboardModifiers());
    }

    // Opens a varied picture through the window, so the window knows it as the picture opened last.
    void OpenVaried() {
        AnswerOpenDialog(WritePicture("varied.bmp", Varied));
        Click(Form().ButtonOpenBMP);
    }

    QString Status() const { return Form1->LabelStatus->text(); }

    // Lets the window's events run until a stopped recording has finished, as a person waits for it.
    bool WaitForFinishing() const {
        return QTest::qWaitFor([this] { return !Status().contains(FinishingText); }, 60000);
    }

    static inline const QString FinishingText = QStringLiteral("Finishing video...");
};

TEST_F(RecordTest, TheEntriesAndTheirShortcutsAndStopRecordingWhileRecording) {
    struct Entry {
        QAction* TForm1::*action;
        const char* text;
        const char* shortcut;
    };
    for (const Entry& e : {Entry{&TForm1::ActionSaveWorld, "Save World As PNG...", "Ctrl+S"},
                           Entry{&TForm1::ActionSaveView, "Save View As PNG...", "Ctrl+Shift+S"},
                           Entry{&TForm1::ActionCopyView, "Copy View", "Ctrl+C"},
                           Entry{&TForm1::ActionRecordVideo, "Record Video...", "Ctrl+R"}}) {
        SCOPED_TRACE(e.text);
        QAction* action = Form().*e.action;
        EXPECT_EQ(action->text(), e.text);
        EXPECT_EQ(action->shortcut().toString(QKeySequence::PortableText), e.shortcut);
        EXPECT_TRUE(Form().ContextMenu->actions().contains(action));
    }
    AnswerSaveDialog(Path("entry.mp4"));
    Press(Qt::CTRL | Qt::Key_R);
    EXPECT_EQ(Form().ActionRecordVideo->text(), "Stop Recording");
    EXPECT_EQ(Form().ActionRecordVideo->shortcut().toString(QKeySequence::PortableText), "Ctrl+R");
    EXPECT_TRUE(Status().contains("Recording: 1 frame")) << Status().toStdString();
    Press(Qt::CTRL | Qt::Key_R);
    EXPECT_FALSE(IsRecording());
    EXPECT_EQ(Form().ActionRecordVideo->text(), "Record Video...");
    EXPECT_FALSE(Status().contains("Recording"));
    ASSERT_TRUE(WaitForFinishing());
    EXPECT_TRUE(QFile::exists(Path("entry.mp4")));
}

// The window goes on while the encoder's thread completes the file; a new recording waits for it.
TEST_F(RecordTest, StopRecordingReturnsAtOnceAndTheFileIsCompletedMeanwhile) {
    OpenVaried();
    AnswerSaveDialog(Path("first.mp4"));
    Press(Qt::CTRL | Qt::Key_R);
    for (int i = 0; i < 20; ++i)
        Click(Form().ButtonStep);
    Press(Qt::CTRL | Qt::Key_R);
    EXPECT_TRUE(Status().contains(FinishingText)) << Status().toStdString();
    EXPECT_FALSE(IsRecording());
    EXPECT_EQ(Form().ActionRecordVideo->text(), "Record Video...");
    Click(Form().ButtonStep); // the window answers, and records nothing more
    ASSERT_TRUE(WaitForFinishing());
    EXPECT_EQ(ReadVideo(Path("first.mp4")).frames, 21);
    EXPECT_EQ(QDir(Path("")).entryList(QStringList{"*first*"}, QDir::AllEntries | QDir::Hidden),
              QStringList{"first.mp4"});

    // Stopped and started again at once: the second recording starts once the first is complete.
    AnswerSaveDialog(Path("second.mp4"));
    Press(Qt::CTRL | Qt::Key_R);
    for (int i = 0; i < 5; ++i)
        Click(Form().ButtonStep);
    Press(Qt::CTRL | Qt::Key_R);
    AnswerSaveDialog(Path("third.mp4"));
    Press(Qt::CTRL | Qt::Key_R);
    EXPECT_TRUE(IsRecording());
    EXPECT_TRUE(Status().contains("Recording: 1 frame")) << Status().toStdString();
    EXPECT_EQ(ReadVideo(Path("second.mp4")).frames, 6);
    Press(Qt::CTRL | Qt::Key_R);
    ASSERT_TRUE(WaitForFinishing());
    EXPECT_EQ(ReadVideo(Path("third.mp4")).frames, 1);
}

// The file fails as it is completed, on the encoder's thread: the box names it, after the window went on.
TEST_F(RecordTest, AFileThatCannotBeCompletedShowsTheBoxAndLeavesNothing) {
    OpenVaried();
    const QString fileName = Path("full.mp4");
    AnswerSaveDialog(fileName);
    Press(Qt::CTRL | Qt::Key_R);
    for (int i = 0; i < 5; ++i)
        Click(Form().ButtonStep);
    ShownError error;
    ReadErrorBox(&error);
    {
        const TFileSizeLimit limit(1);
        Press(Qt::CTRL | Qt::Key_R);
        ASSERT_TRUE(WaitForFinishing());
    }
    EXPECT_EQ(error.text, QStringLiteral("Cannot write \"%1\": File too large.").arg(fileName));
    EXPECT_EQ(error.icon, QMessageBox::Critical);
    EXPECT_EQ(QDir(Path("")).entryList(QStringList{"*full*"}, QDir::AllEntries | QDir::Hidden),
              QStringList());
    EXPECT_FALSE(IsRecording());
    EXPECT_EQ(Form().ActionRecordVideo->text(), "Record Video...");
}

// The saved world's name and its Chromata.Generation carry the counter's 64 bits: past 2^31, where a
// 32-bit count turned negative, and at the largest count.
TEST_F(RecordTest, SavedWorldNamesItsGenerationPastTwoToTheThirtyFirst) {
    OpenVaried();
    const std::pair<std::int64_t, QString> steps[] = {
        {std::numeric_limits<std::int32_t>::max(), "2147483648"},
        {std::numeric_limits<std::int64_t>::max() - 1, "9223372036854775807"}};
    for (const auto& [before, generation] : steps) {
        SCOPED_TRACE(generation.toStdString());
        Run().IterationCount = before;
        Click(Form().ButtonStep);
        QString suggested;
        AnswerSaveDialog(Path(generation + ".png"), &suggested);
        Press(Qt::CTRL | Qt::Key_S);
        EXPECT_EQ(suggested, "chromata-gen" + generation + ".png");
        EXPECT_EQ(QImageReader(Path(generation + ".png")).text("Chromata.Generation"), generation);
    }
}

TEST_F(RecordTest, SavedWorldOpensAsTheSameWorldAndNamesHowItCameAbout) {
    OpenVaried();
    Form().ComboBoxRule->setCurrentIndex(2);
    Form().TrackBarRed->setValue(40);
    for (int i = 0; i < 5; ++i)
        Click(Form().ButtonStep);
    const TPlanes saved = CurrentPlanes();

    QString suggested, folder;
    AnswerSaveDialog(Path("world.png"), &suggested, &folder);
    Press(Qt::CTRL | Qt::Key_S);
    EXPECT_EQ(suggested, "chromata-gen5.png");
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    EXPECT_EQ(folder, QDir(QFileInfo(pictures).isDir() ? pictures : QDir::homePath()).absolutePath());

    QImageReader reader(Path("world.png"));
    EXPECT_EQ(reader.size(), QSize(GridSize, GridSize));
    EXPECT_TRUE(reader.text("Software").startsWith("Chromata "));
    EXPECT_EQ(reader.text("Chromata.Rule"), "2");
    EXPECT_EQ(reader.text("Chromata.Divisors"), QStringLiteral("%1,185,190").arg(World.DivisorRed));
    EXPECT_EQ(reader.text("Chromata.Generation"), "5");
    EXPECT_EQ(reader.text("Chromata.Source"), "varied.bmp");

    // One pixel a cell, exactly the current planes.
    const QImage image = QImage(Path("world.png")).convertToFormat(QImage::Format_RGB32);
    TPlanes pixels = saved;
    for (int y = 0; y < GridSize && image.size() == QSize(GridSize, GridSize); ++y)
        for (int x = 0; x < GridSize; ++x) {
            const int i = PlaneIndex(x, y);
            const QRgb p = image.pixel(x, y);
            pixels.red[i] = qRed(p), pixels.green[i] = qGreen(p), pixels.blue[i] = qBlue(p);
        }
    EXPECT_EQ(pixels, saved);

    // The next save starts where this one went.
    AnswerSaveDialog("", nullptr, &folder);
    Press(Qt::CTRL | Qt::Key_S);
    EXPECT_EQ(folder, QDir(Path("")).absolutePath());

    // Opened through the window ("Fit Whole Picture" off): the same world, from generation 0.
    AnswerOpenDialog(Path("world.png"));
    Click(Form().ButtonOpenBMP);
    EXPECT_EQ(CurrentPlanes(), saved);
    EXPECT_EQ(Run().IterationCount, 0);
}

TEST_F(RecordTest, SavedAndCopiedViewIsTheDisplayAsShownAndTheFolderIsRemembered) {
    OpenVaried();
    for (int i = 0; i < 3; ++i)
        Click(Form().ButtonStep);
    const QImage shown = Shown();
    ASSERT_TRUE(ShowsWorld(shown));

    AnswerSaveDialog(Path("view")); // the ending is added
    Press(Qt::CTRL | Qt::SHIFT | Qt::Key_S);
    EXPECT_EQ(QImage(Path("view.png")).convertToFormat(QImage::Format_RGB32), shown);

    Form().ButtonRun->setFocus();
    Press(Qt::CTRL | Qt::Key_C);
    EXPECT_EQ(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32), shown);

    // A restart opens the save dialog where the view went.
    ShowNewWindow();
    QString folder;
    AnswerSaveDialog("", nullptr, &folder);
    Press(Qt::CTRL | Qt::SHIFT | Qt::Key_S);
    EXPECT_EQ(folder, QDir(Path("")).absolutePath());
}

TEST_F(RecordTest, CtrlCInAnEditBoxWithSelectedTextCopiesThatText) {
    OpenVaried();
    QLineEdit* edit = Form().EditRed;
    edit->setFocus();
    edit->selectAll();
    QGuiApplication::clipboard()->clear();
    Press(Qt::CTRL | Qt::Key_C);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), edit->text());
    EXPECT_TRUE(QGuiApplication::clipboard()->image().isNull());

    edit->deselect(); // nothing to copy there: the view is copied
    Press(Qt::CTRL | Qt::Key_C);
    EXPECT_EQ(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32), Shown());
}

TEST_F(RecordTest, EveryPictureShownIsOneFrameFromTheDisplayAtTheStart) {
    OpenVaried();
    Click(Form().ButtonStep);
    const QImage first = Shown();

    QString suggested;
    AnswerSaveDialog(Path("run"), &suggested);
    Press(Qt::CTRL | Qt::Key_R);
    EXPECT_TRUE(QRegularExpression(R"(^chromata-\d{4}-\d\d-\d\d-\d{6}\.mp4$)").match(suggested).hasMatch())
        << suggested.toStdString();
    ASSERT_TRUE(IsRecording());

    std::map<int, QImage> shown{{0, first}}; // by frame
    for (int i = 0; i < 3; ++i) {            // 3 generations
        Click(Form().ButtonStep);
        shown[1 + i] = Shown();
    }
    Click(Form().ButtonShowThisWorld); // 1 picture
    shown[4] = Shown();
    Click(Form().ButtonReset); // 1 picture
    shown[5] = Shown();
    AfterGeneration(4, [this] { Click(Form().ButtonStop); });
    Click(Form().ButtonRun); // 4 generations
    EXPECT_TRUE(Status().contains("Recording: 10 frames")) << Status().toStdString();

    Press(Qt::CTRL | Qt::Key_R);
    ASSERT_TRUE(WaitForFinishing());
    EXPECT_EQ(QDir(Path("")).entryList(QStringList{"*.mp4*"}, QDir::AllEntries | QDir::Hidden),
              QStringList{"run.mp4"});
    const TVideoFile video = ReadVideo(Path("run.mp4"), true);
    ASSERT_TRUE(video.opened);
    ASSERT_EQ(video.frames, 1 + 3 + 1 + 1 + 4);
    EXPECT_EQ(video.width, 800);
    EXPECT_EQ(video.height, 800);
    for (const auto& [frame, picture] : shown)
        EXPECT_GT(Psnr(picture, video.all[frame]), 35.0) << "frame " << frame;
}

TEST_F(RecordTest, ClosingTheWindowFinishesAPlayableFile) {
    OpenVaried();
    AnswerSaveDialog(Path("closed.mp4"));
    Press(Qt::CTRL | Qt::Key_R);
    Click(Form().ButtonStep);
    Click(Form().ButtonStep);
    Form().close();
    EXPECT_FALSE(IsRecording());
    const TVideoFile video = ReadVideo(Path("closed.mp4"));
    EXPECT_TRUE(video.opened);
    EXPECT_EQ(video.frames, 3);
    EXPECT_TRUE(video.indexFirst);
}

struct TUnwritable {
    const char* name;
    QKeyCombination key;
    const char* file;
};

void PrintTo(const TUnwritable& u, std::ostream* out) {
    *out << u.name;
}

class Unwritable : public RecordTest, public testing::WithParamInterface<TUnwritable> {};

// Root writes into any folder, so the folder is a regular file: "Not a directory" for anyone.
TEST_P(Unwritable, ShowsTheBoxLeavesNoFileAndChangesNothing) {
    OpenVaried();
    Click(Form().ButtonStep);
    const QString notAFolder = WriteFile("plain", "not a folder");
    const QStringList before =
        QDir(Path("")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    const TPlanes planes = CurrentPlanes();
    const QImage shown = Shown();
    const QString target = notAFolder + "/" + GetParam().file;

    ShownError error;
    AnswerSaveDialog(target);
    ReadErrorBox(&error);
    Press(GetParam().key);
    EXPECT_EQ(error.text, QStringLiteral("Cannot write \"%1\": Not a directory.").arg(target));
    EXPECT_EQ(error.icon, QMessageBox::Critical);
    EXPECT_EQ(QDir(Path("")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    EXPECT_EQ(CurrentPlanes(), planes);
    EXPECT_EQ(Run().IterationCount, 1);
    EXPECT_EQ(Form().EditIterations->text(), "1");
    EXPECT_EQ(Shown(), shown);
    EXPECT_FALSE(IsRecording());
    EXPECT_FALSE(Status().contains("Recording"));
    EXPECT_EQ(Form().ActionRecordVideo->text(), "Record Video...");
}

// A named pipe at the chosen name (a device likewise) is never replaced: the box says so, as for any file
// that cannot be written, and the pipe stays.
TEST_P(Unwritable, ANamedPipeAtTheNameShowsTheBoxAndStaysAPipe) {
    OpenVaried();
    const QString target = Path(GetParam().file);
    ASSERT_EQ(mkfifo(QFile::encodeName(target).constData(), 0600), 0);
    const QStringList before =
        QDir(Path("")).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);

    // The dialog asks "... already exists. Do you want to replace it?" while the answer to it is being
    // typed, where the fixture's own poll does not run: a person says yes.
    QTimer confirm;
    QObject::connect(&confirm, &QTimer::timeout, [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box && box->button(QMessageBox::Yes))
            box->button(QMessageBox::Yes)->click();
    });
    confirm.start(5);
    ShownError error;
    AnswerSaveDialog(target);
    ReadErrorBox(&error);
    Press(GetParam().key);
    confirm.stop();
    EXPECT_EQ(error.text, QStringLiteral("Cannot write \"%1\": Not a regular file.").arg(target));
    EXPECT_EQ(error.icon, QMessageBox::Critical);
    EXPECT_FALSE(IsRecording());
    EXPECT_EQ(QDir(Path("")).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              before);
    struct stat status {};
    ASSERT_EQ(lstat(QFile::encodeName(target).constData(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
}

INSTANTIATE_TEST_SUITE_P(Commands, Unwritable,
                         testing::Values(TUnwritable{"SaveWorld", Qt::CTRL | Qt::Key_S, "w.png"},
                                         TUnwritable{"SaveView", Qt::CTRL | Qt::SHIFT | Qt::Key_S, "v.png"},
                                         TUnwritable{"RecordVideo", Qt::CTRL | Qt::Key_R, "r.mp4"}),
                         [](const testing::TestParamInfo<TUnwritable>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
