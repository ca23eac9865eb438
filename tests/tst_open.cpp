// SPDX-License-Identifier: MIT
// Every way into the window beyond the "Open" button: the context menu and its shortcuts, the help window,
// Ctrl+O, a file dropped from a file manager, a picture named on the command line, and "Fit Whole
// Picture"; what the window remembers across starts.
#include "CommandLine.h"
#include "HelpWindow.h"
#include "OpenPicture.h"
#include "RuleLanguage.h"
#include "SamplesFolder.h"
#include "StartSettings.h"
#include "WindowActions.h"
#include "WindowFixture.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QUrl>

#include <sys/stat.h>

namespace {

// True when the current planes hold `picture` pixel for pixel (it must be 200 x 200).
bool WorldHolds(const QImage& picture) {
    if (picture.size() != QSize(GridSize, GridSize))
        return false;
    for (int x = 0; x < GridSize; ++x)
        for (int y = 0; y < GridSize; ++y) {
            const int i = PlaneIndex(x, y);
            const QRgb p = picture.pixel(x, y);
            if (World.CurrentRed[i] != qRed(p) || World.CurrentGreen[i] != qGreen(p) ||
                World.CurrentBlue[i] != qBlue(p))
                return false;
        }
    return true;
}

// What the loader makes of `path` with `fit`, apart from the window.
QImage Opened(const QString& path, TPictureFit fit) {
    TBitmap bitmap;
    OpenPicture(bitmap, path.toStdString(), fit);
    return bitmap.Image();
}

// Drag data as a file manager gives it: the files as URLs (and their paths as text, as most do).
std::unique_ptr<QMimeData> Files(const QList<QUrl>& urls) {
    auto data = std::make_unique<QMimeData>();
    data->setUrls(urls);
    return data;
}

} // namespace

class OpenTest : public WindowTest {
protected:
    // Drags `data` onto the display area and drops it there; true when the window took the drag.
    bool Drop(const QMimeData& data, Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction) {
        const QPoint at(400, 400);
        QDragEnterEvent enter(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Form().PaintBox1, &enter);
        QDropEvent drop(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Form().PaintBox1, &drop);
        EXPECT_EQ(enter.isAccepted(), drop.isAccepted());
        if (drop.isAccepted()) {
            EXPECT_EQ(drop.dropAction(), Qt::CopyAction); // never a move: the file stays where it was
        }
        QApplication::processEvents();
        return enter.isAccepted();
    }

    QString Picture400x300() { return WritePicture("wide.bmp", Varied, 400, 300); }
};

TEST_F(OpenTest, TheContextMenuHoldsEveryCommandWithItsShortcutShown) {
    struct Command {
        const char* name;
        const char* text;
        const char* shortcut;
        bool checkable;
    };
    const Command commands[] = {
        {"ActionOpenPicture", "Open Picture...", "Ctrl+O", false},
        {"ActionFitWholePicture", "Fit Whole Picture", "Ctrl+F", true},
        {"ActionRunFast", "Run Fast", "Shift+F5", false},
        {"ActionStepBack", "Step Back", "Ctrl+Z", false},
        {"ActionSaveWorld", "Save World As PNG...", "Ctrl+S", false},
        {"ActionSaveView", "Save View As PNG...", "Ctrl+Shift+S", false},
        {"ActionCopyView", "Copy View", "Ctrl+C", false},
        {"ActionRecordVideo", "Record Video...", "Ctrl+R", false},
        {"ActionStatistics", "Statistics...", "Ctrl+I", false},
        {"ActionPaint", "Paint", "P", true},
        {"ActionBrushColour", "Brush Colour...", "Shift+P", false},
        {"ActionSmallerBrush", "Smaller Brush", "[", false},
        {"ActionLargerBrush", "Larger Brush", "]", false},
        {"ActionNewRandomWorld", "New Random World", "Ctrl+N", false},
        {"ActionNewRandomWorldWithSeed", "New Random World With Seed...", "Ctrl+Shift+N", false},
        {"ActionOpenSample", "Open Sample", "", false},
        {"ActionSlower", "Slower", "-", false},
        {"ActionFaster", "Faster", "+", false},
        {"ActionRuleEditor", "Rule Editor...", "Ctrl+E", false},
        {"ActionZoomIn", "Zoom In", "Ctrl++", false},
        {"ActionZoomOut", "Zoom Out", "Ctrl+-", false},
        {"ActionFitWorld", "Fit World", "Ctrl+0", false},
        {"ActionOnePixelACell", "One Pixel a Cell", "Ctrl+1", false},
        {"ActionFullScreen", "Full Screen", "F11", false},
        {"ActionWorldSize", "World Size...", "", false},
        {"ActionHelp", "Help", "F1", false},
    };
    QList<QAction*> entries = Form().ContextMenu->actions();
    ASSERT_GE(entries.size(), 2);
    EXPECT_EQ(entries.last(), Form().ActionHelp); // last, in a group of its own
    EXPECT_TRUE(entries[entries.size() - 2]->isSeparator());
    entries.removeIf([](QAction* a) { return a->isSeparator(); });
    ASSERT_EQ(entries.size(), std::size(commands));
    for (std::size_t i = 0; i < std::size(commands); ++i) {
        const Command& c = commands[i];
        SCOPED_TRACE(c.name);
        QAction* action = entries[i];
        EXPECT_EQ(action->objectName(), c.name);
        EXPECT_EQ(action->text(), c.text);
        EXPECT_EQ(action->shortcut().toString(QKeySequence::PortableText), c.shortcut);
        EXPECT_EQ(action->shortcutContext(), Qt::WindowShortcut);
        EXPECT_TRUE(action->isShortcutVisibleInContextMenu());
        EXPECT_EQ(action->isCheckable(), c.checkable);
        EXPECT_FALSE(action->isChecked());
        EXPECT_EQ(action->parent(), &Form());
        EXPECT_TRUE(Form().actions().contains(action)); // so its shortcut works anywhere in the window
    }
}

