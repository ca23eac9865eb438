// SPDX-License-Identifier: MIT
// What the runner says when a world of another size cannot start from its picture: the same text from a
// single run and from a survey.
#pragma once

#include <QString>

class EPlatformError;

// `e`'s message as it is when it names `picture` (its size is what is wrong), else "Cannot read
// "PICTURE": ...".
QString PictureFailure(const QString& picture, const EPlatformError& e);
