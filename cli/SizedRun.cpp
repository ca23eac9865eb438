// SPDX-License-Identifier: MIT
#include "SizedRun.h"

#include "Atlas.h"
#include "ByteWorld.h"
#include "CellsImage.h"
#include "Console.h"
#include "Exception.h"
#include "ExitStatus.h"
#include "FrameSink.h"
#include "PictureFailure.h"
#include "Progress.h"
#include "WorldPng.h"

#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// SavePng without a second copy of the picture: the texts go onto the picture itself, not onto a copy
// that setText would detach (a quarter of a gigabyte for a big world).
void SaveWithTexts(QImage image, const QList<QPair<QString, QString>>& texts, const QString& fileName) {
    for (const auto& [key, text] : texts)
        image.setText(key, text);
    SavePng(image, {}, fileName);
}

} // namespace

TSizedSource SizedSourceOf(const TRunOptions& o) {
    return {o.picture, o.randomSeed, o.fit, o.sizePicture, o.size.value_or(WorldSize{})};
}

bool IsSizedRun(const TRunOptions& o) {
    return o.sizePicture || (o.size && *o.size != WorldSize{});
}

int RunSized(const TRunOptions& o) {
    WorldSize size;
    std::vector<std::uint8_t> rgb;
    try {
        rgb = SizedStart(SizedSourceOf(o), size);
    } catch (const EPlatformError& e) {
        Say(PictureFailure(o.picture, e));
        return ExitFileFailure;
    }
    if (CellsOf(size) * o.scale * o.scale > MaxSizedPixels) {
        Say(TooManyPixels(size, o.scale));
        return ExitBadUsage;
    }
    if (!o.video.isEmpty() && !VideoTakes(size, o.scale)) {
        Say(TooLargeForVideo(size, o.scale));
        return ExitBadUsage;
    }
    if (!o.atlas.isEmpty()) {
        const TAtlasLayout layout(o, size);
        if (const QString tooMany = TooManyAtlasPixels(layout.Tiles(), size, o.scale); !tooMany.isEmpty()) {
            Say(tooMany);
            return ExitBadUsage;
        }
        try {
            WriteAtlas(
                o, [&](int jobs, TProgress& progress) { return MakeAtlas(o, size, rgb, jobs, &progress); });
            return ExitSuccess;
        } catch (...) {
            Say(QString::fromStdString(FailureMessage(std::current_exception())));
            return ExitStatusOf(std::current_exception());
        }
    }
    try {
        ByteWorld world(size);
        world.Load(size, rgb, true);
        world.SetThreads(o.jobs);
        world.SetRule(o.rule.rule, o.divisors[0], o.divisors[1], o.divisors[2]);
        TWorldPngInfo info{
            o.rule.rule, o.divisors[0], o.divisors[1], o.divisors[2], 0, QFileInfo(o.picture).fileName()};
        std::unique_ptr<TPngFrames> frames;
        if (!o.frames.isEmpty())
            frames = std::make_unique<TPngFrames>(o.frames, o.scale, info);
        std::unique_ptr<TCellsVideo> video;
        if (!o.video.isEmpty())
            video = std::make_unique<TCellsVideo>(o.video, size, o.scale);
        const bool writes = frames || video;
        const auto write = [&](std::int64_t generation) {
            world.ReadOut(rgb);
            if (frames)
                frames->WriteImage(CellsImage(rgb, size, o.scale), generation);
            if (video)
                video->Write(rgb);
        };
        TProgress progress(o.generations, "generations", TProgress::WantedOnStderr(o.quiet));
        if (writes)
            write(0);
        // A run that looks at nothing but the last generation steps a big world several generations a
        // pass over its planes, the same world as one at a time.
        const int pass =
            !writes && world.Bytes() > ByteWorld::BlockedAbove ? ByteWorld::BlockedGenerations : 1;
        // Counts up to the last generation and no further, as a 200 x 200 run does.
        for (std::int64_t generation = 0; generation < o.generations;) {
            const int steps = static_cast<int>(std::min<std::int64_t>(pass, o.generations - generation));
            generation += steps;
            if (steps == 1)
                world.Step();
            else
                world.StepMany(steps);
            progress.Advance(steps);
            if (writes && generation % o.every == 0)
                write(generation);
        }
        if (video)
            video->Finish();
        progress.Finish();
        if (!o.output.isEmpty()) {
            world.ReadOut(rgb);
            info.generation = o.generations;
            QImage image = CellsImage(rgb, size, o.scale);
            std::vector<std::uint8_t>().swap(rgb); // a big world's bytes are not kept while it is written
            SaveWithTexts(std::move(image), WorldPngTexts(info), o.output);
        }
        return ExitSuccess;
    } catch (...) {
        Say(QString::fromStdString(FailureMessage(std::current_exception())));
        return ExitStatusOf(std::current_exception());
    }
}
