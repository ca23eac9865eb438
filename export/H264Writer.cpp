// SPDX-License-Identifier: MIT
#include "H264Writer.h"

#include "TempFile.h"
#include "YuvConversion.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace {

// libx264, "ultrafast" because a run waits for the encoder. A constant quantiser rather than constant
// quality: the sharp, noise-like cells of a world are what constant quality lets go worst (it spends fewer
// bits where a frame is busy: its predicted frames fell below 30 dB PSNR on cells of random colours), and
// it saves the encoder an estimate of each frame's complexity. At 20, the same for every frame type, a run
// from the sample keeps 51 dB luma and 45 dB colour PSNR (constant quality 18 kept 47 and 38), and every
// frame of random cells, even two pixels wide, stays above 35 dB in RGB; the price is about 1.6 times the
// bit rate.
constexpr const char* EncoderName = "libx264";
constexpr const char* Quantiser = "20";
constexpr const char* Speed = "ultrafast";
constexpr const char* Params = "ipratio=1";
constexpr int IoBufferBytes = 1 << 16;

// Qt's RGB32 is 0xFFRRGGBB in native order; the padding byte is ignored.
constexpr AVPixelFormat QtRgb32 = AV_PIX_FMT_0RGB32;

std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

void Check(int result) {
    if (result < 0)
        throw std::runtime_error(AvError(result));
}

int EvenUp(int side) {
    return side + (side & 1);
}

// ---- The descriptor as FFmpeg's file

#if LIBAVFORMAT_VERSION_MAJOR >= 61
using TWriteData = const std::uint8_t*;
#else
using TWriteData = std::uint8_t*;
#endif

int WritePacket(void* opaque, TWriteData data, int size) {
    const int fd = *static_cast<const int*>(opaque);
    if (!WriteAll(fd, reinterpret_cast<const char*>(data), static_cast<std::size_t>(size)))
        return AVERROR(errno ? errno : EIO);
    return size;
}

std::int64_t SeekIn(int fd, std::int64_t offset, int whence, std::int64_t* position) {
    if (whence & AVSEEK_SIZE) {
        struct stat info {};
        return fstat(fd, &info) == 0 ? info.st_size : AVERROR(errno);
    }
    whence &= ~AVSEEK_FORCE;
    if (position) { // a reader's own position: its reads leave the writer's where it was
        struct stat info {};
        if (whence == SEEK_CUR)
            offset += *position;
        else if (whence == SEEK_END)
            offset += fstat(fd, &info) == 0 ? info.st_size : 0;
        else if (whence != SEEK_SET)
            return AVERROR(EINVAL);
        return offset < 0 ? AVERROR(EINVAL) : (*position = offset);
    }
    const off_t at = lseek(fd, offset, whence);
    return at < 0 ? AVERROR(errno) : at;
}

std::int64_t SeekWriter(void* opaque, std::int64_t offset, int whence) {
    return SeekIn(*static_cast<const int*>(opaque), offset, whence, nullptr);
}

// The muxer moves the index to the front by reading the file again while it writes.
struct TReader {
    int fd;
    std::int64_t position = 0;
};

int ReadAt(void* opaque, std::uint8_t* data, int size) {
    auto* reader = static_cast<TReader*>(opaque);
    for (;;) {
        const ssize_t got = pread(reader->fd, data, static_cast<std::size_t>(size), reader->position);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return AVERROR(errno);
        if (got == 0)
            return AVERROR_EOF;
        reader->position += got;
        return static_cast<int>(got);
    }
}

std::int64_t SeekReader(void* opaque, std::int64_t offset, int whence) {
    auto* reader = static_cast<TReader*>(opaque);
    return SeekIn(reader->fd, offset, whence, &reader->position);
}

void FreeContext(AVIOContext*& context) {
    if (context) {
        av_freep(&context->buffer);
        avio_context_free(&context);
    }
}

