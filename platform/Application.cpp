// SPDX-License-Identifier: MIT
#include "Application.h"

#include "Exception.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QGroupBox>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOption>
#include <qdrawutil.h>

#include <cstddef>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// The desktop's D-Bus library, which the toolkit talks to, keeps its connection's read buffer until
// the process ends: not a leak of this program.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}
#endif

namespace {

int DeliveryDepth = 0; // notify() calls in progress
// Handlers' failures waiting for their notify() to show them, oldest first: one event may reach
// several handlers, and each failure gets its box.
std::vector<std::exception_ptr> HeldFailures;

QString MessageOf(std::exception_ptr failure) {
    return QString::fromStdString(FailureMessage(std::move(failure)));
}

// The window is laid out for Tahoma. Where the system has none, Wine's metric-compatible Tahoma (when
// installed) keeps every caption inside its control; without either, the window's font falls back to
// the system's sans-serif.
void AddTahomaIfMissing() {
    if (QFontDatabase::hasFamily(QStringLiteral("Tahoma")))
        return;
    for (const char* file : {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf"})
        if (QFileInfo::exists(QString::fromLatin1(file)))
            QFontDatabase::addApplicationFont(QString::fromLatin1(file));
}

// The desktop's own style, except for group boxes: flat in their own background colour, inside an
// etched frame whose top line runs through the middle of the caption, as on the classic desktop.
class TClassicGroupBoxStyle : public QProxyStyle {
public:
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override {
        const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
        if (control != CC_GroupBox || !box || (box->subControls & SC_GroupBoxCheckBox)) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        const QRect label = subControlRect(CC_GroupBox, box, SC_GroupBoxLabel, widget);
        const QRect frame = box->rect.adjusted(0, box->text.isEmpty() ? 0 : label.center().y(), 0, 0);
        painter->save();
        if (!box->text.isEmpty())
            painter->setClipRegion(QRegion(box->rect) - label);
        qDrawShadeRect(painter, frame, box->palette, true, 1, 0);
        painter->restore();
        drawItemText(painter, label, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, box->palette,
                     box->state & State_Enabled, box->text, QPalette::WindowText);
    }

    // A repaint inside a group box's frame and below its caption (a child's, such as the counter's on
    // every generation) skips the box's own drawing, which lands nowhere there: its background is filled
    // before its paint event, and the caption's layout is the costly part of a small repaint.
    void polish(QWidget* widget) override {
        QProxyStyle::polish(widget);
        if (qobject_cast<QGroupBox*>(widget))
            widget->installEventFilter(this);
    }
    void unpolish(QWidget* widget) override {
        if (qobject_cast<QGroupBox*>(widget))
            widget->removeEventFilter(this);
        QProxyStyle::unpolish(widget);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            const auto* box = qobject_cast<QGroupBox*>(watched);
            if (box && !box->isCheckable() && !box->title().contains(QLatin1Char('\n')) &&
                box->style() == this) {
                // Well clear of the frame's two-pixel lines and of the caption, whose box is one line high.
                const QRect inside = box->rect().adjusted(3, 2 * box->fontMetrics().height() + 4, -3, -3);
                if (inside.contains(static_cast<QPaintEvent*>(event)->region().boundingRect()))
                    return true;
            }
        }
        return QProxyStyle::eventFilter(watched, event);
    }

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                         const QWidget* widget) const override {
        const QRect r = QProxyStyle::subControlRect(control, option, part, widget);
        const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
        if (control != CC_GroupBox || part != SC_GroupBoxLabel || !box ||
            (box->subControls & SC_GroupBoxCheckBox))
            return r;
        // The caption sits at the top, a little in from the frame's left edge.
        const QSize text = box->fontMetrics.size(Qt::TextShowMnemonic, box->text);
        return QRect(box->rect.left() + 8, box->rect.top(), text.width(), text.height());
    }
};

} // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
    // Settings are kept in ~/.config/Chromata/Chromata.conf.
    setOrganizationName(QStringLiteral("Chromata"));
    setApplicationName(QStringLiteral("Chromata"));
    setApplicationVersion(QStringLiteral(CHROMATA_VERSION));
    setStyle(new TClassicGroupBoxStyle); // owned by the application
    AddTahomaIfMissing();
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    // Failures held before this delivery began are an outer delivery's, shown when that one returns.
    const size_t heldBefore = HeldFailures.size();
    ++DeliveryDepth;
    bool handled = false;
    try {
        handled = QApplication::notify(receiver, event);
    } catch (...) {
        HoldFailure(std::current_exception());
    }
    --DeliveryDepth;
    // This delivery's failures, one box after another, the first first. A box runs its own message
    // loop; the deliveries in it show their own failures.
    while (HeldFailures.size() > heldBefore) {
        const std::exception_ptr failure = HeldFailures[heldBefore];
        HeldFailures.erase(HeldFailures.begin() + static_cast<std::ptrdiff_t>(heldBefore));
        ShowException(MessageOf(failure));
    }
    return handled;
}

void TApplication::HoldFailure(std::exception_ptr failure) noexcept {
    if (DeliveryDepth > 0) {
        try {
            HeldFailures.push_back(std::move(failure));
            return;
        } catch (...) { // no memory to hold it: show it now rather than lose it
        }
    }
    ShowException(MessageOf(std::move(failure)));
}

void TApplication::ShowCurrentException() {
    ShowException(MessageOf(std::current_exception()));
}

void TApplication::ShowException(const QString& message) {
    QString text = message;
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Chromata"), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText); // a file name is never markup
    box.exec();
}

void TApplication::ProcessMessages() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}
