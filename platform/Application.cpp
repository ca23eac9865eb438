#include "Application.h"

#include "Exception.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QMessageBox>

namespace {

int DeliveryDepth = 0;          // notify() calls in progress
std::exception_ptr HeldFailure; // a handler's failure waiting for its notify() to show it

// Only the platform's own failures carry a message for the user.
QString MessageOf(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const EPlatformError& e) {
        return QString::fromStdString(e.Message());
    } catch (...) {
        return QString();
    }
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

} // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("Chromata"));
    AddTahomaIfMissing();
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    ++DeliveryDepth;
    bool handled = false;
    try {
        handled = QApplication::notify(receiver, event);
    } catch (...) {
        HeldFailure = std::current_exception();
    }
    --DeliveryDepth;
    if (HeldFailure)
        ShowException(MessageOf(std::exchange(HeldFailure, nullptr)));
    return handled;
}

void TApplication::HoldFailure(std::exception_ptr failure) noexcept {
    if (DeliveryDepth > 0) {
        HeldFailure = std::move(failure);
        return;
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
