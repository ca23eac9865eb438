// SPDX-License-Identifier: MIT
#include "Unit1.h"

#include "Application.h"
#include "Commands.h"
#include "FullScreenView.h"
#include "HelpWindow.h"
#include "IntToText.h"
#include "Neighbours.h"
#include "OpenPicture.h"
#include "Pace.h"
#include "Paint.h"
#include "RandomPicture.h"
#include "Recording.h"
#include "RuleEditor.h"
#include "SamplesFolder.h"
#include "SaveCommands.h"
#include "SizedWorld.h"
#include "SourcePicture.h"
#include "StatisticsWindow.h"
#include "StatusLine.h"
#include "WindowActions.h"
#include "WindowView.h"
#include "WorldDrawing.h"
#include "WorldHistory.h"
#include "WorldSizeChoice.h"
#include "WorldSizeDialog.h"

#include <QAction>
#include <QCloseEvent>
#include <QColorDialog>
#include <QCursor>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpressionValidator>
#include <QSettings>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindow>

#include <cmath>
#include <utility>

TForm1* Form1 = nullptr;

namespace {

// The entry the rule list shows, or -1 when its (editable) text is none of them.
int ItemIndex(const QComboBox& list) {
    return list.findText(list.currentText());
}

// The probe's title for a rule that reads `sums`.
QString ProbeTitle(RuleSums sums) {
    return sums == RuleSums::LeftRight ? QStringLiteral(" Probe L/R Neighbors ")
                                       : QStringLiteral(" Probe All Neighbors ");
}

// Where the open dialog starts: the folder of the picture opened last, kept across starts.
const QString PictureFolderKey = QStringLiteral("PictureFolder");

QString StartFolder() {
    const QString remembered = QSettings().value(PictureFolderKey).toString();
    return !remembered.isEmpty() && QFileInfo(remembered).isDir() ? remembered : SamplesFolder();
}

// The file a drag from a file manager carries, when it is one this window opens: the first of its
// files, a regular file on this machine. Empty for text, a folder, a remote or special file.
QString DraggedPicture(const QDropEvent& event) {
    const QMimeData* data = event.mimeData();
    if (!data || !data->hasUrls() || !(event.possibleActions() & Qt::CopyAction))
        return {};
    const QList<QUrl> urls = data->urls();
    if (urls.isEmpty() || !urls.first().isLocalFile())
        return {};
    const QString path = urls.first().toLocalFile();
    return QFileInfo(path).isFile() ? path : QString();
}

// Only a picture file is taken, and always as a copy: a file manager must never take the drop for a move.
void AcceptPictureDrag(QDragMoveEvent& event) {
    if (DraggedPicture(event).isEmpty()) {
        event.ignore();
        return;
    }
    event.setDropAction(Qt::CopyAction);
    event.accept();
}

} // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
    setupUi(this);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    font.setStyleHint(QFont::SansSerif); // where Tahoma is missing
    setFont(font);
    move(256, 77);

    OpenPictureDialog1 = new TOpenPictureDialog(this);
    OpenPictureDialog1->setObjectName(QStringLiteral("OpenPictureDialog1"));
    OpenPictureDialog1->SetInitialDir(StartFolder());
    PaintBox1->SetSurface(DisplayArea);

    CreateWindowActions(*this);
    ActionPaint->setCheckable(true); // off at every start: a click must not paint unasked
    LoadBrush();
    SetPainting(false);
    ActionFaster->setShortcuts({QKeySequence(Qt::Key_Plus), QKeySequence(Qt::Key_Equal)});
    ActionOpenSample->setMenu(new QMenu(this));
    FillSampleMenu();
    ContextMenu = CreateContextMenu(*this);
    PaintBox1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(PaintBox1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { ShowContextMenu(PaintBox1->mapToGlobal(at)); });
    // The keyboard's menu keys open it from anywhere in the window: over the pointer when that is on the
    // display area, else at the area's corner.
    for (const QKeySequence& key : {QKeySequence(Qt::Key_Menu), QKeySequence(Qt::SHIFT | Qt::Key_F10)})
        connect(new QShortcut(key, this), &QShortcut::activated, this, [this] {
            const QPoint pointer = PaintBox1->mapFromGlobal(QCursor::pos());
            ShowContextMenu(PaintBox1->mapToGlobal(PaintBox1->rect().contains(pointer) ? pointer : QPoint()));
        });
    setAcceptDrops(true);
    PaintBox1->installEventFilter(this); // the wheel zooms
    ActionZoomIn->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    // Ctrl+C copies the text selected in an edit box; with none selected there, it copies the view.
    for (QLineEdit* edit : findChildren<QLineEdit*>())
        edit->installEventFilter(this);

    // Every handler runs through the application object, which shows any failure.
    auto handler = [this](void (TForm1::*member)()) {
        return [this, member] { TApplication::RunHandler([this, member] { (this->*member)(); }); };
    };
    connect(ButtonRun, &QPushButton::clicked, this, handler(&TForm1::ButtonRunClick));
    connect(ButtonStep, &QPushButton::clicked, this, handler(&TForm1::ButtonStepClick));
    connect(ButtonStop, &QPushButton::clicked, this, handler(&TForm1::ButtonStopClick));
    connect(ButtonReset, &QPushButton::clicked, this, handler(&TForm1::ButtonResetClick));
    connect(ButtonOpenBMP, &QPushButton::clicked, this, handler(&TForm1::ButtonOpenBMPClick));
    connect(ButtonShowThisWorld, &QPushButton::clicked, this, handler(&TForm1::ButtonShowThisWorldClick));
    connect(ComboBoxRule, &QComboBox::currentIndexChanged, this, handler(&TForm1::ComboBoxRuleChange));
    connect(ComboBoxRule, &QComboBox::editTextChanged, this, handler(&TForm1::ComboBoxRuleChange));
    connect(TrackBarRed, &QSlider::valueChanged, this, handler(&TForm1::TrackBarRedChange));
    connect(TrackBarGreen, &QSlider::valueChanged, this, handler(&TForm1::TrackBarGreenChange));
    connect(TrackBarBlue, &QSlider::valueChanged, this, handler(&TForm1::TrackBarBlueChange));
    connect(PaintBox1, &TPaintBox::MouseMove, this, [this](Qt::KeyboardModifiers shift, int x, int y) {
        TApplication::RunHandler([&] { PaintBox1MouseMove(shift, x, y); });
    });
    connect(PaintBox1, &TPaintBox::MouseDown, this,
            [this](Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y) {
                TApplication::RunHandler([&] { PaintBox1MouseDown(button, shift, x, y); });
            });
    connect(PaintBox1, &TPaintBox::MouseUp, this,
            [this](Qt::MouseButton button, Qt::KeyboardModifiers, int, int) {
                TApplication::RunHandler([&] { PaintBox1MouseUp(button); });
            });

    // Shortcuts act at once (a button's own shortcut clicks only after showing itself pressed), so Stop
    // is heard within a frame of a fast run.
    auto command = [this, &handler](const QString& text, const QKeySequence& key, void (TForm1::*member)()) {
        auto* action = new QAction(text, this);
        action->setShortcut(key);
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
        connect(action, &QAction::triggered, this, handler(member));
        return action;
    };
    ActionRun = command(QStringLiteral("Run"), Qt::Key_F5, &TForm1::ActionRunClick);
    ActionStep = command(QStringLiteral("Step"), Qt::Key_F6, &TForm1::ButtonStepClick);
    ActionStop = command(QStringLiteral("Stop"), Qt::Key_Escape, &TForm1::ButtonStopClick);
    for (auto [button, action] :
         {std::pair{ButtonRun, ActionRun}, {ButtonStep, ActionStep}, {ButtonStop, ActionStop}})
        button->setToolTip(action->text() + QStringLiteral(" (") +
                           action->shortcut().toString(QKeySequence::NativeText) + QLatin1Char(')'));

    if (BackBuffer) {
        BackBuffer->SetHeight(PaintBox1->height());
        BackBuffer->SetWidth(PaintBox1->width());
    }
    StartHistory(); // generation 0 is the world as the window starts with it
    ForgetPace();   // read again from the settings
    // Once this is the program's window, which the status line writes to.
    QTimer::singleShot(0, this, [this] {
        if (Run.RunDepth == 0) {
            ShowRunRate(QString()); // the line's parts outlive a window: set anew, so this one shows it
            ShowRunRate(PaceText());
        }
    });
    // Last: what the constructor set up above is not yet shown by the tools.
    ShowStatusIn(LabelStatus);
    PaintOn(PaintBox1);
    ShowRecordingIn(ActionRecordVideo, this);
}

