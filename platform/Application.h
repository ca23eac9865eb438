// SPDX-License-Identifier: MIT
// The application object: what the program asks of the toolkit's application. It runs the message
// loop, lets pending messages run from inside a handler, and shows any failure of an event handler in
// the standard error box, after which the program goes on.
#pragma once

#include <QApplication>
#include <QString>

#include <exception>
#include <utility>

class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv);

    // Delivers one event; a failure of the handler it reaches is shown, and the loop goes on.
    bool notify(QObject* receiver, QEvent* event) override;

    // The standard error box: the message under the application's title with the stop icon, a full
    // stop added unless the message is empty or already ends with one.
    static void ShowException(const QString& message);
    // Shows the current exception (call from a catch block) with its FailureMessage (Exception.h).
    static void ShowCurrentException();

    // Handles every message waiting in the queue, with its handlers, and returns when it is empty.
    static void ProcessMessages();

    // Runs an event handler. The toolkit's widgets are built without exception support, so a failure
    // must not unwind through them: it is held here until the event's delivery returns to notify(),
    // which shows every failure held, one box after another. Outside any event delivery it is shown
    // at once.
    template <class Handler> static void RunHandler(Handler&& handler) noexcept {
        try {
            std::forward<Handler>(handler)();
        } catch (...) {
            HoldFailure(std::current_exception());
        }
    }

private:
    static void HoldFailure(std::exception_ptr failure) noexcept;
};
