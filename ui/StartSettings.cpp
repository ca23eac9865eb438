// SPDX-License-Identifier: MIT
#include "StartSettings.h"

#include "Unit1.h"
#include "WorldSizeChoice.h"

#include <QAction>

void StartWith(TForm1& form, const TCommandLine& line) {
    if (line.rule && line.rule->IsBuiltIn())
        form.ComboBoxRule->setCurrentIndex(line.rule->Number());
    if (line.rule && line.rule->IsCustom())
        form.ApplyCustomRule(*line.rule);
    if (line.divisors) {
        form.TrackBarRed->setValue((*line.divisors)[0]);
        form.TrackBarGreen->setValue((*line.divisors)[1]);
        form.TrackBarBlue->setValue((*line.divisors)[2]);
    }
    // The command reproduces a survey's run, which a remembered fit must not change; setChecked leaves
    // the remembered setting alone (only the user's click writes it).
    if (line.SetsTheWorld())
        form.ActionFitWholePicture->setChecked(line.fit);
    if (line.size)
        SetStartWorldSize(*line.size);
    if (!line.picture.isEmpty())
        form.OpenPictureSoon(line.picture);
    if (line.randomSeed)
        form.OpenRandomWorldSoon(*line.randomSeed);
    if (line.size && line.picture.isEmpty() && !line.randomSeed)
        form.OpenNothingSoon();
}
