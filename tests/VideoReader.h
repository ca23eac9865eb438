// SPDX-License-Identifier: MIT
// Reading a video file back as a player does, with FFmpeg's libraries: what it holds, its frames counted,
// the first one (or every one) as RGB; and the PSNR that says how close two pictures are.
#pragma once

#include <QFile>
#include <QImage>
#include <QString>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

// The peak signal-to-noise ratio of `b` against `a` (same size), in dB; 100 when they are equal.
inline double Psnr(const QImage& a, const QImage& b) {
    double squares = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            for (int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)})
                squares += d * d;
        }
    const double mse = squares / (3.0 * a.width() * a.height());
    return mse == 0 ? 100 : 10 * std::log10(255.0 * 255.0 / mse);
}

// What a player finds in a video file, read back with the same libraries.
struct TVideoFile {
    bool opened = false;
    AVCodecID codec = AV_CODEC_ID_NONE;
    int format = AV_PIX_FMT_NONE;
    int width = 0, height = 0;
    AVRational frameRate{0, 1};
    int frames = 0;          // decoded
    QImage first;            // the first frame decoded, as the player converts it to RGB
    std::vector<QImage> all; // every frame so, when asked for
    bool indexFirst = false; // the "moov" box before the "mdat" box: plays while loading
};

// `frame` as RGB. Colour by nearest sample: yuv420p's 2 x 2 colour samples lie within the 4 x 4 cells, so
// this measures the encoder, not a player's choice of smoothing filter.
inline QImage ToRgb(const AVFrame* frame) {
    QImage rgb(frame->width, frame->height, QImage::Format_RGB32);
    SwsContext* toRgb =
        sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), frame->width, frame->height,
                       AV_PIX_FMT_0RGB32, SWS_POINT | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    sws_setColorspaceDetails(toRgb, sws_getCoefficients(frame->colorspace),
                             frame->color_range == AVCOL_RANGE_JPEG, sws_getCoefficients(SWS_CS_DEFAULT), 1,
                             0, 1 << 16, 1 << 16);
    std::uint8_t* rows[] = {rgb.bits()};
    const int stride[] = {static_cast<int>(rgb.bytesPerLine())};
    sws_scale(toRgb, frame->data, frame->linesize, 0, frame->height, rows, stride);
    sws_freeContext(toRgb);
    return rgb;
}

inline TVideoFile ReadVideo(const QString& fileName, bool everyFrame = false) {
    TVideoFile video;
    QFile file(fileName);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray head = file.read(1 << 16);
        const qsizetype moov = head.indexOf("moov"), mdat = head.indexOf("mdat");
        video.indexFirst = moov >= 0 && (mdat < 0 || moov < mdat);
    }

    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, QFile::encodeName(fileName).constData(), nullptr, nullptr) < 0)
        return video;
    std::unique_ptr<AVFormatContext*, void (*)(AVFormatContext**)> closeFormat(&format, avformat_close_input);
    if (avformat_find_stream_info(format, nullptr) < 0 || format->nb_streams != 1)
        return video;
    const AVStream* stream = format->streams[0];
    video.codec = stream->codecpar->codec_id;
    video.frameRate = stream->avg_frame_rate;
    const AVCodec* decoder = avcodec_find_decoder(video.codec);
    AVCodecContext* codec = avcodec_alloc_context3(decoder);
    std::unique_ptr<AVCodecContext*, void (*)(AVCodecContext**)> freeCodec(&codec, avcodec_free_context);
    AVPacket* packet = av_packet_alloc();
    std::unique_ptr<AVPacket*, void (*)(AVPacket**)> freePacket(&packet, av_packet_free);
    AVFrame* frame = av_frame_alloc();
    std::unique_ptr<AVFrame*, void (*)(AVFrame**)> freeFrame(&frame, av_frame_free);
    if (!decoder || avcodec_parameters_to_context(codec, stream->codecpar) < 0 ||
        avcodec_open2(codec, decoder, nullptr) < 0)
        return video;
    video.opened = true;

    auto receive = [&] {
        while (avcodec_receive_frame(codec, frame) >= 0) {
            if (video.frames++ == 0) {
                video.format = frame->format;
                video.width = frame->width;
                video.height = frame->height;
                video.first = ToRgb(frame);
            }
            if (everyFrame)
                video.all.push_back(video.frames == 1 ? video.first : ToRgb(frame));
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        avcodec_send_packet(codec, packet);
        av_packet_unref(packet);
        receive();
    }
    avcodec_send_packet(codec, nullptr);
    receive();
    return video;
}
