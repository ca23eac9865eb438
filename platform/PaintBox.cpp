// SPDX-License-Identifier: MIT
#include "PaintBox.h"

#include "PaintSurface.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <cmath>

TPaintBox::TPaintBox(QWidget* parent) : QWidget(parent) {
    // Paints every pixel itself, so a repaint of the display never repaints the window behind it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, Qt sends move events only while a button is held.
    setMouseTracking(true);
}

TPaintBox::~TPaintBox() {
    // The surface outlives this widget and its callback captures this, so the callback has to be
    // removed here.
    if (surface_)
        surface_->SetOnChanged({});
}

void TPaintBox::SetSurface(TPaintSurface& surface) {
    // Otherwise the previous surface would go on triggering repaints here.
    if (surface_)
        surface_->SetOnChanged({});
    surface_ = &surface;
    // Later changes queue only the changed area; the update() below covers the whole widget once
    // for the new surface.
    surface.SetOnChanged([this] { update(surface_->LastChange()); });
    update();
}

void TPaintBox::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRect area = event->rect();
    const QImage* image = surface_ ? &surface_->Image() : nullptr;
    const QRect covered = image ? image->rect() : QRect();
    // With no surface, covered is empty and contains nothing, so the whole area turns black.
    if (!covered.contains(area)) {
        // What the surface does not cover is black rather than whatever the screen held.
        painter.fillRect(area, Qt::black);
    }
    if (image && !image->isNull())
        painter.drawImage(area.topLeft(), *image, area);
}

namespace {

QPoint PixelOf(const QMouseEvent& event) {
    const QPointF p = event.position();
    // Floor keeps a position just left of or above the widget outside it: -0.4 becomes -1, where a
    // plain cast would give 0.
    return {static_cast<int>(std::floor(p.x())), static_cast<int>(std::floor(p.y()))};
}

} // namespace

void TPaintBox::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = PixelOf(*event);
    emit MouseMove(event->modifiers(), p.x(), p.y());
}

void TPaintBox::mousePressEvent(QMouseEvent* event) {
    const QPoint p = PixelOf(*event);
    emit MouseDown(event->button(), event->modifiers(), p.x(), p.y());
}

void TPaintBox::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint p = PixelOf(*event);
    emit MouseUp(event->button(), event->modifiers(), p.x(), p.y());
}
