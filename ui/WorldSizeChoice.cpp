// SPDX-License-Identifier: MIT
#include "WorldSizeChoice.h"

#include <QSettings>

namespace {

// The size for new worlds has two sources: a value held for this run, which wins while it is set,
// and a settings text, parsed again on each call that needs it.
const QString WorldSizeKey = QStringLiteral("WorldSize");

std::optional<TWorldSizeRead> StartChoice;

} // namespace

TWorldSizeRead WorldSizeChoice() {
    if (StartChoice)
        return *StartChoice;
    const TWorldSizeRead remembered = ReadWorldSize(QSettings().value(WorldSizeKey).toString());
    return remembered.Ok() ? remembered : TWorldSizeRead{};
}

void RememberWorldSize(const TWorldSizeRead& choice) {
    // Otherwise the start's choice would go on hiding the new one.
    StartChoice.reset();
    QSettings().setValue(WorldSizeKey, WorldSizeText(choice));
}

void SetStartWorldSize(std::optional<TWorldSizeRead> choice) {
    StartChoice = choice;
}

bool IsDefaultWorldSize(const TWorldSizeRead& choice) {
    // A picture choice may carry the default size too.
    return !choice.picture && choice.size == WorldSize{};
}

QString WorldSizeText(const TWorldSizeRead& choice) {
    return choice.picture ? QStringLiteral("picture")
                          : QStringLiteral("%1x%2").arg(choice.size.Width).arg(choice.size.Height);
}