TEST_F(OpenTest, RightClickOnTheDisplayAndTheMenuKeyAnywhereOpenTheMenu) {
    QMenu* menu = Form().ContextMenu;
    const QPoint at(123, 45);
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, Form().PaintBox1->mapToGlobal(at));
    QApplication::sendEvent(Form().PaintBox1, &click);
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }));
    EXPECT_EQ(menu->pos(), Form().PaintBox1->mapToGlobal(at));
    menu->close();
    const std::pair<QWidget*, QKeyCombination> keys[] = {
        {Form().ButtonRun, Qt::Key_Menu},
        {Form().EditRed, Qt::Key_Menu},
        {Form().ComboBoxRule, Qt::SHIFT | Qt::Key_F10},
    };
    for (auto [focused, key] : keys) {
        SCOPED_TRACE(focused->objectName().toStdString());
        focused->setFocus();
        QTest::keyClick(focused, key.key(), key.keyboardModifiers());
        EXPECT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }));
        menu->close();
    }
}

// F1 and the menu's "Help" show one help window, not modal, listing every command with its shortcut as
// this desktop writes keys: the buttons, then every command of the list the menu is built from.
TEST_F(OpenTest, F1ShowsOneHelpWindowListingEveryCommandWithItsShortcut) {
    auto helpWindows = [] {
        QList<THelpWindow*> found;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* help = qobject_cast<THelpWindow*>(w); help && help->isVisible())
                found << help;
        return found;
    };
    ASSERT_TRUE(helpWindows().isEmpty());
    Form().ButtonStep->setFocus();
    QTest::keyClick(Form().ButtonStep, Qt::Key_F1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return helpWindows().size() == 1; }));
    THelpWindow* help = helpWindows().first();
    EXPECT_TRUE(help->isWindow());
    EXPECT_FALSE(help->isModal());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    auto native = [](const char* portable) {
        return QKeySequence(portable, QKeySequence::PortableText).toString(QKeySequence::NativeText);
    };
    QList<QStringList> expected = {
        {"\"Open\" button", native("Ctrl+O")}, {"\"Reset\" button", ""},
        {"\"Step\" button", native("F6")},     {"\"Run\" button", native("F5")},
        {"\"Stop\" button", native("Esc")},    {"\"Show This World\" button", ""},
    };
    for (const TWindowCommand& command : WindowCommands())
        expected.append({command.text, native(command.shortcut)});
    ASSERT_EQ(help->CommandList->topLevelItemCount(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        const QTreeWidgetItem* row = help->CommandList->topLevelItem(i);
        EXPECT_EQ(QStringList({row->text(0), row->text(1)}), expected[i]) << "row " << i;
    }
    EXPECT_EQ(expected.last(), QStringList({"Help", "F1"}));
    // The test program has no manuals installed beside it: the notes name the programs' --help instead.
    for (const char* note :
         {"right click on the world", "Menu key", "Shift+F10", "chromata --help", "chromata-run --help"})
        EXPECT_TRUE(help->Notes->text().contains(note)) << note;
    EXPECT_FALSE(help->Notes->text().contains("man chromata"));

    // Again from the main window, by F1 and by the menu: the same window comes back, also once closed.
    for (bool closeFirst : {false, true}) {
        if (closeFirst)
            help->close();
        Form().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Form()));
        QTest::keyClick(Form().ButtonStep, Qt::Key_F1);
        EXPECT_TRUE(QTest::qWaitFor([&] { return help->isVisible(); }));
        Form().ActionHelp->trigger();
        QApplication::processEvents();
        EXPECT_EQ(helpWindows(), QList<THelpWindow*>{help});
    }
}

