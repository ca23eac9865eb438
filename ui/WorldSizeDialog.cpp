// SPDX-License-Identifier: MIT
#include "WorldSizeDialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Builds a modal dialog, runs it and turns the checked radio button into a size. One check, run on
// changes and once before the dialog shows, keeps the side boxes and OK in step with the choice,
// and a size is tested again after OK. The widgets belong to the dialog, which lives on the stack,
// so their values are read before the function returns.
QSpinBox* SideBox(QDialog& dialog, const QString& name, int value) {
    auto* box = new QSpinBox(&dialog);
    box->setObjectName(name);
    // The range comes before the value, because a spin box clamps a value to the range it has at
    // that moment: under Qt's default 0 to 99, a side of 200 would become 99.
    box->setRange(MinWorldSide, MaxWorldSide);
    box->setValue(value);
    return box;
}

} // namespace

std::optional<TWorldSizeRead> AskWorldSize(QWidget* owner, const TWorldSizeRead& current) {
    QDialog dialog(owner);
    dialog.setObjectName(QStringLiteral("WorldSizeDialog"));
    dialog.setWindowTitle(QStringLiteral("World Size"));
    auto* standard = new QRadioButton(QStringLiteral("200 × 200"), &dialog);
    standard->setObjectName(QStringLiteral("SizeStandard"));
    auto* picture = new QRadioButton(QStringLiteral("The picture's own size"), &dialog);
    picture->setObjectName(QStringLiteral("SizePicture"));
    auto* chosen = new QRadioButton(QStringLiteral("Width × Height"), &dialog);
    chosen->setObjectName(QStringLiteral("SizeChosen"));
    const bool isStandard = !current.picture && current.size == WorldSize{};
    (current.picture ? picture : isStandard ? standard : chosen)->setChecked(true);
    QSpinBox* width = SideBox(dialog, QStringLiteral("SizeWidth"), current.size.Width);
    QSpinBox* height = SideBox(dialog, QStringLiteral("SizeHeight"), current.size.Height);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

    auto chosenSize = [width, height] { return WorldSize{width->value(), height->value()}; };
    // The sides are each within their range; only their product can be too many cells.
    auto check = [=] {
        width->setEnabled(chosen->isChecked());
        height->setEnabled(chosen->isChecked());
        // 16384 by 16384 has both sides in range but makes 268,435,456 cells, so OK goes grey.
        // With another choice the boxes do not count and OK stays enabled.
        buttons->button(QDialogButtonBox::Ok)->setEnabled(!chosen->isChecked() || IsWorldSize(chosenSize()));
    };
    for (QRadioButton* choice : {standard, picture, chosen})
        QObject::connect(choice, &QRadioButton::toggled, &dialog, check);
    for (QSpinBox* side : {width, height})
        QObject::connect(side, &QSpinBox::valueChanged, &dialog, check);
    // The first checked button and side values were set before the connections, so no signal has
    // run the check yet.
    check();

    auto* sides = new QHBoxLayout;
    sides->addWidget(width);
    sides->addWidget(new QLabel(QStringLiteral("×"), &dialog));
    sides->addWidget(height);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(standard);
    layout->addWidget(picture);
    layout->addWidget(chosen);
    layout->addLayout(sides);
    layout->addWidget(new QLabel(QStringLiteral("At most 67,108,864 cells."), &dialog));
    layout->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // For the standard choice neither branch below applies and the default size stays.
    TWorldSizeRead read;
    if (picture->isChecked())
        read.picture = true;
    else if (chosen->isChecked())
        read.size = chosenSize();
    if (!read.picture && !IsWorldSize(read.size))
        return std::nullopt;
    return read;
}
