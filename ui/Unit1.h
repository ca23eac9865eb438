// SPDX-License-Identifier: MIT
// The main window: its controls come from the form description (Unit1.ui), its commands beyond the
// buttons from the list in WindowActions.cpp; the class adds the event handlers and owns the run state
// they share (Run: the world, the counter, the stop flag, Run Fast, the rule applied), which it hands to
// the commands. The tools it uses get what they draw on from it at its start and give it back when it
// goes (the status line its label, painting the display area, the recording its command); none of them
// reaches back into the window. The images (SourceBitmap, BackBuffer, DisplayArea) and the history stay
// with their modules.
#pragma once

#include "OpenPicture.h"
#include "OpenPictureDialog.h"
#include "RuleFile.h"
#include "RunState.h"
#include "ui_Unit1.h"

#include <QPoint>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <optional>

class QAction;
class QMenu;
class QWheelEvent;
class TFullScreenView;
class TStatisticsWindow;

class TForm1 : public QWidget, public Ui::TForm1 {
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    TRunState Run; // what the commands share about the run

    TOpenPictureDialog* OpenPictureDialog1;
    QMenu* ContextMenu; // the display area's: every command beyond the buttons

    // The commands beyond the buttons (WindowActions.cpp lists them).
    QAction* ActionOpenPicture;     // "Open Picture...", Ctrl+O: the same as "Open"
    QAction* ActionFitWholePicture; // "Fit Whole Picture", Ctrl+F: on/off, remembered
    QAction* ActionRunFast;         // "Run Fast", Shift+F5: generations at the engine's pace; switches a run
    QAction* ActionStepBack;        // "Step Back", Ctrl+Z: the previous generation again
    QAction* ActionSaveWorld;       // "Save World As PNG...", Ctrl+S: one pixel a cell, reopens as this world
    QAction* ActionSaveView;        // "Save View As PNG...", Ctrl+Shift+S: the display area as shown
    QAction* ActionCopyView;        // "Copy View", Ctrl+C: the display area on the clipboard
    QAction* ActionRecordVideo;     // "Record Video..." / "Stop Recording", Ctrl+R: every shown picture
    QAction* ActionStatistics;      // "Statistics...", Ctrl+I: the statistics window
    QAction* ActionPaint;           // "Paint", P: on/off, the left button paints the world
    QAction* ActionBrushColour;     // "Brush Colour...", Shift+P: the colour dialog
    QAction* ActionSmallerBrush;    // "Smaller Brush", [: 9 -> 5 -> 3 -> 1 cells
    QAction* ActionLargerBrush;     // "Larger Brush", ]: 1 -> 3 -> 5 -> 9 cells
    QAction* ActionNewRandomWorld;  // "New Random World", Ctrl+N: opens a random world of a fresh seed
    QAction*
        ActionNewRandomWorldWithSeed; // "New Random World With Seed...", Ctrl+Shift+N: of a seed asked for
    QAction* ActionOpenSample;        // "Open Sample": a submenu of the sample pictures
    QAction* ActionSlower;            // "Slower", -: Run at the next lower pace
    QAction* ActionFaster;            // "Faster", + or =: Run at the next higher pace
    QAction* ActionRuleEditor;        // "Rule Editor...", Ctrl+E: write, apply, open and save rules
    QAction* ActionZoomIn;        // "Zoom In", Ctrl++ or Ctrl+=: twice the pixels a cell, about the centre
    QAction* ActionZoomOut;       // "Zoom Out", Ctrl+-: half the pixels a cell
    QAction* ActionFitWorld;      // "Fit World", Ctrl+0: the zoom the world opens at, centred
    QAction* ActionOnePixelACell; // "One Pixel a Cell", Ctrl+1
    QAction* ActionFullScreen;    // "Full Screen", F11: the view alone on the screen
    QAction* ActionWorldSize;     // "World Size...": the size worlds open at, remembered
    QAction* ActionHelp;          // "Help", F1: the help window; the menu's last entry

    TStatisticsWindow* StatisticsWindow = nullptr; // made on its first showing

    // Window-wide shortcuts of the buttons, shown in their tooltips.
    QAction* ActionRun;
    QAction* ActionStep;
    QAction* ActionStop;

    void FormPaint();
    void FormClose();