namespace {

QString SourceText(const char* path) {
    QFile file(QStringLiteral(CHROMATA_SOURCE_DIR "/") + path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path;
    return QString::fromUtf8(file.readAll());
}

// The lines of `text` from the one starting with `heading` to the next starting with `next`.
QStringList Section(const QString& text, const QString& heading, const QString& next) {
    QStringList lines = text.split('\n');
    const qsizetype from = lines.indexOf(heading);
    EXPECT_GE(from, 0) << heading.toStdString();
    lines = lines.mid(from + 1);
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines[i].startsWith(next))
            return lines.mid(0, i);
    return lines;
}

struct TDocumentedCommand {
    QStringList keys; // portable text, as the program's list writes them
    QString text;     // the whole entry
};

// The README's Shortcuts table: a row's keys are its first cell's, comma-separated.
QList<TDocumentedCommand> ReadmeShortcuts() {
    QList<TDocumentedCommand> rows;
    for (const QString& line : Section(SourceText("README.md"), "## Shortcuts", "## ")) {
        if (!line.startsWith("| ") || line.startsWith("| key") || line.startsWith("|---"))
            continue;
        const QStringList cells = line.split(" | ");
        rows.append({cells[0].mid(2).split(", "), line});
    }
    return rows;
}

// The man page's commands: a ".TP" entry whose ".BR" line starts with the key.
QList<TDocumentedCommand> ManualShortcuts() {
    QList<TDocumentedCommand> entries;
    const QStringList lines = Section(SourceText("packaging/chromata.h2m"), "[COMMANDS AND SHORTCUTS]", "[");
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i] != ".TP")
            continue;
        QString entry = lines[i + 1];
        for (qsizetype j = i + 2; j < lines.size() && lines[j] != ".TP"; ++j)
            entry += ' ' + lines[j];
        if (entry.startsWith(".BR "))
            entries.append({{entry.section(' ', 1, 1)}, entry});
        else if (entry.startsWith(".B ")) // a command without a shortcut
            entries.append({{QString()}, entry});
    }
    return entries;
}

} // namespace

// The README's table and the man page list the program's commands: every command of the list the menu is
// built from, with its shortcut, in the menu's order, and besides them only the buttons.
TEST_F(OpenTest, TheReadmeAndTheManualListTheProgramsCommands) {
    const auto portable = [](const QAction* action) {
        return action->shortcut().toString(QKeySequence::PortableText);
    };
    const QStringList buttonKeys = {portable(Form().ActionStep), portable(Form().ActionRun),
                                    portable(Form().ActionStop)};
    const struct {
        const char* name;
        QList<TDocumentedCommand> entries;
    } documents[] = {{"README.md", ReadmeShortcuts()}, {"chromata.h2m", ManualShortcuts()}};
    for (const auto& document : documents) {
        SCOPED_TRACE(document.name);
        ASSERT_GT(document.entries.size(), 0);
        QList<bool> matched(document.entries.size(), false);
        qsizetype next = 0;
        for (const TWindowCommand& command : WindowCommands()) {
            const QString text = QString::fromUtf8(command.text);
            qsizetype at = next;
            while (at < document.entries.size() && !(document.entries[at].keys.contains(command.shortcut) &&
                                                     document.entries[at].text.contains(text)))
                ++at;
            EXPECT_LT(at, document.entries.size()) << "no entry for " << command.shortcut << " \""
                                                   << command.text << "\" after the one before it";
            if (at < document.entries.size()) {
                matched[at] = true;
                next = at + 1;
            }
        }
        for (qsizetype i = 0; i < document.entries.size(); ++i) {
            const TDocumentedCommand& entry = document.entries[i];
            const bool button = entry.text.contains("button") || entry.text.contains("right click") ||
                                (entry.keys.size() == 1 && buttonKeys.contains(entry.keys[0]));
            EXPECT_TRUE(matched[i] || button)
                << "a command the program does not have: " << entry.text.toStdString();
        }
    }
}

