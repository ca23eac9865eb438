#include "VideoEncoder.h"

#include "Exception.h"
#include "YuvConversion.h"

#include <QFile>

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <future>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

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
// Frames waiting are carved from blocks of 2 MB, each of which the kernel may back with one huge page,
// and the encoding thread carves more while it has fewer than ReserveFrames spare: touching fresh memory
// costs a page fault per 4 kB, which on a virtual machine cost the window more than the rest of queuing a
// world's frame together. The frames are reused for the whole recording.
constexpr std::size_t BlockBytes = std::size_t{2} << 20;
constexpr int ReserveFrames = 32;
constexpr int MaxSide = 8192;
constexpr int EncoderNiceness = 5; // scheduler weight a third of the window's

// Qt's RGB32 is 0xFFRRGGBB in native order; the padding byte is ignored.
constexpr AVPixelFormat QtRgb32 = AV_PIX_FMT_0RGB32;

std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

std::string Message(const QString& fileName, const std::string& reason) {
    return "Cannot write \"" + fileName.toStdString() + "\": " + reason;
}

// The encoding thread, and the threads it makes, below the window's: the run goes first.
void LowerPriority() {
    const auto self = static_cast<id_t>(gettid()); // on Linux a thread has a priority of its own
    errno = 0;
    const int niceness = getpriority(PRIO_PROCESS, self);
    if (errno == 0)
        setpriority(PRIO_PROCESS, self, std::min(niceness + EncoderNiceness, 19));
}

int EvenUp(int side) {
    return side + (side & 1);
}

// A frame waiting to be encoded: `image` enlarged `scale` times.
struct TQueued {
    QImage image;
    int scale = 1;
};

} // namespace

// Everything FFmpeg holds for one recording, and the queue between AddFrame and the encoding thread.
// The FFmpeg objects belong to the thread once it runs; the destructor frees whatever exists.
struct TVideoEncoder::TState {
    // Declared first, so freed last: the queued and spare frames of the blocks go before them.
    std::vector<std::unique_ptr<void, decltype(&std::free)>> blocks;
    QByteArray partPath; // NAME.part, encoded for the file system
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr; // owned by format
    AVFrame* pictures[2] = {};  // alternately the picture to encode and the one encoded before it
    AVFrame* picture = nullptr; // the one to encode next
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    QSize scalerSource; // the frame size the scaler was made for
    std::int64_t nextPts = 0;

    QSize frameSize; // the video's, even

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<TQueued> queue;
    std::vector<QImage> spares;  // encoded frames' buffers, for the next frames of their size
    std::size_t queuedBytes = 0; // frames queued or being converted
    std::size_t spareBytes = 0;  // frames in spares: with those queued, at most MaxQueuedBytes
    bool finishing = false;      // no more frames: drain, flush, complete the file
    bool stopping = false;       // abandon at once
    bool failed = false;
    std::string failure;
    std::thread worker;

