/*
 * Encodes the image through a QImageWriter into a QSaveFile, whose temporary file takes the
 * target's place only at commit. A step that fails goes to Fail, which throws, so no later step
 * runs.
 */
#include "PictureFile.h"

#include "Exception.h"

#include <QImageWriter>
#include <QSaveFile>

namespace {

[[noreturn]] void Fail(const QString& fileName, const QString& reason) {
    throw EPlatformError("Cannot write \"" + fileName.toStdString() + "\": " + reason.toStdString());
}

} // namespace

void SaveImageAsPng(const QImage& image, const QString& fileName, const QMap<QString, QString>& textChunks) {
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        Fail(fileName, file.errorString());
    QImageWriter writer(&file, "png");
    // Text has to be set before write(), which puts it into the PNG as it encodes.
    for (auto chunk = textChunks.cbegin(); chunk != textChunks.cend(); ++chunk)
        writer.setText(chunk.key(), chunk.value());
    if (!writer.write(image)) {
        // A failed write of the device says why in the device's error; the writer's own says less.
        const QString reason = writer.error() == QImageWriter::DeviceError && !file.errorString().isEmpty()
                                   ? file.errorString()
                                   : writer.errorString();
        // Cancelling gives the file an error text of its own, so the reason is taken before it.
        file.cancelWriting();
        Fail(fileName, reason);
    }
    if (!file.commit())
        Fail(fileName, file.errorString());
}