// chromata-run's man page shows the README's examples, with the sample where the package installs it.
TEST(ManualTest, TheRunnersExamplesAreTheReadmes) {
    QStringList readme;
    for (const QString& line : SourceText("README.md").split('\n'))
        if (line.startsWith("build/chromata-run "))
            readme << line.mid(6);
    QStringList manual;
    QString command;
    for (QString line : Section(SourceText("packaging/chromata-run.h2m"), "[EXAMPLES]", "[")) {
        line.replace("\\-", "-");
        if (!command.isEmpty() || line.startsWith("chromata-run ")) {
            const bool continued = line.endsWith(" \\e");
            command += line.trimmed().chopped(continued ? 3 : 0) + (continued ? " " : "");
            if (!continued) {
                manual << command.replace("/usr/share/chromata/samples/", "samples/");
                command.clear();
            }
        }
    }
    EXPECT_EQ(readme.size(), 5); // a run, an atlas, a run of another size, a survey, a merge
    EXPECT_EQ(manual, readme);
}

TEST_F(OpenTest, CtrlOShowsTheOpenDialogWithEveryPictureTypeAndOpens) {
    const QString path = WritePicture("varied.bmp", Varied);
    QStringList filters;
    AnswerOpenDialog(path, nullptr, [&] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget()))
            filters = dialog->nameFilters();
    });
    Form().EditRed->setFocus(); // window-wide: also from a text field
    QTest::keyClick(Form().EditRed, Qt::Key_O, Qt::ControlModifier);
    EXPECT_TRUE(WorldHolds(Opened(path, TPictureFit::TopLeft)));
    EXPECT_EQ(Form().EditIterations->text(), "0");
    ASSERT_EQ(filters.size(), 2);
    EXPECT_TRUE(filters[0].startsWith("Pictures (*.bmp *.")) << filters[0].toStdString();
    for (const char* type : {"*.png", "*.jpg", "*.jpeg", "*.gif", "*.ppm"})
        EXPECT_TRUE(filters[0].contains(QString(" ") + type)) << type;
    EXPECT_EQ(filters[1], "All files (*)");
}

TEST_F(OpenTest, ADroppedPictureOpensAsOpenDoes) {
    const QString first = WritePicture("varied.bmp", Varied);
    const QString second = WritePicture("flat.bmp", [](int, int) { return qRgb(1, 2, 3); });
    Load(second);
    Click(Form().ButtonStep);
    World.NextRed.fill(5);
    // Several files: the first opens.
    EXPECT_TRUE(Drop(*Files({QUrl::fromLocalFile(first), QUrl::fromLocalFile(second)})));
    EXPECT_TRUE(WorldHolds(Opened(first, TPictureFit::TopLeft)));
    EXPECT_EQ(World.NextRed[0], 0);
    EXPECT_EQ(Form().EditIterations->text(), "0");
    EXPECT_TRUE(ShowsWorld(Shown()));
    // The open dialog starts where the dropped picture was.
    QString startFolder;
    AnswerOpenDialog(QString(), &startFolder);
    Click(Form().ButtonOpenBMP);
    EXPECT_EQ(QFileInfo(startFolder).canonicalFilePath(), QFileInfo(first).canonicalPath());
}

TEST_F(OpenTest, TextFoldersAndWhatIsNotALocalFileAreRefused) {
    const QString picture = WritePicture("varied.bmp", Varied);
    const QString fifo = Path("pipe.bmp");
    ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    auto text = std::make_unique<QMimeData>();
    text->setText(picture); // a path as plain text is not a file
    struct Case {
        const char* name;
        std::unique_ptr<QMimeData> data;
        Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
    };
    Case cases[] = {
        {"text", std::move(text)},
        {"folder", Files({QUrl::fromLocalFile(Path(""))})},
        {"folder first", Files({QUrl::fromLocalFile(Path("")), QUrl::fromLocalFile(picture)})},
        {"remote", Files({QUrl("https://example.org/varied.bmp")})},
        {"missing", Files({QUrl::fromLocalFile(Path("missing.bmp"))})},
        {"named pipe", Files({QUrl::fromLocalFile(fifo)})},
        {"move only", Files({QUrl::fromLocalFile(picture)}), Qt::MoveAction},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(Drop(*c.data, c.offered));
        EXPECT_EQ(SourceBitmap.Height(), 0); // nothing opened, no reset (it would have shown the error box)
    }
}

