// SPDX-License-Identifier: MIT
#include "VideoEncoder.h"

#include "Exception.h"
#include "FrameQueue.h"
#include "H264Writer.h"
#include "TempFile.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <future>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>

extern "C" {
#include <libavutil/log.h>
}

static_assert(TVideoEncoder::FramesPerSecond == TH264Writer::FramesPerSecond);

namespace {

constexpr int EncoderNiceness = 5; // scheduler weight a third of the window's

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

// The encoding thread. What it alone touches is its own: the file and the writer are arguments moved
// into it and locals, never seen by the recording thread; `queue` is the one thing shared, and locks
// itself. `opened` says whether the writer started; `done` is set last, whatever happened, once the file
// is complete (renamed into place) or removed.
void EncodeFrames(TFrameQueue& queue, std::unique_ptr<TTempFile> file, QSize size, std::promise<void> opened,
                  std::promise<void> done) {
    LowerPriority(); // first: x264 makes its threads as it opens, and they inherit this priority
    std::optional<TH264Writer> writer;
    try {
        writer.emplace(file->Descriptor(), size);
    } catch (...) {
        file->Discard();
        opened.set_exception(std::current_exception());
        done.set_value();
        return;
    }
    opened.set_value();
    try {
        TFrameQueue::TFrame frame;
        for (bool more = true; more;) {
            switch (queue.Take(frame)) {
            case TFrameQueue::TTake::Frame:
                writer->Convert(frame.image, frame.scale);
                queue.Done(std::move(frame.image)); // the recorder may fill it while this one encodes
                writer->Encode();
                break;
            case TFrameQueue::TTake::Drained:
                writer->Complete();
                writer.reset();
                if (!queue.Stopped())
                    file->Commit();
                more = false;
                break;
            case TFrameQueue::TTake::Stopped:
                more = false;
                break;
            }
        }
    } catch (const EPlatformError& e) { // the file's own, naming it
        queue.Fail(e.Message());
    } catch (const std::exception& e) {
        queue.Fail(Message(file->Target(), e.what()));
    } catch (...) {
        queue.Fail(Message(file->Target(), "the encoder failed"));
    }
    writer.reset();
    file->Discard(); // nothing left after a commit
    done.set_value();
}

} // namespace

// What the recording thread holds of an open recording.
struct TVideoEncoder::TRecording {
    QSize videoSize;
    TFrameQueue queue{MaxQueuedBytes}; // shared with the encoding thread
    std::future<void> done;            // ready when the encoding thread is through with the file
    std::thread thread;
};

TVideoEncoder::TVideoEncoder() = default;

TVideoEncoder::~TVideoEncoder() {
    Abandon();
}

void TVideoEncoder::Open(const QString& fileName, int width, int height) {
    if (recording_)
        throw std::logic_error("TVideoEncoder::Open: a recording is already open or finishing");
    fileName_ = fileName;
    framesAdded_ = 0;
    // The encoder's statistics are not for the user's terminal. Set once, before any encoding thread
    // reads it.
    [[maybe_unused]] static const bool quiet = (av_log_set_level(AV_LOG_ERROR), true);
    if (width < 1 || height < 1 || width > TH264Writer::MaxSide || height > TH264Writer::MaxSide)
        throw EPlatformError(Message(fileName, "a video cannot be " + std::to_string(width) + " x " +
                                                   std::to_string(height) + " pixels"));
    auto file = std::make_unique<TTempFile>(fileName);
    auto recording = std::make_unique<TRecording>();
    recording->videoSize = TH264Writer::VideoSize(width, height);
    std::promise<void> opening, finished;
    std::future<void> opened = opening.get_future();
    recording->done = finished.get_future();
    try {
        // Should the thread not start, its arguments are destroyed here: the temporary file with them.
        recording->thread = std::thread(EncodeFrames, std::ref(recording->queue), std::move(file),
                                        recording->videoSize, std::move(opening), std::move(finished));
    } catch (const std::system_error& e) {
        throw EPlatformError(Message(fileName, e.code().message()));
    }
    try {
        opened.get();
    } catch (const std::exception& e) {
        recording->thread.join(); // it has removed the temporary file
        throw EPlatformError(Message(fileName, e.what()));
    }
    recording_ = std::move(recording);
    finishing_ = false;
}

