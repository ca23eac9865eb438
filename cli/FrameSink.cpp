// SPDX-License-Identifier: MIT
#include "FrameSink.h"

#include "CellsImage.h"
#include "Exception.h"
#include "H264Writer.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <filesystem>
#include <system_error>

// Turns the worlds of a run into output, as numbered PNG files or as video frames, behind one
// interface. The caller passes each chosen generation to Write and calls Finish after the last;
// TSinks forwards both calls to the sinks it owns. The PNG folder is made on construction, where a
// folder that already exists is no error.
TPngFrames::TPngFrames(const QString& folder, int scale, const TWorldPngInfo& info)
    : folder_(folder), scale_(scale), info_(info) {
    std::error_code error;
    std::filesystem::create_directories(QFile::encodeName(folder).toStdString(), error);
    if (error)
        throw EPlatformError(QStringLiteral("Cannot make the folder \"%1\": %2")
                                 .arg(folder, QString::fromStdString(error.message()))
                                 .toStdString());
}

QString TPngFrames::FrameName(const QString& folder, std::int64_t generation) {
    return QDir(folder).filePath(QStringLiteral("gen-%1.png").arg(generation, 6, 10, QLatin1Char('0')));
}

// info_ is kept between calls; only its generation changes from frame to frame.
void TPngFrames::Write(const TWorld& world, std::int64_t generation) {
    info_.generation = generation;
    SaveWorldPng(world, info_, scale_, FrameName(folder_, generation));
}

void TPngFrames::WriteImage(QImage image, std::int64_t generation) {
    info_.generation = generation;
    // On the picture itself: texts set on SavePng's copy would detach it, a second copy of a big world.
    for (const auto& [key, text] : WorldPngTexts(info_))
        image.setText(key, text);
    SavePng(image, {}, FrameName(folder_, generation));
}

namespace {

// The window's encoder: each world drawn at the run's scale becomes one frame, queued as one pixel a cell.
class TVideoFrames : public TFrameSink {
public:
    // The video is opened at full size while Write passes one pixel a cell, so both must use the
    // same scale.
    TVideoFrames(const QString& fileName, int scale) : scale_(scale) {
        encoder_.Open(fileName, GridSize * scale, GridSize * scale);
    }
    // The generation number is unused: a frame's place in the video is the order of the calls.
    void Write(const TWorld& world, std::int64_t) override {
        encoder_.AddCells(WorldImage(world, 1), scale_);
    }
    void Finish() override { encoder_.Finish(); }

private:
    int scale_;
    TVideoEncoder encoder_; // abandons an unfinished video, so a failed run leaves no file
};

} // namespace

std::unique_ptr<TFrameSink> OpenVideoSink(const QString& fileName, int scale) {
    return std::make_unique<TVideoFrames>(fileName, scale);
}

TCellsVideo::TCellsVideo(const QString& fileName, WorldSize size, int scale) : size_(size), scale_(scale) {
    encoder_.Open(fileName, size.Width * scale, size.Height * scale);
}

void TCellsVideo::Write(const std::vector<std::uint8_t>& rgb) {
    const QSize pixels(size_.Width * scale_, size_.Height * scale_);
    const QSize video = TH264Writer::VideoSize(pixels.width(), pixels.height());
    if (pixels == video) // even sides: the encoder enlarges the cells itself
        return encoder_.AddDrawnCells({size_.Width, size_.Height}, scale_, [&](QImage& frame) {
            DrawCells(rgb.data(), size_, 1, frame.bits(), frame.bytesPerLine());
        });
    encoder_.AddDrawnCells(video, 1, [&](QImage& frame) {
        // Black where the picture ends before the video does: a buffer holds whatever it last held.
        for (int y = 0; y < video.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(frame.scanLine(y));
            std::fill(line + (y < pixels.height() ? pixels.width() : 0), line + video.width(), qRgb(0, 0, 0));
        }
        DrawCells(rgb.data(), size_, scale_, frame.bits(), frame.bytesPerLine());
    });
}

bool VideoTakes(WorldSize size, int scale) {
    return TH264Writer::Encodes(std::int64_t{size.Width} * scale, std::int64_t{size.Height} * scale);
}

// A sink that throws ends the loop, so the sinks added after it do not get this generation.
void TSinks::Write(const TWorld& world, std::int64_t generation) {
    for (auto& sink : sinks_)
        sink->Write(world, generation);
}

void TSinks::Finish() {
    for (auto& sink : sinks_)
        sink->Finish();
}
