#include "OpenPicture.h"

#include "World.h"

#include <QImage>

#include <algorithm>

void OpenPicture(TBitmap& target, const std::string& fileName, TPictureFit fit) {
    TBitmap loaded;
    loaded.LoadFromFile(fileName);
    QImage picture = loaded.Image();
    if (!picture.isNull() && fit == TPictureFit::WholePicture) {
        const QSize scaled = picture.size().scaled(GridSize, GridSize, Qt::KeepAspectRatioByExpanding);
        picture = picture.scaled(scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        picture = picture.copy((picture.width() - GridSize) / 2, (picture.height() - GridSize) / 2, GridSize,
                               GridSize);
    } else if (!picture.isNull()) {
        picture =
            picture.copy(0, 0, std::min(picture.width(), GridSize), std::min(picture.height(), GridSize));
    }
    target.AssignPicture(picture);
}