TForm1::~TForm1() {
    delete fullScreen_; // a window of its own, not a child
    ShowStatusIn(nullptr);
    PaintOn(nullptr);
    ShowRecordingIn(nullptr, nullptr);
}

void TForm1::paintEvent(QPaintEvent*) {
    TApplication::RunHandler([this] { FormPaint(); });
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (QWindow* window = windowHandle())
        window->installEventFilter(this); // once: installing again replaces the earlier one
}

// The toolkit shows an uncovered window from its own copy without painting it; this window repaints
// the world from the current planes whenever any part of it is uncovered.
bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        // An edit box claims Copy even with nothing selected; then "Copy View" has the key instead.
        auto* edit = qobject_cast<QLineEdit*>(watched);
        if (edit && !edit->hasSelectedText() && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
            event->ignore();
            return true;
        }
    }
    if (watched == PaintBox1 && event->type() == QEvent::Wheel) {
        TApplication::RunHandler([this, event] { PaintBox1Wheel(*static_cast<QWheelEvent*>(event)); });
        return true;
    }
    if (watched == windowHandle() && event->type() == QEvent::Expose && windowHandle()->isExposed())
        TApplication::RunHandler([this] { FormPaint(); });
    return QWidget::eventFilter(watched, event);
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    AcceptPictureDrag(*event);
}

