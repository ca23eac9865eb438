// SPDX-License-Identifier: MIT
#include "FileNameField.h"

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>

QLineEdit* FileNameField(const QFileDialog& dialog) {
    // The cast gives null for a label with no buddy or another kind, so the search goes on.
    for (QLabel* label : dialog.findChildren<QLabel*>())
        if (auto* field = qobject_cast<QLineEdit*>(label->buddy()))
            return field;
    return nullptr;
}
