// SPDX-License-Identifier: MIT
#include "SaveCommands.h"

#include "Recording.h"
#include "RunState.h"
#include "SaveFileDialog.h"
#include "SizedWorld.h"
#include "WindowView.h"
#include "WorldDrawing.h"
#include "WorldPng.h"

#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSettings>
#include <QStandardPaths>

namespace {

// AskFile writes this key and SaveFolder reads it, so PNG saves and video recordings share one
// remembered folder.
const QString SaveFolderKey = QStringLiteral("SaveFolder");

// Asks for a file to save; remembers its folder, also when the save then fails (the user was looking
// there). Empty when cancelled.
QString AskFile(QWidget* owner, const QString& dialogName, const QString& title, const QString& filter,
                const QString& suffix, const QString& suggestedName) {
    const QString fileName =
        AskSaveFileName(owner, {dialogName, title, filter, suffix, SaveFolder(), suggestedName});
    // A cancelled dialog leaves the remembered folder as it was. The path is stored absolute, so
    // it does not depend on the directory the next start runs from.
    if (!fileName.isEmpty())
        QSettings().setValue(SaveFolderKey, QFileInfo(fileName).absolutePath());
    return fileName;
}

// At generation 250 this gives chromata-gen250.png, for the world and the view alike.
QString PngName(const TRunState& run) {
    return QStringLiteral("chromata-gen%1.png").arg(run.IterationCount);
}

const QString PngFilter = QStringLiteral("PNG pictures (*.png)");

} // namespace

QString SaveFolder() {
    const QString remembered = QSettings().value(SaveFolderKey).toString();
    // The remembered folder may have been deleted or unmounted since; then the pictures folder is
    // used, or home when that is missing too.
    if (!remembered.isEmpty() && QFileInfo(remembered).isDir())
        return remembered;
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    return !pictures.isEmpty() && QFileInfo(pictures).isDir() ? pictures : QDir::homePath();
}

void SaveWorldAsPng(QWidget* owner, const TRunState& run, const QString& picturePath) {
    const QString fileName =
        AskFile(owner, QStringLiteral("SaveWorldDialog"), QStringLiteral("Save World As PNG"), PngFilter,
                QStringLiteral("png"), PngName(run));
    if (fileName.isEmpty())
        return;
    // Built after the dialog closes, so the count is the one at saving, even if it differs from
    // the suggested name's. The rule and divisors come from run.World also while a sized world is
    // shown, since that one takes them from there.
    const TWorldPngInfo info = WorldPngInfo(run.World, run.IterationCount, picturePath);
    // A sized world keeps its cells outside run.World, so saving run.World here would write the
    // wrong cells.
    if (SizedWorldShown())
        SaveSizedWorld(info, fileName);
    else
        SaveWorldPng(run.World, info, 1, fileName);
}

void SaveViewAsPng(QWidget* owner, const TRunState& run, const QString& picturePath) {
    const QString fileName =
        AskFile(owner, QStringLiteral("SaveViewDialog"), QStringLiteral("Save View As PNG"), PngFilter,
                QStringLiteral("png"), PngName(run));
    if (!fileName.isEmpty()) // the view's own pixels, with the same account of how they came about
        SavePng(ShownView(), WorldPngTexts(WorldPngInfo(run.World, run.IterationCount, picturePath)),
                fileName);
}

void CopyView() {
    QGuiApplication::clipboard()->setImage(ShownView());
}

void RecordVideoOrStop(QWidget* owner) {
    // Stopping returns before the dialog, so it never asks for a file.
    if (IsRecording()) {
        StopRecording();
        return;
    }
    // Local time, year first, so names sort by age; 21:05:07 becomes 210507, without colons, which
    // some file systems refuse.
    const QString suggested =
        QStringLiteral("chromata-%1.mp4")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HHmmss")));
    const QString fileName =
        AskFile(owner, QStringLiteral("RecordVideoDialog"), QStringLiteral("Record Video"),
                QStringLiteral("MP4 videos (*.mp4)"), QStringLiteral("mp4"), suggested);
    if (!fileName.isEmpty())
        StartRecording(fileName);
}
