// SPDX-License-Identifier: MIT
#include "FullScreenView.h"

#include "Application.h"
#include "SizedWorld.h"
#include "Unit1.h"
#include "ViewDrawing.h"
#include "WindowView.h"

#include <QAction>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace {

// Shows the world over the whole screen in a window of its own, while the run and the mouse
// handling stay with the main form. Enter points the shared view at this window's size and image,
// and Leave puts both back. In between, a timer asks for repaints, and each paint draws the
// current world into the image and copies it to the screen.
QPoint PixelOf(const QPointF& p) {
    // Rounding down keeps -0.5 at pixel -1; a plain cast would make it 0, inside the picture.
    return {static_cast<int>(std::floor(p.x())), static_cast<int>(std::floor(p.y()))};
}

} // namespace

// Having no parent makes this a top-level window. It keeps a reference to the form, which must
// outlive it.
TFullScreenView::TFullScreenView(TForm1& form) : QWidget(nullptr), form_(form) {
    setObjectName(QStringLiteral("FullScreenView"));
    setWindowTitle(form.windowTitle());
    // Qt need not clear the background first, as each paint covers the whole window.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    // Every command's key works here as in the window, but Esc, which leaves.
    for (QAction* action : form.actions())
        if (action != form.ActionStop && action != form.ActionFullScreen)
            addAction(action);
    auto* leave = new QAction(this);
    leave->setShortcuts({QKeySequence(Qt::Key_F11)});
    connect(leave, &QAction::triggered, this, [this] { TApplication::RunHandler([this] { Leave(); }); });
    addAction(leave);
    auto* escape = new QAction(this);
    escape->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(escape, &QAction::triggered, this, [this] {
        TApplication::RunHandler([this] {
            // During a run the first Esc asks it to stop; Esc leaves when no run goes or a stop is
            // already requested.
            if (form_.Run.RunDepth > 0 && !form_.Run.StopRequested)
                form_.ButtonStopClick();
            else
                Leave();
        });
    });
    addAction(escape);
    // About 60 repaints a second, however fast generations are computed.
    frames_.setInterval(16);
    connect(&frames_, &QTimer::timeout, this, [this] { update(); });
}

TFullScreenView::~TFullScreenView() {
    // The view must not keep pointing at an image that is about to be destroyed.
    if (&ShownView() == &picture_)
        ShowViewOnFullScreen(nullptr);
}

void TFullScreenView::Enter() {
    showFullScreen();
    SetViewArea(width(), height());
    frames_.start();
    ShowViewOnFullScreen(&picture_);
    activateWindow();
}

void TFullScreenView::Leave() {
    frames_.stop();
    // The image and the area are both given back before ShowWorld, so that it draws for the form's
    // window again.
    ShowViewOnFullScreen(nullptr);
    hide();
    SetViewArea(DefaultViewArea, DefaultViewArea);
    form_.activateWindow();
    ShowWorld();
    form_.ViewChanged();
}

void TFullScreenView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A resize while hidden must not change the area the form's window is using.
    if (isVisible())
        SetViewArea(width(), height());
}

void TFullScreenView::paintEvent(QPaintEvent*) {
    TApplication::RunHandler([this] {
        const WorldView& view = WindowView();
        // Brings the area in line before drawing, should it differ from the window's size.
        if (view.AreaWidth() != width() || view.AreaHeight() != height())
            SetViewArea(width(), height());
        if (SizedWorldShown())
            DrawView(view, SizedWorldCells(), picture_);
        else
            DrawView(view, World, picture_);
        QPainter(this).drawImage(0, 0, picture_);
    });
}

void TFullScreenView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = PixelOf(event->position());
    TApplication::RunHandler([&] { form_.PaintBox1MouseMove(event->modifiers(), p.x(), p.y()); });
}

void TFullScreenView::mousePressEvent(QMouseEvent* event) {
    const QPoint p = PixelOf(event->position());
    TApplication::RunHandler(
        [&] { form_.PaintBox1MouseDown(event->button(), event->modifiers(), p.x(), p.y()); });
}

void TFullScreenView::mouseReleaseEvent(QMouseEvent* event) {
    TApplication::RunHandler([&] { form_.PaintBox1MouseUp(event->button()); });
}

void TFullScreenView::wheelEvent(QWheelEvent* event) {
    TApplication::RunHandler([&] { form_.PaintBox1Wheel(*event); });
}

void TFullScreenView::contextMenuEvent(QContextMenuEvent* event) {
    // popup() returns at once, without waiting for a choice.
    form_.ContextMenu->popup(event->globalPos());
}