TEST_F(OpenTest, ADroppedBadFileShowsWhyAndChangesNothing) {
    Load(WritePicture("varied.bmp", Varied));
    Click(Form().ButtonStep);
    const QImage shownBefore = Shown();
    ShownError error;
    ReadErrorBox(&error);
    EXPECT_TRUE(Drop(*Files({QUrl::fromLocalFile(WriteFile("notes.bmp", "just some text, not a picture"))})));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !error.text.isEmpty(); }));
    EXPECT_EQ(error.text, "Bitmap image is not valid.");
    EXPECT_EQ(Form().EditIterations->text(), "1");
    EXPECT_EQ(Shown(), shownBefore);
}

TEST_F(OpenTest, ADropDuringARunOpensThePictureAndTheRunGoesOn) {
    Load(WritePicture("varied.bmp", Varied));
    const QString flat = WritePicture("flat.bmp", [](int, int) { return qRgb(10, 20, 30); });
    QStringList texts;
    QObject::connect(Form().EditIterations, &QLineEdit::textChanged, [&](const QString& t) { texts << t; });
    AfterGeneration(3, [&] {
        Drop(*Files({QUrl::fromLocalFile(flat)}));
        AfterGeneration(2, [&] { Click(Form().ButtonStop); });
    });
    Click(Form().ButtonRun);
    const qsizetype reset = texts.indexOf("0");
    ASSERT_GE(reset, 3) << texts.join(' ').toStdString();
    EXPECT_EQ(texts.mid(reset), QStringList({"0", "1", "2"}));
}

TEST_F(OpenTest, APictureOnTheCommandLineOpensAtStart) {
    const QString path = WritePicture("varied.bmp", Varied);
    const TCommandLine commandLine = ReadCommandLine({"chromata", path}, true);
    EXPECT_FALSE(commandLine.exitCode.has_value());
    ASSERT_EQ(commandLine.picture, path);
    Form().OpenPictureSoon(commandLine.picture);
    EXPECT_TRUE(QTest::qWaitFor([] { return SourceBitmap.Height() > 0; }));
    EXPECT_TRUE(WorldHolds(Opened(path, TPictureFit::TopLeft)));
    EXPECT_TRUE(ShowsWorld(Shown()));
    // Without one nothing is opened and nothing reset.
    EXPECT_EQ(ReadCommandLine({"chromata"}, true).picture, QString());
}

// A survey's row opens with one command: the controls, the edit boxes and the world agree, as after the
// user's own choice, and the fit is the command's without touching the remembered one.
TEST_F(OpenTest, RuleDivisorsAndFitOnTheCommandLineSetTheControlsBeforeThePictureOpens) {
    struct Case {
        const char* name;
        QStringList options;
        bool fitRemembered;
        int rule;
        std::array<int, 3> divisors;
        bool fit;
    };
    const Case cases[] = {
        {"everything", {"--rule", "3", "--divisors", "7,150,200", "--fit"}, false, 3, {7, 150, 200}, true},
        {"divisors alone, top-left over a remembered fit",
         {"--divisors", "1,2,200"},
         true,
         0,
         {1, 2, 200},
         false},
        {"rule alone, divisors left at their start", {"--rule", "2"}, false, 2, {180, 185, 190}, false},
    };
    const QString path = Picture400x300();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QSettings().setValue("FitWholePicture", c.fitRemembered);
        World = TWorld{};
        ShowNewWindow();
        SourceBitmap.AssignPicture(QImage());
        const TCommandLine line =
            ReadCommandLine(QStringList{"chromata"} + c.options + QStringList{path}, true);
        ASSERT_FALSE(line.exitCode.has_value());
        StartWith(Form(), line);
        ASSERT_TRUE(QTest::qWaitFor([] { return SourceBitmap.Height() > 0; }));
        EXPECT_EQ(Form().ComboBoxRule->currentIndex(), c.rule);
        EXPECT_EQ(World.Rule, RuleChoice::BuiltIn(c.rule));
        if (c.options.contains("--rule")) { // the probe's title follows a chosen rule only
            EXPECT_EQ(Form().GroupBoxProbe->title(),
                      c.rule == 3 ? " Probe L/R Neighbors " : " Probe All Neighbors ");
        }
        const QSlider* bars[] = {Form().TrackBarRed, Form().TrackBarGreen, Form().TrackBarBlue};
        const QLineEdit* edits[] = {Form().EditRed, Form().EditGreen, Form().EditBlue};
        const std::int32_t world[] = {World.DivisorRed, World.DivisorGreen, World.DivisorBlue};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(bars[i]->value(), c.divisors[size_t(i)]);
            EXPECT_EQ(edits[i]->text(), QString::number(c.divisors[size_t(i)]));
            EXPECT_EQ(world[i], c.divisors[size_t(i)]);
        }
        EXPECT_EQ(Form().ActionFitWholePicture->isChecked(), c.fit);
        EXPECT_TRUE(WorldHolds(Opened(path, c.fit ? TPictureFit::WholePicture : TPictureFit::TopLeft)));
        EXPECT_EQ(QSettings().value("FitWholePicture").toBool(), c.fitRemembered);
    }
}