void TForm1::dragMoveEvent(QDragMoveEvent* event) {
    AcceptPictureDrag(*event);
}

// Opens after the drop has returned, so the file manager is not held while the picture loads or while
// an error box waits.
void TForm1::dropEvent(QDropEvent* event) {
    const QString picture = DraggedPicture(*event);
    if (picture.isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    OpenPictureSoon(picture);
}

void TForm1::closeEvent(QCloseEvent* event) {
    TApplication::RunHandler([this] { FormClose(); });
    event->accept();
}

void TForm1::FormPaint() {
    ShowWorld();
}

void TForm1::FormClose() {
    Run.StopRequested = true; // a run in progress ends instead of drawing into the released image
    BackBuffer.reset();
    // Last, and waited for: a failure to complete the file shows its box, and the window still closes.
    StopRecording();
    AwaitRecording();
}

void TForm1::ButtonRunClick() {
    Run.FastRun = false;
    Run.StopRequested = false;
    RunLoop(Run, *EditIterations);
}

// A held key repeats: the keys and the menu switch a run in progress, where the button nests another.
void TForm1::ActionRunClick() {
    StartOrSwitchRun(Run, *EditIterations, false);
}

void TForm1::RunFastClick() {
    StartOrSwitchRun(Run, *EditIterations, true);
}

void TForm1::ButtonStepClick() {
    Run.StopRequested = true;
    StepOnce(Run, *EditIterations);
}

// Stops a run first, as Step does: the world then stays at the generation stepped back to.
void TForm1::ActionStepBackClick() {
    Run.StopRequested = true;
    PaintRelease();
    if (SizedWorldShown()) {
        if (StepBackSizedWorld(Run))
            ShowCounter(Run, *EditIterations);
        return;
    }
    const std::int64_t before = WorldTimeline().Generation();
    if (!StepBackHistory())
        return;
    Run.IterationCount -= before - WorldTimeline().Generation(); // undoing a stroke leaves the generation
    ShowWorld();
    ShowCounter(Run, *EditIterations);
    RecordShownFrame();
}

void TForm1::ActionStatisticsClick() {
    if (!StatisticsWindow)
        StatisticsWindow = new TStatisticsWindow(this);
    StatisticsWindow->ShowBesideOwner();
}

void TForm1::ButtonStopClick() {
    Run.StopRequested = true;
}

void TForm1::ButtonResetClick() {
    ResetWorld(Run, *EditIterations);
}

void TForm1::ButtonOpenBMPClick() {
    if (OpenPictureDialog1->Execute())
        LoadPicture(QString::fromStdString(OpenPictureDialog1->FileName()));
    ResetWorld(Run, *EditIterations); // also when cancelled: restarts from the picture already loaded
}

void TForm1::ActionFitWholePictureClick() {
    if (lastPicture_.isEmpty())
        return; // remembered for the next picture
    LoadPicture(lastPicture_);
    ResetWorld(Run, *EditIterations);
}

void TForm1::OpenPictureSoon(const QString& fileName) {
    QTimer::singleShot(0, this, [this, fileName] {
        TApplication::RunHandler([this, &fileName] {
            LoadPicture(fileName);
            ResetWorld(Run, *EditIterations);
        });
    });
}

void TForm1::LoadPicture(const QString& fileName) {
    const QString folder = QFileInfo(fileName).absolutePath();
    OpenPictureDialog1->SetInitialDir(folder); // also when the load fails: the user was looking there
    QSettings().setValue(PictureFolderKey, folder);
    if (std::optional<TSizedCells> cells = SizedCellsOfPicture(fileName, Fit() == TPictureFit::WholePicture))
        OpenSizedWorld(std::move(*cells));
    else {
        OpenPicture(SourceBitmap, fileName.toStdString(), Fit());
        CloseSizedWorld();
        FitStandardView();
    }
    ViewChanged();
    lastPicture_ = fileName;
    randomSeed_.reset(); // not when the load fails: the world then still starts from the random one
}

TPictureFit TForm1::Fit() const {
    return ActionFitWholePicture->isChecked() ? TPictureFit::WholePicture : TPictureFit::TopLeft;
}

void TForm1::ShowContextMenu(const QPoint& where) {
    ContextMenu->popup(where);
}

void TForm1::ActionRuleEditorClick() {
    ShowRuleEditor(*this, [this](const RuleChoice& rule) { ApplyCustomRule(rule); });
}

void TForm1::ActionHelpClick() {
    ShowHelpWindow(*this);
}

void TForm1::ButtonShowThisWorldClick() {
    ShowWorld();
    RecordShownFrame();
}

void TForm1::ActionSaveWorldClick() {
    SaveWorldAsPng(this, Run, Source());
}

void TForm1::ActionSaveViewClick() {
    SaveViewAsPng(this, Run, Source());
}

QString TForm1::Source() const {
    return randomSeed_ ? RandomSource(*randomSeed_) : lastPicture_;
}

void TForm1::ActionNewRandomWorldClick() {
    OpenRandomWorld(QRandomGenerator::system()->generate64());
}

// Only a whole decimal number of 0..2^64 - 1 is taken: OK stays disabled for anything else.
void TForm1::ActionNewRandomWorldWithSeedClick() {
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("SeedDialog"));
    dialog.setWindowTitle(QStringLiteral("New Random World With Seed"));
    auto* label = new QLabel(QStringLiteral("Seed (0 to 18446744073709551615):"), &dialog);
    auto* edit = new QLineEdit(randomSeed_ ? QString::number(*randomSeed_) : QStringLiteral("0"), &dialog);
    edit->setObjectName(QStringLiteral("Seed"));
    edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{1,20}")), edit));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto check = [buttons](const QString& text) {
        buttons->button(QDialogButtonBox::Ok)->setEnabled(ReadSeed(text).has_value());
    };
    connect(edit, &QLineEdit::textChanged, &dialog, check);
    check(edit->text());
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(label);
    layout->addWidget(edit);
    layout->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return;
    if (const std::optional<std::uint64_t> seed = ReadSeed(edit->text()))
        OpenRandomWorld(*seed);
}

