// SPDX-License-Identifier: MIT
// Opening a picture file as the source picture: read it, then keep only what the world can use.
#pragma once

#include "Bitmap.h"

#include <QImage>

#include <string>

enum class TPictureFit {
    TopLeft,     // the picture's top-left 200 x 200 pixels (less where the picture is smaller)
    WholePicture // scaled smoothly so its shorter side is 200 pixels, then its centre 200 x 200
};

// Replaces `target` by the picture in `fileName` (any format ReadPicture reads: PictureFile.h), holding
// at most 200 x 200 pixels as 24-bit rows. On failure throws EPlatformError with the message for the
// user and leaves `target` exactly as it was. An empty file gives an empty picture, as it always has.
//
// WholePicture scales the centre square of the picture (its side the shorter side) to 200 x 200: the
// same pixels as scaling the whole and cutting out its centre, without ever holding the scaled whole.
void OpenPicture(TBitmap& target, const std::string& fileName, TPictureFit fit);

// `picture` scaled smoothly to cover width x height pixels, then its centre width x height: WholePicture's
// fit for a world of any size (200 x 200: the same pixels).
QImage FitPicture(const QImage& picture, int width, int height);
