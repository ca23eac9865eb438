// SPDX-License-Identifier: MIT
// The display-area widget: shows a paint surface one image pixel to one screen pixel, and reports
// every mouse move over it, with or without a button held, and every press and release of a button.
#pragma once

#include <QWidget>

class TPaintSurface;

class TPaintBox : public QWidget {
    Q_OBJECT

public:
    explicit TPaintBox(QWidget* parent = nullptr);
    ~TPaintBox() override;

    // Shows `surface` from now on, repainting what changes whenever it changes. The surface outlives the
    // widget.
    void SetSurface(TPaintSurface& surface);

signals:
    // The pointer moved: the modifier keys held, and the position relative to the top-left corner,
    // which lies outside the widget while a drag that began inside goes on.
    void MouseMove(Qt::KeyboardModifiers shift, int x, int y);
    // A button went down over the area, or up (also outside it, after a drag that began inside).
    void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    TPaintSurface* surface_ = nullptr;
};