void TForm1::OpenRandomWorld(std::uint64_t seed) {
    if (std::optional<TSizedCells> cells = SizedCellsOfRandom(seed))
        OpenSizedWorld(std::move(*cells));
    else {
        MakeRandomPicture(SourceBitmap, seed);
        CloseSizedWorld();
        FitStandardView();
    }
    ViewChanged();
    randomSeed_ = seed;
    lastPicture_.clear(); // "Fit Whole Picture" has no file to open again
    ResetWorld(Run, *EditIterations);
    ShowHistoryMessage(QStringLiteral("Random world, seed %1").arg(seed));
}

void TForm1::OpenRandomWorldSoon(std::uint64_t seed) {
    QTimer::singleShot(0, this,
                       [this, seed] { TApplication::RunHandler([this, seed] { OpenRandomWorld(seed); }); });
}

void TForm1::OpenNothingSoon() {
    QTimer::singleShot(0, this, [this] { TApplication::RunHandler([this] { OpenAgainAtChosenSize(); }); });
}

void TForm1::ActionZoomInClick() {
    ZoomWindowView(1, WindowView().Centre());
    ViewChanged();
}

void TForm1::ActionZoomOutClick() {
    ZoomWindowView(-1, WindowView().Centre());
    ViewChanged();
}

void TForm1::ActionFitWorldClick() {
    FitWindowView();
    ViewChanged();
}

