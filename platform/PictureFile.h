// SPDX-License-Identifier: MIT
// Reading a picture file of any format Qt's image readers know, checked before it is trusted.
//
// What a file is depends on its bytes alone, never its name: a file starting with "BM" is a BMP and takes
// the checked BMP path (BmpHeader.h); any other goes to whichever of Qt's readers recognises its content.
// Only regular files are read, the size the header gives is checked before any pixel memory is taken,
// and a picture a reader hands back incomplete (cut short or corrupt) is refused rather than shown.
#pragma once

#include <QImage>
#include <QRect>
#include <QSize>

#include <functional>
#include <string>

// The messages of a refused picture.
inline constexpr const char* PictureNotValid = "Bitmap image is not valid";
inline constexpr const char* PictureDamaged = "The picture is damaged or incomplete";
// "The picture is W x H pixels, larger than the 89 megapixels this program opens": a picture, other than
// a BMP, whose size is above the guard (MaxPictureBytes as 24-bit rows, BmpHeader.h).
std::string PictureTooLarge(int width, int height);

// What of a picture the caller keeps, chosen once its upright size is known.
struct TPictureRequest {
    // Empty: the whole picture. Otherwise only these pixels (upright, inside the picture) are kept, and
    // a reader that can decode just them does.
    QRect Region;
    // Valid: the whole picture is wanted at about this size; a reader that can decode at a reduced
    // size (JPEG) decodes at this size, any other decodes whole. Not used with a region.
    QSize ScaledSize;
};

// The picture in `fileName`, upright (a photo's orientation applied), reduced to what `choose` keeps
// (ScaledSize aside, which a reader may ignore). `choose` is told the upright size, before anything is
// decoded whenever the header gives it. The image's format is whatever the reader gave: the caller
// converts. An empty file gives a null image. Throws EPlatformError with the message for the user:
// "Cannot open file "NAME". REASON" (missing, unreadable, not a regular file), "Stream read error" (a
// file too short to be any picture), PictureNotValid (no reader takes it, or it is a BMP too large),
// PictureTooLarge (any other picture too large, refused before its pixels are decoded whenever its
// header gives its size), PictureDamaged.
QImage ReadPicture(const std::string& fileName, const std::function<TPictureRequest(QSize)>& choose);
