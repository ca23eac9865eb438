// The main window: its controls come from the form description (Unit1.ui); the class adds only the
// event handlers. All state the handlers work on is module-level: the World, the two images, the stop
// flag and the counter.
#pragma once

#include "OpenPictureDialog.h"
#include "ui_Unit1.h"

#include <QAction>
#include <QWidget>

class TForm1 : public QWidget, public Ui::TForm1 {
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);

    TOpenPictureDialog* OpenPictureDialog1;

    // Window-wide shortcuts of the buttons (shown in their tooltips) and the commands beyond them.
    QAction* ActionRun;
    QAction* ActionStep;
    QAction* ActionStop;
    QAction* ActionRunFast;

    void FormPaint();
    void FormClose();

    void ButtonRunClick();
    void ButtonStepClick();
    void ButtonStopClick();
    void ButtonResetClick();
    void ButtonOpenBMPClick();
    void ButtonShowThisWorldClick();
    void RunFastClick();

    void ComboBoxRuleChange();
    void TrackBarRedChange();
    void TrackBarGreenChange();
    void TrackBarBlueChange();
    void PaintBox1MouseMove(Qt::KeyboardModifiers Shift, int X, int Y);

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// The program's main window, once created.
extern TForm1* Form1;
