// SPDX-License-Identifier: MIT
#include "Console.h"

#include <QtGlobal>

#include <cstdio>

QString UnknownOption(const QString& item) {
    qsizetype dashes = 0;
    while (dashes < 2 && dashes < item.size() && item[dashes] == u'-')
        ++dashes;
    const QString name = item.mid(dashes);
    return QStringLiteral("Unknown option '%1'.").arg(name.left(name.indexOf(u'=')));
}

QString MissingValue(const QString& item) {
    return QStringLiteral("Missing value after '%1'.").arg(item);
}

void Say(const QString& line) {
    std::fprintf(stderr, "chromata-run: %s\n", line.toLocal8Bit().constData());
}

void QuietToolkit() {
    // Never a window: the atlas's labels need fonts, not a display, so this runs over SSH and in CI.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // stderr carries the runner's own one-line messages and the progress bar; the toolkit's notes
    // (such as the missing XDG_RUNTIME_DIR of a bare SSH session) are not for the user of a batch tool.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::fprintf(stderr, "chromata-run: %s\n", message.toLocal8Bit().constData());
    });
}
