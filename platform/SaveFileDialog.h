// SPDX-License-Identifier: MIT
// The save dialog: modal, the toolkit's own file dialog (the same on every desktop), opening in a given
// folder with a suggested name, the file-name field focused so a typed or pasted full path and Enter
// save at once, and the toolkit's question before an existing file is replaced.
#pragma once

#include <QString>

class QWidget;

struct TSaveFileRequest {
    QString dialogName;    // the dialog's object name
    QString title;         // "Save World As PNG"
    QString nameFilter;    // "PNG pictures (*.png)"
    QString suffix;        // "png": added to a name typed without one
    QString folder;        // where it opens
    QString suggestedName; // "chromata-gen2355.png"
};

// Shows the dialog over `owner` and waits; the chosen file's full path, or an empty string when the user
// cancelled.
QString AskSaveFileName(QWidget* owner, const TSaveFileRequest& request);
