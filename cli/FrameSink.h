// SPDX-License-Identifier: MIT
// Where the generations of a run go as they are made: a folder of PNG pictures, a video, or both. The
// runner writes every chosen generation to each sink it opened; a new kind of output is one more sink.
#pragma once

#include "VideoEncoder.h"
#include "WorldPng.h"
#include "WorldSize.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class TFrameSink {
public:
    virtual ~TFrameSink() = default;
    // Takes generation `generation` of the run, whose world is `world`. Throws EPlatformError naming
    // the file that cannot be written and why.
    virtual void Write(const TWorld& world, std::int64_t generation) = 0;
    // Completes the output after the last generation (a video's trailer); throws as Write.
    virtual void Finish() {}
};

// DIR/gen-000000.png, DIR/gen-000010.png, ... (more digits past 999999): one PNG per generation, each with
// the text chunks of a saved world. Makes DIR (and its parents) when missing.
class TPngFrames : public TFrameSink {
public:
    // `info` gives the rule, divisors and source every frame records; its generation is each frame's.
    TPngFrames(const QString& folder, int scale, const TWorldPngInfo& info);
    void Write(const TWorld& world, std::int64_t generation) override;
    // Generation `generation` of a world of any size, drawn at the frames' scale already.
    void WriteImage(QImage image, std::int64_t generation);

    // The name of generation `generation`'s frame in `folder`.
    static QString FrameName(const QString& folder, std::int64_t generation);

private:
    QString folder_;
    int scale_;
    TWorldPngInfo info_;
};

// The video of a run: one frame per written generation at `scale` pixels a cell, 30 frames a second.
// The one place the video encoder joins the runner. Throws EPlatformError when it cannot be opened.
std::unique_ptr<TFrameSink> OpenVideoSink(const QString& fileName, int scale);

// The video of a world of any size: one frame per written generation at `scale` pixels a cell, 30 frames a
// second, through the window's encoder. A picture of an odd width or height gets one black column on the
// right or one black row at the bottom, as yuv420p needs even sides. Each frame is drawn from the world's
// bytes straight into the encoder's queue, one pixel a cell when its scale keeps the sides even.
class TCellsVideo {
public:
    // Throws EPlatformError when the video cannot be opened.
    TCellsVideo(const QString& fileName, WorldSize size, int scale);
    // The world's cells, three bytes a cell row by row (ByteWorld::ReadOut). Throws EPlatformError naming
    // the file when the encoder has failed.
    void Write(const std::vector<std::uint8_t>& rgb);
    void Finish() { encoder_.Finish(); }

private:
    WorldSize size_;
    int scale_;
    TVideoEncoder encoder_; // abandons an unfinished video, so a failed run leaves no file
};

// Whether the encoder takes the video of a world of `size` at `scale` (TH264Writer::Encodes).
bool VideoTakes(WorldSize size, int scale);

// Hands each generation on to several sinks in turn.
class TSinks : public TFrameSink {
public:
    void Add(std::unique_ptr<TFrameSink> sink) { sinks_.push_back(std::move(sink)); }
    bool Empty() const { return sinks_.empty(); }
    void Write(const TWorld& world, std::int64_t generation) override;
    void Finish() override;

private:
    std::vector<std::unique_ptr<TFrameSink>> sinks_;
};