    ~TState() {
        sws_freeContext(scaler);
        av_packet_free(&packet);
        av_frame_free(&pictures[0]);
        av_frame_free(&pictures[1]);
        avcodec_free_context(&codec);
        if (format) {
            if (format->pb)
                avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }

    void Fail(const std::string& reason) {
        {
            std::lock_guard lock(mutex);
            failed = true;
            failure = reason;
        }
        changed.notify_all();
    }

    // Sends `frame` (null: flush) to the encoder and writes every packet it gives back.
    int Encode(const AVFrame* frame) {
        int result = avcodec_send_frame(codec, frame);
        while (result >= 0) {
            result = avcodec_receive_packet(codec, packet);
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
                return 0;
            if (result < 0)
                break;
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            result = av_interleaved_write_frame(format, packet); // takes the packet's data
        }
        return result;
    }

    // Converts `frame` into the encoder's picture: by our own conversion when it is the video's size,
    // through FFmpeg's scaler (in the same colours) when it must be scaled to it.
    int Convert(const TQueued& frame) {
        picture = pictures[nextPts & 1];
        int result = av_frame_make_writable(picture);
        if (result < 0)
            return result;
        picture->pts = nextPts++;
        const QImage& image = frame.image;
        if (image.size() * frame.scale == frameSize) {
            CellsToYuv420(image, frame.scale,
                          {{picture->data[0], picture->data[1], picture->data[2]},
                           {picture->linesize[0], picture->linesize[1], picture->linesize[2]}});
            return 0;
        }
        if (!scaler || image.size() != scalerSource) {
            sws_freeContext(scaler);
            // Area averaging: each colour sample of yuv420p is the mean of its 2 x 2 pixels, which lie
            // within one 4 x 4 cell of the world, so the cells keep their colours exactly.
            scaler = sws_getContext(image.width(), image.height(), QtRgb32, codec->width, codec->height,
                                    codec->pix_fmt, SWS_AREA, nullptr, nullptr, nullptr);
            if (!scaler)
                return AVERROR(ENOMEM);
            scalerSource = image.size();
            // Full-range RGB into limited-range BT.709, as the stream is tagged and players assume.
            const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
            sws_setColorspaceDetails(scaler, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
        }
        const std::uint8_t* source[] = {image.constBits()};
        const int stride[] = {static_cast<int>(image.bytesPerLine())};
        sws_scale(scaler, source, stride, 0, image.height(), picture->data, picture->linesize);
        return 0;
    }

    // Whether more than half the 16 x 16 blocks of luma differ from the picture before. Most generations
    // of a run change most cells: then x264 takes an intra frame in about two thirds of the time of a
    // predicted one, which would search for motion in vain; a world that changes little is cheaper
    // predicted.
    bool MostlyChanged() const {
        if (nextPts < 2)
            return false;
        const AVFrame* before = pictures[nextPts & 1]; // nextPts has moved on past `picture`
        const int columns = (picture->width + 15) / 16, rows = (picture->height + 15) / 16;
        int changed = 0;
        for (int by = 0; by < rows; ++by)
            for (int bx = 0; bx < columns; ++bx) {
                const int width = std::min(16, picture->width - 16 * bx);
                for (int y = 16 * by; y < std::min(16 * by + 16, picture->height); ++y) {
                    const std::ptrdiff_t now = std::ptrdiff_t{y} * picture->linesize[0] + 16 * bx;
                    const std::ptrdiff_t then = std::ptrdiff_t{y} * before->linesize[0] + 16 * bx;
                    if (std::memcmp(picture->data[0] + now, before->data[0] + then, width) != 0) {
                        ++changed;
                        break;
                    }
                }
            }
        return 2 * changed > columns * rows;
    }

    // Takes a spare frame of `size`; a null image when there is none.
    QImage TakeSpare(QSize size) {
        std::lock_guard lock(mutex);
        const auto fits = std::find_if(spares.rbegin(), spares.rend(),
                                       [&](const QImage& spare) { return spare.size() == size; });
        if (fits == spares.rend())
            return QImage();
        QImage spare = std::move(*fits);
        spares.erase(std::next(fits).base());
        spareBytes -= spare.sizeInBytes();
        return spare;
    }

    int CountSpares(QSize size) {
        std::lock_guard lock(mutex);
        return static_cast<int>(std::count_if(spares.begin(), spares.end(),
                                              [&](const QImage& spare) { return spare.size() == size; }));
    }

    // Carves a fresh block into spare frames of `size`, its page faults paid here. False when none may
    // be: a frame too large (a picture rather than a world's cells, seldom queued), or enough memory
    // spare and queued already (frames of several sizes in one recording could strand blocks as spares:
    // never more than twice the queue's bound in all).
    bool CarveBlock(QSize size) {
        const auto stride = static_cast<std::size_t>(size.width()) * sizeof(QRgb);
        const std::size_t bytes = stride * size.height();
        const std::size_t step = (bytes + 63) & ~std::size_t{63};
        if (size.isEmpty() || step > BlockBytes / 4)
            return false;
        {
            std::lock_guard lock(mutex);
            if (queuedBytes + spareBytes + BlockBytes > MaxQueuedBytes ||
                blocks.size() * BlockBytes >= 2 * MaxQueuedBytes)
                return false;
        }
        void* block = std::aligned_alloc(BlockBytes, BlockBytes);
        if (!block)
            return false;
        madvise(block, BlockBytes, MADV_HUGEPAGE); // a wish: without it, ordinary pages
        std::memset(block, 0, BlockBytes);
        std::lock_guard lock(mutex);
        blocks.emplace_back(block, &std::free);
        for (std::size_t at = 0; at + step <= BlockBytes; at += step) {
            spares.emplace_back(static_cast<uchar*>(block) + at, size.width(), size.height(),
                                qsizetype(stride), QImage::Format_RGB32);
            spareBytes += bytes;
        }
        return true;
    }

    void Run() {
        try {
            for (;;) {
                TQueued frame;
                {
                    std::unique_lock lock(mutex);
                    changed.wait(lock, [this] { return stopping || finishing || !queue.empty(); });
                    if (stopping)
                        return;
                    if (queue.empty())
                        break; // finishing, and every frame is encoded
                    frame = std::move(queue.front());
                    queue.pop_front();
                }
                const std::size_t bytes = frame.image.sizeInBytes();
                const QSize size = frame.image.size();
                int result = Convert(frame);
                {
                    std::lock_guard lock(mutex);
                    queuedBytes -= bytes;
                    if (queuedBytes + spareBytes + bytes <= MaxQueuedBytes) {
                        spareBytes += bytes;
                        spares.push_back(std::move(frame.image));
                    }
                }
                changed.notify_all();
                if (CountSpares(size) < ReserveFrames)
                    CarveBlock(size);
                if (result >= 0) {
                    picture->pict_type = MostlyChanged() ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
                    result = Encode(picture);
                }
                if (result < 0)
                    return Fail(AvError(result));
            }
            int result = Encode(nullptr);
            if (result >= 0)
                result = av_write_trailer(format); // with faststart: moves the index to the front
            const int closed = avio_closep(&format->pb);
            if (result >= 0)
                result = closed;
            if (result < 0)
                Fail(AvError(result));
        } catch (const std::exception& e) {
            Fail(e.what());
        }
    }
};

TVideoEncoder::TVideoEncoder() = default;

TVideoEncoder::~TVideoEncoder() {
    Abandon();
}

void TVideoEncoder::Open(const QString& fileName, int width, int height) {
    if (state_)
        throw std::logic_error("TVideoEncoder::Open: a recording is already open");
    fileName_ = fileName;
    framesAdded_ = 0;
    av_log_set_level(AV_LOG_ERROR); // the encoder's statistics are not for the user's terminal
    if (width < 1 || height < 1 || width > MaxSide || height > MaxSide)
        throw EPlatformError(Message(fileName, "a video cannot be " + std::to_string(width) + " x " +
                                                   std::to_string(height) + " pixels"));
    const AVCodec* encoder = avcodec_find_encoder_by_name(EncoderName);
    if (!encoder)
        throw EPlatformError(Message(fileName, "FFmpeg's libavcodec has no H.264 encoder (libx264)"));

    auto state = std::make_unique<TState>();
    state->partPath = QFile::encodeName(fileName + ".part");
    bool created = false;
    auto fail = [&](int code) {
        if (state->worker.joinable()) {
            {
                std::lock_guard lock(state->mutex);
                state->stopping = true;
            }
            state->changed.notify_all();
            state->worker.join();
        }
        state.reset();
        if (created)
            QFile::remove(fileName + ".part");
        throw EPlatformError(Message(fileName, AvError(code)));
    };

    // The muxer is named: the ".part" ending says nothing of the format.
    int result = avformat_alloc_output_context2(&state->format, nullptr, "mp4", state->partPath.constData());
    if (result < 0)
        fail(result);
    state->stream = avformat_new_stream(state->format, nullptr);
    state->codec = avcodec_alloc_context3(encoder);
    state->pictures[0] = av_frame_alloc();
    state->pictures[1] = av_frame_alloc();
    state->packet = av_packet_alloc();
    if (!state->stream || !state->codec || !state->pictures[0] || !state->pictures[1] || !state->packet)
        fail(AVERROR(ENOMEM));

    AVCodecContext* codec = state->codec;
    codec->width = EvenUp(width);
    codec->height = EvenUp(height);
    state->frameSize = QSize(codec->width, codec->height);
    codec->pix_fmt = AV_PIX_FMT_YUV420P;
    codec->time_base = AVRational{1, FramesPerSecond};
    codec->framerate = AVRational{FramesPerSecond, 1};
    codec->sample_aspect_ratio = AVRational{1, 1};
    codec->color_range = AVCOL_RANGE_MPEG;
    codec->colorspace = AVCOL_SPC_BT709;
    codec->color_primaries = AVCOL_PRI_BT709;
    codec->color_trc = AVCOL_TRC_BT709;
    if (state->format->oformat->flags & AVFMT_GLOBALHEADER)
        codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(codec->priv_data, "preset", Speed, 0);
    av_opt_set(codec->priv_data, "qp", Quantiser, 0);
    av_opt_set(codec->priv_data, "x264-params", Params, 0);
    // x264 makes its threads as it opens: opened on the encoding thread, at a lower priority, they all
    // yield to the window's run and encode in the time it leaves (all of it while the run waits).
    std::promise<int> opening;
    std::future<int> opened = opening.get_future();
    try {
        state->worker = std::thread([s = state.get(), encoder, opening = std::move(opening)]() mutable {
            LowerPriority();
            const int code = avcodec_open2(s->codec, encoder, nullptr);
            opening.set_value(code);
            if (code >= 0)
                s->Run(); // waits for the first frame, queued only once Open has returned
        });
    } catch (const std::system_error& e) {
        fail(AVERROR(e.code().value()));
    }
    if ((result = opened.get()) < 0)
        fail(result);
    if ((result = avcodec_parameters_from_context(state->stream->codecpar, codec)) < 0)
        fail(result);
    state->stream->time_base = codec->time_base;
    state->stream->avg_frame_rate = codec->framerate;

    for (AVFrame* picture : state->pictures) {
        picture->format = codec->pix_fmt;
        picture->width = codec->width;
        picture->height = codec->height;
        if ((result = av_frame_get_buffer(picture, 0)) < 0)
            fail(result);
    }

    if ((result = avio_open(&state->format->pb, state->partPath.constData(), AVIO_FLAG_WRITE)) < 0)
        fail(result);
    created = true;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "movflags", "+faststart", 0); // the index first: browsers play while loading
    result = avformat_write_header(state->format, &options);
    av_dict_free(&options);
    if (result < 0)
        fail(result);
    state_ = std::move(state);
}

void TVideoEncoder::AddFrame(const QImage& frame) {
    if (!state_)
        throw std::logic_error("TVideoEncoder::AddFrame: no recording is open");
    if (frame.isNull())
        throw std::invalid_argument("TVideoEncoder::AddFrame: null image");
    ThrowIfFailed();

    // A copy of our own in Qt's RGB32, its sides even: an odd side repeats its last column or row, so
    // the colour samples yuv420p shares between two pixels stay those of the picture.
    const QImage source = Rgb32(frame);
    const QSize size(EvenUp(source.width()), EvenUp(source.height()));
    QImage copy = Buffer(size);
    if (copy.isNull() || source.isNull())
        FailAndClose("out of memory");
    for (int y = 0; y < source.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(copy.scanLine(y));
        std::memcpy(row, source.constScanLine(y), source.width() * sizeof(QRgb));
        if (size.width() > source.width())
            row[source.width()] = row[source.width() - 1];
    }
    if (size.height() > source.height())
        std::memcpy(copy.scanLine(source.height()), copy.constScanLine(source.height() - 1),
                    copy.bytesPerLine());
    Queue(std::move(copy), 1);
}

void TVideoEncoder::AddCells(const QImage& cells, int scale) {
    if (!state_)
        throw std::logic_error("TVideoEncoder::AddCells: no recording is open");
    if (cells.isNull() || scale < 1 || scale > MaxSide)
        throw std::invalid_argument("TVideoEncoder::AddCells: null image or bad scale");
    if (cells.size() * scale != state_->frameSize)
        return AddFrame(
            cells.scaled(cells.size() * scale)); // nearest pixel: the same squares, padded or scaled
    ThrowIfFailed();

    const QImage source = Rgb32(cells);
    QImage copy = Buffer(source.size());
    if (copy.isNull() || source.isNull())
        FailAndClose("out of memory");
    for (int y = 0; y < source.height(); ++y)
        std::memcpy(copy.scanLine(y), source.constScanLine(y), source.width() * sizeof(QRgb));
    Queue(std::move(copy), scale);
}

QImage TVideoEncoder::Rgb32(const QImage& image) {
    const bool plain = image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32;
    return plain ? image : image.convertToFormat(QImage::Format_RGB32);
}

QImage TVideoEncoder::Buffer(QSize size) {
    for (;;) {
        QImage spare = state_->TakeSpare(size);
        if (!spare.isNull())
            return spare;
        if (!state_->CarveBlock(size))
            return QImage(size, QImage::Format_RGB32);
    }
}

void TVideoEncoder::Queue(QImage&& image, int scale) {
    const std::size_t bytes = image.sizeInBytes();
    bool queued = false;
    {
        std::unique_lock lock(state_->mutex);
        state_->changed.wait(lock, [&] {
            return state_->failed || state_->queuedBytes == 0 ||
                   state_->queuedBytes + bytes <= MaxQueuedBytes;
        });
        if (!state_->failed) {
            state_->queue.push_back({std::move(image), scale});
            state_->queuedBytes += bytes;
            queued = true;
        }
    }
    if (!queued)
        ThrowIfFailed();
    state_->changed.notify_all();
    ++framesAdded_;
}

void TVideoEncoder::Finish() {
    if (!state_)
        throw std::logic_error("TVideoEncoder::Finish: no recording is open");
    if (framesAdded_ == 0)
        FailAndClose("no frames to write"); // an MP4 without a frame holds no video at all
    {
        std::lock_guard lock(state_->mutex);
        state_->finishing = true;
    }
    state_->changed.notify_all();
    state_->worker.join();
    if (state_->failed)
        FailAndClose(state_->failure); // by value: Close frees the state

    const QByteArray partPath = state_->partPath;
    state_.reset();
    // rename() replaces a file of that name in one step: it is either the old file or the new one.
    if (std::rename(partPath.constData(), QFile::encodeName(fileName_).constData()) != 0) {
        const std::string reason = std::generic_category().message(errno);
        QFile::remove(fileName_ + ".part");
        throw EPlatformError(Message(fileName_, reason));
    }
}

void TVideoEncoder::Abandon() {
    if (state_)
        Close();
}

void TVideoEncoder::ThrowIfFailed() {
    std::string failure;
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->failed)
            return;
        failure = state_->failure;
    }
    FailAndClose(failure);
}

void TVideoEncoder::FailAndClose(std::string reason) {
    Close();
    throw EPlatformError(Message(fileName_, reason));
}

void TVideoEncoder::Close() {
    // Called with the queue's lock released: the thread needs it to see the stop.
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        state_->queue.clear();
    }
    state_->changed.notify_all();
    if (state_->worker.joinable())
        state_->worker.join();
    state_.reset();
    QFile::remove(fileName_ + ".part");
}