// Whatever the muxer asks to open is our own file again, for reading: no name is ever opened.
int OpenOurFile(AVFormatContext* format, AVIOContext** pb, const char*, int flags, AVDictionary**) {
    if (flags & AVIO_FLAG_WRITE)
        return AVERROR(EPERM);
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(IoBufferBytes));
    auto* reader = new (std::nothrow) TReader{*static_cast<const int*>(format->opaque)};
    *pb = buffer && reader ? avio_alloc_context(buffer, IoBufferBytes, 0, reader, ReadAt, nullptr, SeekReader)
                           : nullptr;
    if (!*pb) {
        av_free(buffer);
        delete reader;
        return AVERROR(ENOMEM);
    }
    return 0;
}

int CloseOurFile(AVFormatContext*, AVIOContext* pb) {
    delete static_cast<TReader*>(pb->opaque);
    FreeContext(pb);
    return 0;
}

} // namespace

QSize TH264Writer::VideoSize(int width, int height) {
    return {EvenUp(width), EvenUp(height)};
}

bool TH264Writer::Encodes(std::int64_t width, std::int64_t height) {
    const auto blocks = [](std::int64_t side) { return (side + 15) / 16; };
    return width >= 1 && height >= 1 && width <= MaxSide && height <= MaxSide &&
           blocks(width) * blocks(height) <= MaxBlocks;
}

TH264Writer::TH264Writer(int fd, QSize size) : fd_(fd), size_(VideoSize(size.width(), size.height())) {
    try {
        const AVCodec* encoder = avcodec_find_encoder_by_name(EncoderName);
        if (!encoder)
            throw std::runtime_error("FFmpeg's libavcodec has no H.264 encoder (libx264)");
        // The muxer is named: the file's name says nothing to FFmpeg.
        Check(avformat_alloc_output_context2(&format_, nullptr, "mp4", nullptr));
        auto* buffer = static_cast<std::uint8_t*>(av_malloc(IoBufferBytes));
        output_ = buffer
                      ? avio_alloc_context(buffer, IoBufferBytes, 1, &fd_, nullptr, WritePacket, SeekWriter)
                      : nullptr;
        if (!output_)
            av_free(buffer);
        stream_ = avformat_new_stream(format_, nullptr);
        codec_ = avcodec_alloc_context3(encoder);
        pictures_[0] = av_frame_alloc();
        pictures_[1] = av_frame_alloc();
        packet_ = av_packet_alloc();
        if (!output_ || !stream_ || !codec_ || !pictures_[0] || !pictures_[1] || !packet_)
            Check(AVERROR(ENOMEM));
        format_->pb = output_;
        format_->flags |= AVFMT_FLAG_CUSTOM_IO;
        format_->opaque = &fd_;
        format_->io_open = OpenOurFile;
        format_->io_close2 = CloseOurFile;

        codec_->width = size_.width();
        codec_->height = size_.height();
        codec_->pix_fmt = AV_PIX_FMT_YUV420P;
        codec_->time_base = AVRational{1, FramesPerSecond};
        codec_->framerate = AVRational{FramesPerSecond, 1};
        codec_->sample_aspect_ratio = AVRational{1, 1};
        codec_->color_range = AVCOL_RANGE_MPEG;
        codec_->colorspace = AVCOL_SPC_BT709;
        codec_->color_primaries = AVCOL_PRI_BT709;
        codec_->color_trc = AVCOL_TRC_BT709;
        if (format_->oformat->flags & AVFMT_GLOBALHEADER)
            codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        av_opt_set(codec_->priv_data, "preset", Speed, 0);
        av_opt_set(codec_->priv_data, "qp", Quantiser, 0);
        av_opt_set(codec_->priv_data, "x264-params", Params, 0);
        Check(avcodec_open2(codec_, encoder, nullptr)); // x264's threads start here, with our priority
        Check(avcodec_parameters_from_context(stream_->codecpar, codec_));
        stream_->time_base = codec_->time_base;
        stream_->avg_frame_rate = codec_->framerate;

        for (AVFrame* picture : pictures_) {
            picture->format = codec_->pix_fmt;
            picture->width = codec_->width;
            picture->height = codec_->height;
            Check(av_frame_get_buffer(picture, 0));
        }

        AVDictionary* options = nullptr;
        av_dict_set(&options, "movflags", "+faststart", 0); // the index first: browsers play while loading
        const int result = avformat_write_header(format_, &options);
        av_dict_free(&options);
        Check(result);
    } catch (...) {
        Free();
        throw;
    }
}