// A survey map's command for a rule file's slice: the rule is applied as the Rule Editor applies it, and
// the picture opens under it.
TEST_F(OpenTest, ARuleFileOnTheCommandLineIsAppliedBeforeThePictureOpens) {
    const QString rule = QStringLiteral(CHROMATA_SOURCE_DIR "/samples/rules/rule1.crule");
    QFile file(rule);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    World = TWorld{};
    ShowNewWindow();
    SourceBitmap.AssignPicture(QImage());
    const QString path = Picture400x300();
    const TCommandLine line =
        ReadCommandLine({"chromata", "--rule", rule, "--divisors", "40,97,200", path}, true);
    ASSERT_FALSE(line.exitCode.has_value());
    StartWith(Form(), line);
    ASSERT_TRUE(QTest::qWaitFor([] { return SourceBitmap.Height() > 0; }));
    ASSERT_TRUE(World.Rule.IsCustom());
    EXPECT_EQ(QByteArray::fromStdString(World.Rule.Compiled()->Text()), text);
    EXPECT_EQ(Form().ComboBoxRule->currentText(), "Rule 1");
    EXPECT_EQ(World.DivisorGreen, 97);
    EXPECT_TRUE(WorldHolds(Opened(path, TPictureFit::TopLeft)));
}

TEST_F(OpenTest, ABadPictureOnTheCommandLineShowsTheBoxOverTheBlackWorld) {
    ShownError error;
    QWidget* over = nullptr;
    OnNextModal([&](QWidget* modal) {
        over = modal->parentWidget();
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        error.text = box->text();
        box->accept();
    });
    Form().OpenPictureSoon(WriteFile("notes.bmp", "just some text, not a picture"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !error.text.isEmpty(); }));
    EXPECT_EQ(error.text, "Bitmap image is not valid.");
    EXPECT_EQ(over, &Form());
    QImage black(GridSize * CellSize, GridSize * CellSize, QImage::Format_RGB32);
    black.fill(Qt::black);
    EXPECT_EQ(Shown(), black);
    EXPECT_EQ(Form().EditIterations->text(), "0");
}