void TForm1::ActionOnePixelACellClick() {
    OnePixelACellView();
    ViewChanged();
}

void TForm1::ActionFullScreenClick() {
    if (!fullScreen_)
        fullScreen_ = new TFullScreenView(*this);
    fullScreen_->Enter();
    ViewChanged();
}

void TForm1::ActionWorldSizeClick() {
    const std::optional<TWorldSizeRead> chosen = AskWorldSize(this, WorldSizeChoice());
    if (!chosen)
        return;
    RememberWorldSize(*chosen);
    OpenAgainAtChosenSize();
}

void TForm1::OpenAgainAtChosenSize() {
    Run.StopRequested = true;
    if (!lastPicture_.isEmpty()) {
        LoadPicture(lastPicture_);
        ResetWorld(Run, *EditIterations);
    } else if (randomSeed_) {
        OpenRandomWorld(*randomSeed_);
    } else {
        if (std::optional<TSizedCells> cells = SizedCellsOfNothing()) {
            OpenSizedWorld(std::move(*cells));
            ViewChanged();
            ResetWorld(Run, *EditIterations);
        } else if (SizedWorldShown()) {
            // Nothing was opened: the black world the window starts with, at generation 0.
            CloseSizedWorld();
            FitStandardView();
            ViewChanged();
            for (Plane* plane : {&Run.World.CurrentRed, &Run.World.CurrentGreen, &Run.World.CurrentBlue,
                                 &Run.World.NextRed, &Run.World.NextGreen, &Run.World.NextBlue})
                plane->fill(0);
            Run.IterationCount = 0;
            StartHistory();
            ShowWorld();
            ShowCounter(Run, *EditIterations);
        }
    }
}

void TForm1::ViewChanged() {
    BrushViewChanged();
}

