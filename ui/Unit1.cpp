#include "Unit1.h"

#include "Application.h"
#include "Commands.h"
#include "IntToText.h"
#include "Neighbours.h"
#include "OpenPicture.h"
#include "SamplesFolder.h"
#include "SourcePicture.h"
#include "WorldDrawing.h"

#include <QCloseEvent>
#include <QFont>
#include <QWindow>

TForm1* Form1 = nullptr;

namespace {

// The entry the rule list shows, or -1 when its (editable) text is none of them.
int ItemIndex(const QComboBox& list) {
    return list.findText(list.currentText());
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
    OpenPictureDialog1->SetInitialDir(SamplesFolder());
    PaintBox1->SetSurface(DisplayArea);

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
    ActionRun = command(QStringLiteral("Run"), Qt::Key_F5, &TForm1::ButtonRunClick);
    ActionStep = command(QStringLiteral("Step"), Qt::Key_F6, &TForm1::ButtonStepClick);
    ActionStop = command(QStringLiteral("Stop"), Qt::Key_Escape, &TForm1::ButtonStopClick);
    ActionRunFast = command(QStringLiteral("Run Fast"), Qt::SHIFT | Qt::Key_F5, &TForm1::RunFastClick);
    for (auto [button, action] :
         {std::pair{ButtonRun, ActionRun}, {ButtonStep, ActionStep}, {ButtonStop, ActionStop}})
        button->setToolTip(action->text() + QStringLiteral(" (") +
                           action->shortcut().toString(QKeySequence::NativeText) + QLatin1Char(')'));

    if (BackBuffer) {
        BackBuffer->SetHeight(PaintBox1->height());
        BackBuffer->SetWidth(PaintBox1->width());
    }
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
    if (watched == windowHandle() && event->type() == QEvent::Expose && windowHandle()->isExposed())
        TApplication::RunHandler([this] { FormPaint(); });
    return QWidget::eventFilter(watched, event);
}

void TForm1::closeEvent(QCloseEvent* event) {
    TApplication::RunHandler([this] { FormClose(); });
    event->accept();
}

void TForm1::FormPaint() {
    DrawWorld();
}

void TForm1::FormClose() {
    StopRequested = true; // a run in progress ends instead of drawing into the released image
    BackBuffer.reset();
}

void TForm1::ButtonRunClick() {
    FastRun = false;
    StopRequested = false;
    RunLoop();
}

void TForm1::RunFastClick() {
    FastRun = true;
    StopRequested = false;
    RunLoop();
}

void TForm1::ButtonStepClick() {
    StopRequested = true;
    StepOnce();
}

void TForm1::ButtonStopClick() {
    StopRequested = true;
}

void TForm1::ButtonResetClick() {
    ResetWorld();
}

void TForm1::ButtonOpenBMPClick() {
    if (OpenPictureDialog1->Execute())
        OpenPicture(SourceBitmap, OpenPictureDialog1->FileName(), TPictureFit::TopLeft);
    ResetWorld(); // also when cancelled: restarts from the picture already loaded
}

void TForm1::ButtonShowThisWorldClick() {
    DrawWorld();
}

void TForm1::ComboBoxRuleChange() {
    World.Rule = ItemIndex(*ComboBoxRule);
    if (World.Rule != 3)
        GroupBoxProbe->setTitle(QStringLiteral(" Probe All Neighbors "));
    if (World.Rule == 3)
        GroupBoxProbe->setTitle(QStringLiteral(" Probe L/R Neighbors "));
    TApplication::ProcessMessages();
}

void TForm1::TrackBarRedChange() {
    World.DivisorRed = TrackBarRed->value() * World.ScaleRed;
    EditRed->setText(IntToText(World.DivisorRed));
}

void TForm1::TrackBarGreenChange() {
    World.DivisorGreen = TrackBarGreen->value() * World.ScaleGreen;
    EditGreen->setText(IntToText(World.DivisorGreen));
}

void TForm1::TrackBarBlueChange() {
    World.DivisorBlue = TrackBarBlue->value() * World.ScaleBlue;
    EditBlue->setText(IntToText(World.DivisorBlue));
}

void TForm1::PaintBox1MouseMove(Qt::KeyboardModifiers, int X, int Y) {
    // Truncates toward zero; far left of or above the area the cell lies beyond -200, where the
    // wrap-around still lands inside the grid.
    World.CellX = X / CellSize;
    World.CellY = Y / CellSize;
    if (World.Rule != 3) {
        SumAllNeighbours();
        EditRedProbe->setText(IntToText(World.SumRed));
        EditGreenProbe->setText(IntToText(World.SumGreen));
        EditBlueProbe->setText(IntToText(World.SumBlue));
    }
    if (World.Rule == 3) {
        SumLeftRight();
        EditRedProbe->setText(IntToText(World.RightRed - World.LeftRed));
        EditGreenProbe->setText(IntToText(World.RightGreen - World.LeftGreen));
        EditBlueProbe->setText(IntToText(World.RightBlue - World.LeftBlue));
    }
}
