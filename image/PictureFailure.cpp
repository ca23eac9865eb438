// SPDX-License-Identifier: MIT
#include "PictureFailure.h"

#include "Exception.h"

namespace {

// Keeps a failure's own message when it already contains the picture's name and otherwise puts the
// name in front; the two public functions differ in whether the name must stand in quotes.
QString CannotRead(const QString& picture, const QString& message) {
    return QStringLiteral("Cannot read \"%1\": %2").arg(picture, message);
}

} // namespace

QString PictureFailure(const QString& picture, const EPlatformError& e) {
    const QString message = QString::fromStdString(e.Message());
    return message.contains(picture) ? message : CannotRead(picture, message);
}

QString RunPictureFailure(const QString& picture, const EPlatformError& e) {
    const QString message = QString::fromStdString(e.Message());
    return message.contains(u'"' + picture + u'"') ? message : CannotRead(picture, message);
}
