// SPDX-License-Identifier: MIT
#include "FittingText.h"

#include <QFontMetrics>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QVariant>

#include <algorithm>

namespace {

// Where the form put the box, kept on the box itself the first time it is widened.
const char* const FormGeometry = "chromataFormGeometry";

// A line edit's own margin on each side of its text, inside the frame and the text margins.
constexpr int LineEditMargin = 2;

// Room between a widened box and its parent's edges.
constexpr int ParentMargin = 4;

// The width `text` needs in `edit`, frame and margins included.
int WidthForText(const QLineEdit& edit, const QString& text) {
    const QMargins margins = edit.textMargins();
    const int contents =
        edit.fontMetrics().horizontalAdvance(text) + 2 * LineEditMargin + margins.left() + margins.right();
    // As the line edit sizes itself: the style adds its frame around the contents.
    QStyleOptionFrame option;
    option.initFrom(&edit);
    option.lineWidth =
        edit.hasFrame() ? edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &edit) : 0;
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    return edit.style()
        ->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(contents, edit.height()), &edit)
        .width();
}

} // namespace

void SetTextWhole(QLineEdit& edit, const QString& text) {
    edit.setText(text);
    const QVariant kept = edit.property(FormGeometry);
    const QRect form = kept.isValid() ? kept.toRect() : edit.geometry();
    const int needed = WidthForText(edit, text);
    if (needed <= form.width()) {
        if (kept.isValid() && edit.geometry() != form)
            edit.setGeometry(form);
        return;
    }
    if (!kept.isValid())
        edit.setProperty(FormGeometry, form);
    int width = needed;
    int left = form.center().x() - (width - 1) / 2;
    if (const QWidget* parent = edit.parentWidget()) {
        width = std::min(width, parent->width() - 2 * ParentMargin);
        left = std::clamp(form.center().x() - (width - 1) / 2, ParentMargin,
                          parent->width() - ParentMargin - width);
    }
    edit.setGeometry(left, form.y(), width, form.height());
    edit.setCursorPosition(0); // the number from its first digit, should it still not fit
}