    void ButtonRunClick();
    void ActionRunClick();
    void ButtonStepClick();
    void ButtonStopClick();
    void ButtonResetClick();
    void ButtonOpenBMPClick();
    void ButtonShowThisWorldClick();
    void ActionFitWholePictureClick();
    void RunFastClick();
    void ActionStepBackClick();
    void ActionSaveWorldClick();
    void ActionSaveViewClick();
    void ActionCopyViewClick();
    void ActionRecordVideoClick();
    void ActionStatisticsClick();
    void ActionPaintClick();
    void ActionBrushColourClick();
    void ActionSmallerBrushClick();
    void ActionLargerBrushClick();
    void ActionRuleEditorClick();
    void ActionHelpClick();
    void ActionNewRandomWorldClick();
    void ActionNewRandomWorldWithSeedClick();
    void ActionOpenSampleClick();
    void ActionSlowerClick();
    void ActionFasterClick();
    void ActionZoomInClick();
    void ActionZoomOutClick();
    void ActionFitWorldClick();
    void ActionOnePixelACellClick();
    void ActionFullScreenClick();
    void ActionWorldSizeClick();
    // The wheel over the display area (or the full screen): zooms about the pointer.
    void PaintBox1Wheel(const QWheelEvent& event);
    // After the view or the world changed: the brush's outline follows the side of a cell.
    void ViewChanged();

    // Opens the random world of `seed` as Open opens a picture of it.
    void OpenRandomWorld(std::uint64_t seed);
    // Opens the random world of `seed` once the window's pending messages have run (the command line's).
    void OpenRandomWorldSoon(std::uint64_t seed);
    // Opens an all-black world at the chosen size once the window's pending messages have run: a start
    // with --size and nothing to open.
    void OpenNothingSoon();

    // Opens `fileName` as Open does after its dialog (load, then reset), once the window's pending
    // messages have run: for a picture dropped on the window or named on the command line.
    void OpenPictureSoon(const QString& fileName);

    void ComboBoxRuleChange();
    // Makes `rule` the world's from the next generation on, as choosing an entry of the rule list does;
    // the list then shows the rule's name as its text, and choosing any entry goes back to that rule.
    void ApplyCustomRule(const RuleChoice& rule);
    void TrackBarRedChange();
    void TrackBarGreenChange();
    void TrackBarBlueChange();
    void PaintBox1MouseMove(Qt::KeyboardModifiers Shift, int X, int Y);
    void PaintBox1MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    void PaintBox1MouseUp(Qt::MouseButton Button);

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Loads `fileName` as the source picture with the current fit and remembers it; the dialog opens in
    // its folder from now on, also after a restart.
    void LoadPicture(const QString& fileName);
    void ShowContextMenu(const QPoint& where);
    // What each track bar does: its value times the channel's scale becomes the divisor, shown in `edit`.
    void TrackBarChange(const QSlider& bar, std::int32_t TWorld::*divisor, std::int32_t TWorld::*scale,
                        QLineEdit& edit);
    TPictureFit Fit() const;
    // What the world started from, as saved pictures record it: the picture's path, or "random:S".
    QString Source() const;
    void FillSampleMenu();
    // Opens the current picture, random world or (with neither) a black world again at the chosen size.
    void OpenAgainAtChosenSize();
    // The probe's sums of the cell of a world of another size under display point (X, Y), and the
    // cell's column and row in the probe group's tooltip.
    void ShowSizedProbe(int X, int Y);
    // The probe of the 200 x 200 world at cell (CellX, CellY), any int (wrapped); through its view at
    // display point (X, Y), naming the cell in the probe group's tooltip.
    void ShowProbeOf(int CellX, int CellY);
    void ShowViewedProbe(int X, int Y);

    Qt::MouseButton dragButton_ = Qt::NoButton; // the button dragging the world, while one does
    QPoint dragFrom_;                           // where the pointer was at the drag's last move
    int wheelTurn_ = 0;
    TFullScreenView* fullScreen_ =
        nullptr; // made at its first showing                         // the wheel's turn not yet a zoom step

    QString lastPicture_; // the picture last opened, which "Fit Whole Picture" opens again
    std::optional<std::uint64_t> randomSeed_; // set while the world comes from a random world
};

// The program's main window, once created.
extern TForm1* Form1;