TH264Writer::~TH264Writer() {
    Free();
}

void TH264Writer::Free() noexcept {
    sws_freeContext(scaler_);
    scaler_ = nullptr;
    av_packet_free(&packet_);
    av_frame_free(&pictures_[0]);
    av_frame_free(&pictures_[1]);
    avcodec_free_context(&codec_);
    avformat_free_context(format_); // leaves our own output context to us
    format_ = nullptr;
    FreeContext(output_);
}

void TH264Writer::Convert(const QImage& image, int scale) {
    picture_ = pictures_[nextPts_ & 1];
    Check(av_frame_make_writable(picture_));
    picture_->pts = nextPts_++;
    if (image.size() * scale == size_) {
        CellsToYuv420(image, scale,
                      {{picture_->data[0], picture_->data[1], picture_->data[2]},
                       {picture_->linesize[0], picture_->linesize[1], picture_->linesize[2]}});
        return;
    }
    if (!scaler_ || image.size() != scalerSource_) {
        sws_freeContext(scaler_);
        // Area averaging: each colour sample of yuv420p is the mean of its 2 x 2 pixels, which lie
        // within one 4 x 4 cell of the world, so the cells keep their colours exactly.
        scaler_ = sws_getContext(image.width(), image.height(), QtRgb32, codec_->width, codec_->height,
                                 codec_->pix_fmt, SWS_AREA, nullptr, nullptr, nullptr);
        if (!scaler_)
            Check(AVERROR(ENOMEM));
        scalerSource_ = image.size();
        // Full-range RGB into limited-range BT.709, as the stream is tagged and players assume.
        const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
        sws_setColorspaceDetails(scaler_, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    }
    const std::uint8_t* source[] = {image.constBits()};
    const int stride[] = {static_cast<int>(image.bytesPerLine())};
    sws_scale(scaler_, source, stride, 0, image.height(), picture_->data, picture_->linesize);
}

void TH264Writer::Encode() {
    picture_->pict_type = MostlyChanged() ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    Check(Send(picture_));
}

void TH264Writer::Complete() {
    Check(Send(nullptr));
    Check(av_write_trailer(format_)); // with faststart: moves the index to the front
    avio_flush(output_);
    Check(output_->error);
}

int TH264Writer::Send(const AVFrame* frame) {
    int result = avcodec_send_frame(codec_, frame);
    while (result >= 0) {
        result = avcodec_receive_packet(codec_, packet_);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            return 0;
        if (result < 0)
            break;
        av_packet_rescale_ts(packet_, codec_->time_base, stream_->time_base);
        packet_->stream_index = stream_->index;
        result = av_interleaved_write_frame(format_, packet_); // takes the packet's data
    }
    return result;
}

// Whether more than half the 16 x 16 blocks of luma differ from the picture before. Most generations of
// a run change most cells: then x264 takes an intra frame in about two thirds of the time of a predicted
// one, which would search for motion in vain; a world that changes little is cheaper predicted.
bool TH264Writer::MostlyChanged() const {
    if (nextPts_ < 2)
        return false;
    const AVFrame* before = pictures_[nextPts_ & 1]; // nextPts_ has moved on past picture_
    const int columns = (picture_->width + 15) / 16, rows = (picture_->height + 15) / 16;
    int changed = 0;
    for (int by = 0; by < rows; ++by)
        for (int bx = 0; bx < columns; ++bx) {
            const int width = std::min(16, picture_->width - 16 * bx);
            for (int y = 16 * by; y < std::min(16 * by + 16, picture_->height); ++y) {
                const std::ptrdiff_t now = std::ptrdiff_t{y} * picture_->linesize[0] + 16 * bx;
                const std::ptrdiff_t then = std::ptrdiff_t{y} * before->linesize[0] + 16 * bx;
                if (std::memcmp(picture_->data[0] + now, before->data[0] + then, width) != 0) {
                    ++changed;
                    break;
                }
            }
        }
    return 2 * changed > columns * rows;
}
