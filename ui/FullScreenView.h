// SPDX-License-Identifier: MIT
// "Full Screen" (F11): the view of the world alone on the whole screen, with the same zoom and pan, the
// wheel, the drags, the brush, the context menu and every command's key. Esc stops a run in progress,
// and leaves once none runs; F11 leaves at once.
#pragma once

#include <QTimer>
#include <QWidget>

class TForm1;

class TFullScreenView : public QWidget {
public:
    explicit TFullScreenView(TForm1& form);
    ~TFullScreenView() override;
    // Shows the view over the screen; the view takes the screen's size until Leave.
    void Enter();
    // Back to the window's display area, the view at its size again.
    void Leave();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    TForm1& form_;
    QTimer frames_; // shows the world as it now is, a screen frame apart
    QImage picture_;
};
