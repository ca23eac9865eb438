// SPDX-License-Identifier: MIT
// The open dialog for pictures: modal, the toolkit's own file dialog (the same on every desktop), listing
// every picture type the machine reads, with the file-name field focused so any path can be typed or
// pasted, whatever the filter shows.
#pragma once

#include <QObject>
#include <QString>

#include <string>

class QWidget;

class TOpenPictureDialog : public QObject {
    Q_OBJECT

public:
    explicit TOpenPictureDialog(QWidget* owner);

    // The folder the dialog opens in.
    void SetInitialDir(const QString& folder) { initialDir_ = folder; }

    // Shows the dialog and waits; true when the user chose a file name (which need not exist).
    bool Execute();
    // The last chosen file name, as given to the loader.
    std::string FileName() const { return fileName_.toStdString(); }

    // The dialog's type filters: every picture type the machine's image readers know, BMP first, then
    // all files.
    static QStringList NameFilters();

private:
    QWidget* owner_;
    QString initialDir_;
    QString fileName_;
};