// The samples by name: "colour-wheel.png" is listed as "Colour wheel".
void TForm1::FillSampleMenu() {
    QMenu* menu = ActionOpenSample->menu();
    const QString folder = SamplesFolder();
    const QFileInfoList files =
        folder.isEmpty() ? QFileInfoList()
                         : QDir(folder).entryInfoList({QStringLiteral("*.png"), QStringLiteral("*.bmp")},
                                                      QDir::Files, QDir::Name);
    for (const QFileInfo& file : files) {
        QString name = file.completeBaseName().replace(u'-', u' ');
        if (!name.isEmpty())
            name[0] = name[0].toUpper();
        const QString path = file.absoluteFilePath();
        QAction* entry = menu->addAction(name);
        connect(entry, &QAction::triggered, this, [this, path] {
            TApplication::RunHandler([this, &path] {
                LoadPicture(path);
                ResetWorld(Run, *EditIterations);
            });
        });
    }
    ActionOpenSample->setEnabled(!files.isEmpty());
}

// The submenu lists the samples; the command itself has nothing more to do.
void TForm1::ActionOpenSampleClick() {}

// Run Fast keeps its own pace: there the keys do nothing.
void TForm1::ActionSlowerClick() {
    if (Run.RunDepth > 0 && Run.FastRun)
        return;
    PaceSlower();
    ShowRunRate(PaceText());
}

void TForm1::ActionFasterClick() {
    if (Run.RunDepth > 0 && Run.FastRun)
        return;
    PaceFaster();
    ShowRunRate(PaceText());
}

void TForm1::ActionCopyViewClick() {
    CopyView();
}

void TForm1::ActionRecordVideoClick() {
    RecordVideoOrStop(this);
}

void TForm1::ComboBoxRuleChange() {
    Run.World.Rule = RuleChoice::BuiltIn(ItemIndex(*ComboBoxRule));
    GroupBoxProbe->setTitle(ProbeTitle(SumsOfRule(Run.World.Rule.Number())));
    HistoryControlsChanged();
    TApplication::ProcessMessages();
}

void TForm1::ApplyCustomRule(const RuleChoice& rule) {
    Run.World.Rule = rule;
    {
        // No entry chosen, so choosing any of them, the one shown before too, goes back to it.
        const QSignalBlocker quiet(ComboBoxRule);
        ComboBoxRule->setCurrentIndex(-1);
        ComboBoxRule->setEditText(RuleName(rule));
    }
    GroupBoxProbe->setTitle(ProbeTitle(SumsOfRule(rule.Number())));
    HistoryControlsChanged();
}

void TForm1::TrackBarRedChange() {
    TrackBarChange(*TrackBarRed, &TWorld::DivisorRed, &TWorld::ScaleRed, *EditRed);
}

void TForm1::TrackBarGreenChange() {
    TrackBarChange(*TrackBarGreen, &TWorld::DivisorGreen, &TWorld::ScaleGreen, *EditGreen);
}

void TForm1::TrackBarBlueChange() {
    TrackBarChange(*TrackBarBlue, &TWorld::DivisorBlue, &TWorld::ScaleBlue, *EditBlue);
}

void TForm1::TrackBarChange(const QSlider& bar, std::int32_t TWorld::*divisor, std::int32_t TWorld::*scale,
                            QLineEdit& edit) {
    Run.World.*divisor = bar.value() * (Run.World.*scale);
    HistoryControlsChanged();
    edit.setText(IntToText(Run.World.*divisor));
}

void TForm1::ActionPaintClick() {
    SetPainting(ActionPaint->isChecked());
}

void TForm1::ActionBrushColourClick() {
    const QColor chosen = QColorDialog::getColor(BrushColour(), this, QStringLiteral("Brush Colour"));
    if (chosen.isValid()) // cancelled: the brush stays
        SetBrushColour(chosen);
}

void TForm1::ActionSmallerBrushClick() {
    SetBrushSize(SmallerBrush(BrushSize()));
}

void TForm1::ActionLargerBrushClick() {
    SetBrushSize(LargerBrush(BrushSize()));
}