TEST_F(OpenTest, FitWholePictureOpensTheLastPictureAgainAtOnceAndIsRemembered) {
    // Before any picture: only remembered (a reset now would fail in the error box).
    QTest::keyClick(&Form(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(Form().ActionFitWholePicture->isChecked());
    EXPECT_EQ(SourceBitmap.Height(), 0);
    Form().ActionFitWholePicture->trigger();
    EXPECT_FALSE(Form().ActionFitWholePicture->isChecked());

    const QString path = Picture400x300();
    const QImage topLeft = Opened(path, TPictureFit::TopLeft);
    const QImage fitted = Opened(path, TPictureFit::WholePicture);
    ASSERT_NE(topLeft, fitted);
    EXPECT_TRUE(Drop(*Files({QUrl::fromLocalFile(path)})));
    EXPECT_TRUE(WorldHolds(topLeft));
    Click(Form().ButtonStep);
    QTest::keyClick(&Form(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(WorldHolds(fitted));
    EXPECT_EQ(Form().EditIterations->text(), "0");
    EXPECT_TRUE(ShowsWorld(Shown()));
    // Reset and every later open use it too.
    Click(Form().ButtonStep);
    Click(Form().ButtonReset);
    EXPECT_TRUE(WorldHolds(fitted));
}

TEST_F(OpenTest, FitAndTheOpenDialogsFolderAreRememberedAcrossStarts) {
    const QString path = WritePicture("varied.bmp", Varied);
    Form().ActionFitWholePicture->trigger();
    EXPECT_TRUE(Drop(*Files({QUrl::fromLocalFile(path)})));
    ShowNewWindow();
    EXPECT_TRUE(Form().ActionFitWholePicture->isChecked());
    QString startFolder;
    AnswerOpenDialog(QString(), &startFolder);
    Click(Form().ButtonOpenBMP);
    EXPECT_EQ(QFileInfo(startFolder).canonicalFilePath(), QFileInfo(path).canonicalPath());
    // A folder that is gone: the samples, as on the first start; for the test program, which has none
    // beside it, those in the user's data folder.
    QSettings().setValue("PictureFolder", Path("gone"));
    const QString samples = Path("data/chromata/samples");
    ASSERT_TRUE(QDir().mkpath(samples));
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", Path("data").toLocal8Bit());
    ShowNewWindow();
    AnswerOpenDialog(QString(), &startFolder);
    Click(Form().ButtonOpenBMP);
    qputenv("XDG_DATA_HOME", dataHome);
    EXPECT_EQ(QFileInfo(startFolder).canonicalFilePath(), QFileInfo(samples).canonicalFilePath());
}

// Where a program finds its samples: beside itself as installed under any prefix, or in the build folder,
// before the data folders; a relative data folder is not trusted. Each case is a program's folder and the
// data folders, under a temporary root.
TEST(SamplesFolderTest, BesideTheProgramFirstThenTheDataFolders) {
    QTemporaryDir root;
    const QString r = root.path();
    for (const char* folder :
         {"/usr/bin", "/usr/share/chromata/samples", "/build/samples", "/home/share/chromata/samples",
          "/system/share/chromata/samples", "/empty/share", "/elsewhere"})
        ASSERT_TRUE(QDir().mkpath(r + folder));
    struct Case {
        const char* name;
        QString program;
        QStringList data;
        QString expected;
    };
    const Case cases[] = {
        {"installed under a prefix", "/usr/bin", {"/home/share"}, "/usr/share/chromata/samples"},
        {"in the build folder", "/build", {"/home/share"}, "/build/samples"},
        {"elsewhere: the first data folder that has them",
         "/elsewhere",
         {"/empty/share", "/home/share", "/system/share"},
         "/home/share/chromata/samples"},
        {"none anywhere", "/elsewhere", {"/empty/share"}, ""},
    };
    for (const Case& c : cases) {
        QStringList data;
        for (const QString& folder : c.data)
            data << r + folder;
        EXPECT_EQ(SamplesFolder(r + c.program, data), c.expected.isEmpty() ? QString() : r + c.expected)
            << c.name;
    }
    // A relative data folder would be looked up from the current folder.
    const QString current = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(r + "/home"));
    EXPECT_EQ(SamplesFolder(r + "/elsewhere", {"share"}), QString());
    QDir::setCurrent(current);
}

// The help window names the manuals only when they are installed beside the program.
TEST(ManualsTest, InstalledOnlyWhenThePageIsUnderTheProgramsPrefix) {
    QTemporaryDir root;
    const QString r = root.path();
    for (const char* folder :
         {"/usr/bin", "/usr/share/man/man1", "/local/bin", "/local/share/man/man1", "/build"})
        ASSERT_TRUE(QDir().mkpath(r + folder));
    for (const char* page :
         {"/usr/share/man/man1/chromata.1.gz", "/local/share/man/man1/chromata-run.1.gz"}) {
        QFile file(r + page);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    EXPECT_TRUE(ManualsInstalled(r + "/usr/bin"));
    EXPECT_FALSE(ManualsInstalled(r + "/local/bin")); // only the other program's page
    EXPECT_FALSE(ManualsInstalled(r + "/build"));
}

namespace {

struct Finished {
    int exitCode;
    QString out, err;
};

// Runs the built program; `display`: on the offscreen platform, else with none at all.
Finished Chromata(const QStringList& arguments, bool display) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(name);
    if (display)
        env.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(env);
    process.start(CHROMATA_PROGRAM, arguments);
    EXPECT_TRUE(process.waitForFinished(30000));
    return {process.exitCode(), QString::fromLocal8Bit(process.readAllStandardOutput()),
            QString::fromLocal8Bit(process.readAllStandardError())};
}

} // namespace

// The program itself, run as from a terminal: with no display at all, or on the offscreen one.

TEST(CommandLine, HelpAndVersionPrintWithoutADisplay) {
    const Finished help = Chromata({"--help"}, false);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.startsWith("Usage: chromata [options] [picture]\n")) << help.out.toStdString();
    for (const char* option :
         {"-h, --help", "-v, --version", "--rule <R>", "--divisors <RED,GREEN,BLUE>", "--fit", "picture"})
        EXPECT_TRUE(help.out.contains(option)) << option;
    EXPECT_EQ(help.err, "");
    const Finished version = Chromata({"--version"}, false);
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "chromata " CHROMATA_VERSION "\n");
}

TEST(CommandLine, AWrongOptionOrArgumentPrintsTheUsageAndExitsWithTwo) {
    // A rule file that is not a rule: the rule's own message after the file's name, as the runner says it.
    QTemporaryDir folder;
    const QString bad = folder.filePath("bad.crule");
    const QByteArray badText = "name: typo\nred += sumred\n";
    ASSERT_TRUE(BmpWriter::WriteFile(bad, badText));
    const QString badReason = "chromata: " + bad + ": " + CompileRuleText(badText).message;
    struct Case {
        QStringList arguments;
        bool display;
        QString reason;
    };
    const Case cases[] = {
        {{"--bogus"}, true, "chromata: Unknown option 'bogus'."},
        {{"--bogus"}, false, "chromata: Unknown option 'bogus'."},
        {{"-x", "picture.bmp"}, true, "chromata: Unknown option 'x'."},
        {{"one.bmp", "two.bmp"}, true, "chromata: Only one picture can be opened; 2 were given."},
        {{"--rule", "4", "a.bmp"},
         false,
         "chromata: --rule '4': the rule is 0, 1, 2 or 3, or a rule file FILE.crule."},
        {{"--rule", "-1", "a.bmp"},
         false,
         "chromata: --rule '-1': the rule is 0, 1, 2 or 3, or a rule file FILE.crule."},
        {{"--rule", "one", "a.bmp"},
         true,
         "chromata: --rule 'one': the rule is 0, 1, 2 or 3, or a rule file FILE.crule."},
        {{"--rule", "a.bmp"},
         false,
         "chromata: --rule 'a.bmp': the rule is 0, 1, 2 or 3, or a rule file FILE.crule."},
        {{"--rule", bad, "a.bmp"}, false, badReason},
        {{"--rule", bad, "a.bmp"}, true, badReason},
        {{"--divisors", "0,5,5", "a.bmp"},
         false,
         "chromata: --divisors '0,5,5': give RED,GREEN,BLUE, three whole numbers from 1 to 200."},
        {{"--divisors", "5,5,201", "a.bmp"},
         false,
         "chromata: --divisors '5,5,201': give RED,GREEN,BLUE, three whole numbers from 1 to 200."},
        {{"--divisors", "5,5", "a.bmp"},
         true,
         "chromata: --divisors '5,5': give RED,GREEN,BLUE, three whole numbers from 1 to 200."},
        {{"--divisors", "5,5,5,5", "a.bmp"},
         false,
         "chromata: --divisors '5,5,5,5': give RED,GREEN,BLUE, three whole numbers from 1 to 200."},
        {{"--divisors", "5, 5,5", "a.bmp"},
         false,
         "chromata: --divisors '5, 5,5': give RED,GREEN,BLUE, three whole numbers from 1 to 200."},
        {{"--divisors", "5,,5", "a.bmp"},
         false,
         "chromata: --divisors '5,,5': give RED,GREEN,BLUE, three whole numbers from 1 to 200."},
        {{"--rule", "1", "--divisors", "5,5,5"},
         false,
         "chromata: --rule, --divisors and --fit need a picture to open."},
        {{"--fit"}, true, "chromata: --rule, --divisors and --fit need a picture to open."},
        {{"--rule"}, false, "chromata: Missing value after '--rule'."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString() + (c.display ? " (offscreen)" : " (no display)"));
        const Finished run = Chromata(c.arguments, c.display);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, "");
        // (the toolkit may have written its own notes first)
        EXPECT_TRUE(run.err.contains(QString(c.reason) + "\n\nUsage: chromata [options] [picture]\n"))
            << run.err.toStdString();
    }
    // One that cannot be read is no misuse: exit status 1, the reason alone, as the runner's.
    const Finished missing = Chromata({"--rule", folder.filePath("none.crule"), "a.bmp"}, true);
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.err.contains("chromata: Cannot read \"" + folder.filePath("none.crule") + "\""))
        << missing.err.toStdString();
    EXPECT_FALSE(missing.err.contains("Usage:"));
}
