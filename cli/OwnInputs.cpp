// SPDX-License-Identifier: MIT
#include "OwnInputs.h"

#include "Exception.h"

#include <QFile>

#include <sys/stat.h>

// Compares each output's stat result with that of every input and throws at the first match, so a
// link or another spelling of the path is still caught.
void RefuseOwnInputs(const QStringList& outputs, const std::vector<std::pair<QString, QString>>& inputs) {
    for (const QString& output : outputs) {
        struct stat out {};
        // A failed stat, as for an output not created yet, skips the output.
        if (::stat(QFile::encodeName(output).constData(), &out) != 0)
            continue;
        for (const auto& [input, what] : inputs) {
            struct stat in {};
            if (::stat(QFile::encodeName(input).constData(), &in) == 0 && in.st_dev == out.st_dev &&
                in.st_ino == out.st_ino)
                throw EPlatformError("Cannot write \"" + output.toStdString() + "\": it is " +
                                     what.toStdString() + ", which would be lost");
        }
    }
}