void TVideoEncoder::AddFrame(const QImage& frame) {
    if (!IsOpen())
        throw std::logic_error("TVideoEncoder::AddFrame: no recording is open");
    if (frame.isNull())
        throw std::invalid_argument("TVideoEncoder::AddFrame: null image");
    ThrowIfFailed();

    // A copy of our own in Qt's RGB32, its sides even: an odd side repeats its last column or row, so
    // the colour samples yuv420p shares between two pixels stay those of the picture.
    const QImage source = Rgb32(frame);
    const QSize size = TH264Writer::VideoSize(source.width(), source.height());
    QImage copy = recording_->queue.Buffer(size);
    if (copy.isNull() || source.isNull())
        FailAndClose(Message(fileName_, "out of memory"));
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
    if (!IsOpen())
        throw std::logic_error("TVideoEncoder::AddCells: no recording is open");
    if (cells.isNull() || scale < 1 || scale > TH264Writer::MaxSide)
        throw std::invalid_argument("TVideoEncoder::AddCells: null image or bad scale");
    if (cells.size() * scale != recording_->videoSize)
        return AddFrame(
            cells.scaled(cells.size() * scale)); // nearest pixel: the same squares, padded or scaled
    ThrowIfFailed();

    const QImage source = Rgb32(cells);
    QImage copy = recording_->queue.Buffer(source.size());
    if (copy.isNull() || source.isNull())
        FailAndClose(Message(fileName_, "out of memory"));
    for (int y = 0; y < source.height(); ++y)
        std::memcpy(copy.scanLine(y), source.constScanLine(y), source.width() * sizeof(QRgb));
    Queue(std::move(copy), scale);
}

void TVideoEncoder::AddDrawnCells(QSize cells, int scale, const std::function<void(QImage&)>& draw) {
    if (!IsOpen())
        throw std::logic_error("TVideoEncoder::AddDrawnCells: no recording is open");
    if (scale < 1 || cells * scale != recording_->videoSize)
        throw std::invalid_argument("TVideoEncoder::AddDrawnCells: not the video's size");
    ThrowIfFailed();

    QImage frame = recording_->queue.Buffer(cells);
    if (frame.isNull())
        FailAndClose(Message(fileName_, "out of memory"));
    try {
        draw(frame);
    } catch (...) {
        frame = QImage(); // may lie in the queue's blocks, which Close frees
        Close();
        throw;
    }
    Queue(std::move(frame), scale);
}

QImage TVideoEncoder::Rgb32(const QImage& image) {
    const bool plain = image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32;
    return plain ? image : image.convertToFormat(QImage::Format_RGB32);
}

void TVideoEncoder::Queue(QImage&& image, int scale) {
    if (!recording_->queue.Push(std::move(image), scale))
        ThrowIfFailed();
    ++framesAdded_;
}

void TVideoEncoder::Finish() {
    FinishAsync();
    AwaitFinish();
}

void TVideoEncoder::FinishAsync() {
    if (!IsOpen())
        throw std::logic_error("TVideoEncoder::Finish: no recording is open");
    if (framesAdded_ == 0)
        FailAndClose(Message(fileName_, "no frames to write")); // an MP4 without a frame holds no video
    recording_->queue.Finish();
    finishing_ = true;
}

bool TVideoEncoder::FinishDone(std::chrono::milliseconds wait) const {
    return !finishing_ || recording_->done.wait_for(wait) == std::future_status::ready;
}

void TVideoEncoder::AwaitFinish() {
    if (!finishing_)
        return;
    recording_->thread.join();
    const std::optional<std::string> failure = recording_->queue.Failure();
    recording_.reset();
    finishing_ = false;
    if (failure)
        throw EPlatformError(*failure);
}

void TVideoEncoder::Abandon() {
    if (recording_)
        Close();
}

void TVideoEncoder::ThrowIfFailed() {
    if (const std::optional<std::string> failure = recording_->queue.Failure())
        FailAndClose(*failure);
}

void TVideoEncoder::FailAndClose(const std::string& message) {
    const std::string kept = message; // may lie in what Close frees
    Close();
    throw EPlatformError(kept);
}

void TVideoEncoder::Close() {
    recording_->queue.Stop();
    recording_->thread.join(); // the thread removes the partial file before it ends
    recording_.reset();
    finishing_ = false;
}
