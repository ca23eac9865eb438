// SPDX-License-Identifier: MIT
#include "PictureFailure.h"

#include "Exception.h"

// Wraps the message only if it lacks the picture's name, so that the name is not given twice.
QString PictureFailure(const QString& picture, const EPlatformError& e) {
    const QString message = QString::fromStdString(e.Message());
    return message.contains(picture) ? message
                                     : QStringLiteral("Cannot read \"%1\": %2").arg(picture, message);
}
