// SPDX-License-Identifier: MIT
#include "SamplesFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

// Tries the folders by the program before the data folders and returns the first absolute one that
// exists, its ".." resolved (/usr/bin leads to /usr/share/chromata/samples), or an empty string;
// the overload without parameters passes this program's own locations.
QString SamplesFolder(const QString& programFolder, const QStringList& dataFolders) {
    QStringList candidates = {programFolder + "/../share/chromata/samples", programFolder + "/samples"};
    for (const QString& folder : dataFolders)
        candidates << folder + "/chromata/samples";
    for (const QString& candidate : candidates) {
        // A relative data folder would depend on the current folder: not one to trust.
        if (QDir::isAbsolutePath(candidate) && QFileInfo(candidate).isDir())
            return QDir::cleanPath(candidate);
    }
    return {};
}

QString SamplesFolder() {
    return SamplesFolder(QCoreApplication::applicationDirPath(),
                         QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation));
}
