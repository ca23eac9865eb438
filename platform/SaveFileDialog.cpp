// SPDX-License-Identifier: MIT
#include "SaveFileDialog.h"

#include "FileNameField.h"

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QStringList>

QString AskSaveFileName(QWidget* owner, const TSaveFileRequest& request) {
    QFileDialog dialog(owner, request.title);
    dialog.setObjectName(request.dialogName);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave); // asks before replacing a file
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters({request.nameFilter, QStringLiteral("All files (*)")});
    dialog.setDefaultSuffix(request.suffix);
    if (!request.folder.isEmpty())
        dialog.setDirectory(request.folder);
    dialog.selectFile(request.suggestedName);
    if (QLineEdit* nameField = FileNameField(dialog)) {
        // Enter saves what was typed or pasted; a completion list would take that first Enter for itself.
        nameField->setCompleter(nullptr);
        nameField->setFocus();
        nameField->selectAll(); // typing replaces the suggestion
    }
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QStringList chosen = dialog.selectedFiles();
    return chosen.isEmpty() ? QString() : chosen.first();
}
