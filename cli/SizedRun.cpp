// SPDX-License-Identifier: MIT
#include "SizedRun.h"

#include "ByteWorld.h"
#include "Console.h"
#include "Exception.h"
#include "ExitStatus.h"
#include "FrameSink.h"
#include "OpenPicture.h"
#include "PictureFile.h"
#include "Progress.h"
#include "RandomWorld.h"
#include "WorldPng.h"

#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// A picture refused for its size, before anything of that size is taken.
struct ETooSmallOrLarge {
    std::string message;
};

QString Pixels(std::int64_t width, std::int64_t height) {
    return QStringLiteral("%1 \u00D7 %2").arg(width).arg(height);
}

std::string TooSmall(const QString& picture, QSize pixels, WorldSize size) {
    return QStringLiteral("%1 is %2 pixels, smaller than a world of %3 cells (use --fit or --size picture)")
        .arg(picture, Pixels(pixels.width(), pixels.height()), Pixels(size.Width, size.Height))
        .toStdString();
}

// The picture at the world's size; for --size picture, the size is the picture's.
QImage SizedPicture(const TRunOptions& o, WorldSize& size) {
    QSize seen;
    QImage picture;
    try {
        picture = ReadPicture(o.picture.toStdString(), [&](QSize s) {
            seen = s;
            if (o.sizePicture) {
                if (!IsWorldSize({s.width(), s.height()}))
                    throw ETooSmallOrLarge{
                        QStringLiteral("%1 is %2 pixels; a world is %3..%4 cells a side and at most %5 "
                                       "cells (use --fit --size WxH)")
                            .arg(o.picture, Pixels(s.width(), s.height()))
                            .arg(MinWorldSide)
                            .arg(MaxWorldSide)
                            .arg(MaxWorldCells)
                            .toStdString()};
                return TPictureRequest{};
            }
            if (o.fit)
                return TPictureRequest{{}, s.scaled(size.Width, size.Height, Qt::KeepAspectRatioByExpanding)};
            if (s.width() < size.Width || s.height() < size.Height)
                throw ETooSmallOrLarge{TooSmall(o.picture, s, size)};
            return TPictureRequest{QRect(0, 0, size.Width, size.Height), {}};
        });
    } catch (const ETooSmallOrLarge& e) {
        throw EPlatformError(e.message);
    }
    if (picture.isNull())
        throw EPlatformError(QStringLiteral("%1 holds no picture").arg(o.picture).toStdString());
    if (o.sizePicture)
        size = {picture.width(), picture.height()};
    else if (o.fit)
        picture = FitPicture(picture, size.Width, size.Height);
    if (picture.width() != size.Width || picture.height() != size.Height)
        throw EPlatformError(TooSmall(o.picture, picture.size(), size));
    // As a 200 x 200 world's picture: alpha dropped, each pixel keeping the red, green and blue it stores.
    picture.convertTo(QImage::Format_RGB888);
    if (picture.isNull())
        throw EPlatformError("Out of memory");
    return picture;
}

// The world's cells as a 32-bit picture, `scale` x `scale` pixels a cell, as the window draws them.
QImage CellsImage(const std::vector<std::uint8_t>& rgb, WorldSize size, int scale) {
    QImage image(size.Width * scale, size.Height * scale, QImage::Format_RGB32);
    if (image.isNull())
        throw EPlatformError("Out of memory");
    for (int y = 0; y < size.Height; ++y) {
        const std::uint8_t* cell = rgb.data() + 3 * static_cast<std::size_t>(y) * size.Width;
        auto* line = reinterpret_cast<std::uint32_t*>(image.scanLine(y * scale));
        for (int x = 0; x < size.Width; ++x, cell += 3) {
            const std::uint32_t pixel =
                0xFF000000u | (std::uint32_t{cell[0]} << 16) | (std::uint32_t{cell[1]} << 8) | cell[2];
            std::fill_n(line + std::ptrdiff_t{x} * scale, scale, pixel);
        }
        for (int k = 1; k < scale; ++k)
            std::memcpy(image.scanLine(y * scale + k), line, static_cast<std::size_t>(image.bytesPerLine()));
    }
    return image;
}

// SavePng without a second copy of the picture: the texts go onto the picture itself, not onto a copy
// that setText would detach (a quarter of a gigabyte for a big world).
void SaveWithTexts(QImage image, const QList<QPair<QString, QString>>& texts, const QString& fileName) {
    for (const auto& [key, text] : texts)
        image.setText(key, text);
    SavePng(image, {}, fileName);
}

} // namespace

bool IsSizedRun(const TRunOptions& o) {
    return o.sizePicture || (o.size && *o.size != WorldSize{});
}

std::vector<std::uint8_t> SizedRandomWorld(std::uint64_t seed, WorldSize size) {
    std::vector<std::uint8_t> rgb(3 * static_cast<std::size_t>(CellsOf(size)));
    ForEachRandomCell(
        seed,
        [&](int x, int y, TCellColour c) {
            std::uint8_t* cell = rgb.data() + 3 * (static_cast<std::size_t>(y) * size.Width + x);
            cell[0] = c.red, cell[1] = c.green, cell[2] = c.blue;
        },
        size);
    return rgb;
}

std::vector<std::uint8_t> SizedStart(const TRunOptions& o, WorldSize& size) {
    size = o.size.value_or(WorldSize{});
    if (o.randomSeed)
        return SizedRandomWorld(*o.randomSeed, size);
    const QImage picture = SizedPicture(o, size);
    std::vector<std::uint8_t> rgb(3 * static_cast<std::size_t>(CellsOf(size)));
    const std::size_t row = 3 * static_cast<std::size_t>(size.Width);
    for (int y = 0; y < size.Height; ++y)
        std::memcpy(rgb.data() + y * row, picture.constScanLine(y), row);
    return rgb;
}

int RunSized(const TRunOptions& o) {
    WorldSize size;
    std::vector<std::uint8_t> rgb;
    try {
        rgb = SizedStart(o, size);
    } catch (const EPlatformError& e) {
        const QString message = QString::fromStdString(e.Message());
        Say(message.contains(o.picture) ? message
                                        : QStringLiteral("Cannot read \"%1\": %2").arg(o.picture, message));
        return ExitFileFailure;
    }
    if (CellsOf(size) * o.scale * o.scale > MaxSizedPixels) {
        Say(TooManyPixels(size, o.scale));
        return ExitBadUsage;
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
        const auto write = [&](std::int64_t generation) {
            world.ReadOut(rgb);
            frames->WriteImage(CellsImage(rgb, size, o.scale), generation);
        };
        TProgress progress(o.generations, "generations", TProgress::WantedOnStderr(o.quiet));
        if (frames)
            write(0);
        // Counts up to the last generation and no further, as a 200 x 200 run does.
        for (std::int64_t generation = 0; generation < o.generations;) {
            ++generation;
            world.Step();
            progress.Advance();
            if (frames && generation % o.every == 0)
                write(generation);
        }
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
