// Writing a picture as a PNG file whole or not at all: the window's "Save View As PNG" and, with text
// chunks naming what made it, the world written one pixel per cell.
#pragma once

#include <QImage>
#include <QMap>
#include <QString>

// Writes `image` to `fileName` as PNG, with one text chunk per entry of `textChunks` (key, text). The
// file is written under a temporary name beside it and renamed into place when complete, so a failure
// leaves neither a partial file nor any change to a file of that name. On failure throws EPlatformError
// "Cannot write "NAME": reason".
void SaveImageAsPng(const QImage& image, const QString& fileName,
                    const QMap<QString, QString>& textChunks = {});
