#include "Run.h"

#include "FrameSink.h"
#include "Generation.h"
#include "Neighbours.h"
#include "OpenPicture.h"
#include "Progress.h"
#include "SourcePicture.h"

void OpenRunPicture(TBitmap& picture, const QString& fileName, bool fit) {
    OpenPicture(picture, fileName.toStdString(), fit ? TPictureFit::WholePicture : TPictureFit::TopLeft);
}

void ResetRun(TWorld& world, const TBitmap& picture, int rule, const std::array<int, 3>& divisors) {
    LoadWorldFromBitmap(picture, world);
    ClearNextPlanes(world);
    world.Rule = rule;
    world.DivisorRed = divisors[0];
    world.DivisorGreen = divisors[1];
    world.DivisorBlue = divisors[2];
}

void RunGenerations(TWorld& world, std::int32_t generations, int every, TFrameSink* sink,
                    TProgress* progress) {
    if (sink)
        sink->Write(world, 0);
    std::int32_t untilWrite = every;
    for (std::int32_t generation = 1; generation <= generations; ++generation) {
        StepGeneration(world);
        if (progress)
            progress->Advance();
        if (--untilWrite == 0) {
            untilWrite = every;
            if (sink)
                sink->Write(world, generation);
        }
    }
}
