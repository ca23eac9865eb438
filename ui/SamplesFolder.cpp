#include "SamplesFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString SamplesFolder() {
    const QString besideProgram = QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../samples");
    if (QFileInfo(besideProgram).isDir())
        return besideProgram;
    const QString inSourceTree = QStringLiteral(CHROMATA_SOURCE_DIR "/samples");
    if (QFileInfo(inSourceTree).isDir())
        return inSourceTree;
    return {};
}
