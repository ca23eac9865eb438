// SPDX-License-Identifier: MIT
// What is said when a world cannot start from its picture: the picture's own message when it names the
// file, else "Cannot read "PICTURE": ...". The same text from the runner's single runs and surveys and
// from the Python module.
#pragma once

#include <QString>

class EPlatformError;

// For a world of another size than 200 x 200 (SizedStart.h): `e`'s message as it is when it names
// `picture` (its size is what is wrong), else "Cannot read "PICTURE": ...".
QString PictureFailure(const QString& picture, const EPlatformError& e);

// For the window's 200 x 200 world (OpenRunPicture, RunStart.h): `e`'s message as it is when it names
// "PICTURE" in quotes, else "Cannot read "PICTURE": ...".
QString RunPictureFailure(const QString& picture, const EPlatformError& e);
