// SPDX-License-Identifier: MIT
// The file-name field of the toolkit's own file dialog, found by public means, so the open and save
// dialogs can focus it: a typed or pasted full path and Enter then choose that file at once.
#pragma once

class QFileDialog;
class QLineEdit;

// The field the dialog's "File name" label stands for (the only label with a text field as its buddy),
// or null.
QLineEdit* FileNameField(const QFileDialog& dialog);
