// SPDX-License-Identifier: MIT
#include "RunStart.h"

#include "Neighbours.h"
#include "OpenPicture.h"
#include "SourcePicture.h"

// Reads a run's picture and sets a world to its first generation, with the rule and divisors it
// will use.
void OpenRunPicture(TBitmap& picture, const QString& fileName, bool fit) {
    OpenPicture(picture, fileName.toStdString(), fit ? TPictureFit::WholePicture : TPictureFit::TopLeft);
}

void ResetRun(TWorld& world, const TBitmap& picture, const RuleChoice& rule,
              const std::array<int, 3>& divisors) {
    // Comes first: a picture refused here throws before the rule or divisors change.
    LoadWorldFromBitmap(picture, world);
    ClearNextPlanes(world);
    world.Rule = rule;
    world.DivisorRed = divisors[0];
    world.DivisorGreen = divisors[1];
    world.DivisorBlue = divisors[2];
}
