// SPDX-License-Identifier: MIT
// Encoding pictures as H.264 (yuv420p, 30 frames a second, visually lossless) into an MP4 file whose index
// comes first, through FFmpeg's libraries. It writes through a descriptor of ours, never by a name, so no
// file name is ever read as one of FFmpeg's protocols ("pipe:1", "http://...").
// One thread makes, uses and destroys it (the video encoder's own); nothing in it is shared.
#pragma once

#include <QImage>
#include <QSize>

#include <cstdint>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVIOContext;
struct AVPacket;
struct AVStream;
struct SwsContext;

class TH264Writer {
public:
    static constexpr int FramesPerSecond = 30;
    static constexpr int MaxSide = 8192;
    // The most 16 x 16 blocks a frame of H.264's highest level (6.2) holds: 8192 x 4352 pixels, or a
    // square of 5968. Past it no player need decode the video, however well x264 encodes it.
    static constexpr int MaxBlocks = 139264;

    // The video's size for frames of width x height: each side rounded up to even, as yuv420p needs.
    static QSize VideoSize(int width, int height);
    // Whether frames of width x height make a video of at most MaxSide a side and MaxBlocks blocks.
    static bool Encodes(std::int64_t width, std::int64_t height);

    // Sets up the encoder for frames of VideoSize(size) and writes the file's header to `fd` (open for
    // reading and writing, at its start; it stays the caller's). Throws std::runtime_error with the reason.
    TH264Writer(int fd, QSize size);
    ~TH264Writer();
    TH264Writer(const TH264Writer&) = delete;
    TH264Writer& operator=(const TH264Writer&) = delete;

    // Converts `image` enlarged `scale` times into the next picture: by our own conversion when that is
    // the video's size, scaled to it otherwise. `image` is not needed after.
    void Convert(const QImage& image, int scale);
    // Encodes the picture Convert made and writes what the encoder gives. Throws as the constructor.
    void Encode();
    // Flushes the encoder and writes the index: the file is complete (not yet synced). Throws as the
    // constructor.
    void Complete();

private:
    int Send(const AVFrame* frame); // a frame (null: flush) to the encoder; its packets to the file
    bool MostlyChanged() const;
    void Free() noexcept; // whatever exists; each pointer null after

    int fd_;
    QSize size_;
    AVFormatContext* format_ = nullptr;
    AVIOContext* output_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVStream* stream_ = nullptr; // owned by format_
    AVFrame* pictures_[2] = {};  // alternately the picture to encode and the one encoded before it
    AVFrame* picture_ = nullptr; // the one to encode next
    AVPacket* packet_ = nullptr;
    SwsContext* scaler_ = nullptr;
    QSize scalerSource_; // the frame size the scaler was made for
    std::int64_t nextPts_ = 0;
};