// With Paint on the left button paints (or, with Alt, picks a colour); the probe then reads the new cells.
void TForm1::PaintBox1MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y) {
    if (Button == Qt::LeftButton && PaintPress(X, Y, Shift.testFlag(Qt::AltModifier)))
        PaintBox1MouseMove(Shift, X, Y);
    // The left button drags a world of its own view; on the 200 x 200 world as it opens it reads the
    // probe along the way as it always has, and only the middle button drags.
    else if (Button == Qt::MiddleButton || (Button == Qt::LeftButton && !Painting() && !AtFirstView())) {
        dragButton_ = Button;
        dragFrom_ = QPoint(X, Y);
    }
}

void TForm1::PaintBox1MouseUp(Qt::MouseButton Button) {
    if (Button == dragButton_)
        dragButton_ = Qt::NoButton;
    if (Button == Qt::LeftButton)
        PaintRelease();
}

void TForm1::PaintBox1MouseMove(Qt::KeyboardModifiers, int X, int Y) {
    if (dragButton_ != Qt::NoButton) {
        const QPoint from = std::exchange(dragFrom_, QPoint(X, Y));
        PanWindowView(X - from.x(), Y - from.y());
        ViewChanged();
    }
    if (SizedWorldShown()) {
        ShowSizedProbe(X, Y);
        return;
    }
    if (!AtFirstView()) {
        ShowViewedProbe(X, Y);
        return;
    }
    PaintMove(X, Y); // before the probe, which reads what it painted
    // Truncates toward zero; far left of or above the area the cell lies beyond -200, where the
    // wrap-around still lands inside the grid.
    ShowProbeOf(X / CellSize, Y / CellSize);
}

void TForm1::ShowViewedProbe(int X, int Y) {
    const std::optional<ViewCell> cell = WindowView().CellAt({X, Y});
    GroupBoxProbe->setToolTip(cell ? QStringLiteral("Cell %1, %2").arg(cell->X).arg(cell->Y) : QString());
    if (cell)
        ShowProbeOf(cell->X, cell->Y);
}

void TForm1::ShowProbeOf(int CellX, int CellY) {
    TWorld& world = Run.World;
    world.CellX = CellX;
    world.CellY = CellY;
    if (SumsOfRule(world.Rule.Number()) == RuleSums::AllNeighbours) {
        SumAllNeighbours(world);
        EditRedProbe->setText(IntToText(world.SumRed));
        EditGreenProbe->setText(IntToText(world.SumGreen));
        EditBlueProbe->setText(IntToText(world.SumBlue));
    } else {
        SumLeftRight(world);
        EditRedProbe->setText(IntToText(world.RightRed - world.LeftRed));
        EditGreenProbe->setText(IntToText(world.RightGreen - world.LeftGreen));
        EditBlueProbe->setText(IntToText(world.RightBlue - world.LeftBlue));
    }
}

void TForm1::ShowSizedProbe(int X, int Y) {
    const std::optional<TSizedProbe> probe =
        ProbeSizedWorld(X, Y, SumsOfRule(Run.World.Rule.Number()) == RuleSums::LeftRight);
    if (!probe) {
        GroupBoxProbe->setToolTip(QString());
        return;
    }
    GroupBoxProbe->setToolTip(QStringLiteral("Cell %1, %2").arg(probe->cell.X).arg(probe->cell.Y));
    EditRedProbe->setText(IntToText(probe->sums[0]));
    EditGreenProbe->setText(IntToText(probe->sums[1]));
    EditBlueProbe->setText(IntToText(probe->sums[2]));
}

// A wheel's notch (120 eighths of a degree) is one zoom step, about the pointer; a touchpad's finer
// turns add up to notches.
void TForm1::PaintBox1Wheel(const QWheelEvent& event) {
    wheelTurn_ += event.angleDelta().y();
    const int steps = wheelTurn_ / 120;
    if (steps == 0)
        return;
    wheelTurn_ -= steps * 120;
    const QPointF at = event.position();
    ZoomWindowView(steps, {static_cast<int>(std::floor(at.x())), static_cast<int>(std::floor(at.y()))});
    ViewChanged();
}
