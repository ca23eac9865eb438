// SPDX-License-Identifier: MIT
#include "ToolWindow.h"

#include <QRect>
#include <QScreen>
#include <QWidget>

#include <algorithm>

void ShowBesideOwner(QWidget& tool, bool& placed) {
    if (!placed) {
        placed = true;
        const QRect owner = tool.parentWidget()->frameGeometry();
        QRect where(owner.right() + 1 + 8, owner.top(), tool.width(), tool.height());
        if (const QScreen* screen = tool.parentWidget()->screen()) {
            const QRect room = screen->availableGeometry();
            if (where.right() > room.right()) // no room on the right: on the left, or over the owner's edge
                where.moveLeft(std::max(room.left(), owner.left() - 8 - where.width()));
        }
        tool.move(where.topLeft());
    }
    tool.show();
    tool.raise();
    tool.activateWindow();
}
