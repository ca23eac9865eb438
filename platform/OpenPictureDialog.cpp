#include "OpenPictureDialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QStringList>
#include <QWidget>

TOpenPictureDialog::TOpenPictureDialog(QWidget* owner) : QObject(owner), owner_(owner) {}

bool TOpenPictureDialog::Execute() {
    QFileDialog dialog(owner_);
    dialog.setObjectName(QStringLiteral("OpenPictureDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Any name is accepted, also one that does not exist: the load then says why it failed.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters({QStringLiteral("Bitmaps (*.bmp)"), QStringLiteral("All files (*)")});
    const QString folder = fileName_.isEmpty() ? initialDir_ : QFileInfo(fileName_).absolutePath();
    if (!folder.isEmpty())
        dialog.setDirectory(folder);
    if (auto* nameField = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
        // Enter opens what was typed or pasted; a completion list would take that first Enter for itself.
        nameField->setCompleter(nullptr);
        nameField->setFocus();
    }
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty())
        return false;
    fileName_ = chosen.first();
    return true;
}
