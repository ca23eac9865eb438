// SPDX-License-Identifier: MIT
// Recording a sequence of pictures as a video: H.264 (yuv420p, 30 frames a second, visually lossless) in
// an MP4 file that browsers play from the start (its index first), written through FFmpeg's libraries.
// The window records what its display area shows; the command-line runner records a run.
//
// Nothing half-written: the video goes into a temporary file of its own beside NAME (TTempFile), which
// the finish syncs and renames over NAME, so a failure or a crash never leaves a partial file under the
// chosen name nor harms a file already there or any other. Nothing dropped: frames are encoded on a
// thread of the encoder's own, below the caller's priority; AddFrame queues a copy and, when the encoder
// falls behind, waits until the frames already queued (at most 64 MB) shrink.
// A world's frames wait as one pixel per cell (AddCells), so far more of them fit.
//
// The pieces: TFrameQueue (the frames waiting and their buffers, the one thing both threads touch),
// TH264Writer (FFmpeg, on the encoding thread only) and TTempFile (the file). Every call here is made from
// one thread, the recording one.
#pragma once

#include <QImage>
#include <QString>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

class TVideoEncoder {
public:
    static constexpr int FramesPerSecond = 30;
    static constexpr std::size_t MaxQueuedBytes = std::size_t{64} << 20; // frames waiting to be encoded

    TVideoEncoder();
    ~TVideoEncoder(); // abandons a recording still open or finishing
    TVideoEncoder(const TVideoEncoder&) = delete;
    TVideoEncoder& operator=(const TVideoEncoder&) = delete;

    // Starts a recording of width x height frames into `fileName`, which is always a local file name
    // ("pipe:1" too). An odd side is rounded up to even, as yuv420p needs, by repeating the last column or
    // row. On failure (a folder that cannot be written, no H.264 encoder) throws EPlatformError
    // "Cannot write "NAME": reason" and leaves no file. Throws std::logic_error while a recording is open
    // or finishing.
    void Open(const QString& fileName, int width, int height);

    // Queues a copy of `frame` as the next frame; a frame of another size than Open's is scaled to it.
    // Waits while the queue is full. An error met by the encoding thread since the last call is thrown
    // here as EPlatformError naming the file; the recording is then closed and its partial file removed.
    // Throws std::logic_error when no recording is open, std::invalid_argument for a null image.
    void AddFrame(const QImage& frame);

    // The same for the frame `cells` drawn `scale` times enlarged, each of its pixels a scale x scale
    // square (the world as the display shows it: 200 x 200 cells at 4). What waits in the queue is
    // scale * scale times smaller than the frame and converts exactly and cheaply. When the enlarged
    // frame is not Open's size (rounded up to even), it is added as AddFrame adds it. Also throws
    // std::invalid_argument for a scale below 1.
    void AddCells(const QImage& cells, int scale);

    // The same for a frame drawn straight into the queue: `draw` fills every pixel of an RGB32 buffer of
    // `cells` (whatever it held before), and cells * scale must be Open's size rounded up to even. A big
    // world's frame is then made once, in the buffer that waits, not drawn and copied. Also throws
    // std::invalid_argument for another size; what `draw` throws closes the recording and is thrown on.
    void AddDrawnCells(QSize cells, int scale, const std::function<void(QImage&)>& draw);

    // Encodes every frame queued, completes the file and renames it into place, replacing a file of that
    // name. On failure (also: no frame added) throws EPlatformError naming the file and removes the
    // partial file, leaving a file of that name untouched. Either way the recording is closed. Throws
    // std::logic_error when none is open. FinishAsync, then AwaitFinish.
    void Finish();

    // Finish without waiting: the encoding thread encodes what is queued and completes the file while the
    // caller goes on. No frame is accepted after it (IsOpen is false, IsFinishing true until AwaitFinish).
    // Without a frame added it fails at once, as Finish does.
    void FinishAsync();
    bool IsFinishing() const { return finishing_; }
    // Whether a finishing file is complete or has failed (AwaitFinish would not wait), waiting at most
    // `wait` for it. True when nothing is finishing.
    bool FinishDone(std::chrono::milliseconds wait = {}) const;
    // Waits for the file FinishAsync started and closes the recording; fails as Finish does. Does nothing
    // when nothing is finishing.
    void AwaitFinish();

    // Stops at once, discarding queued frames, and removes the partial file (a finishing file too, unless
    // it was complete already). Does nothing when closed.
    void Abandon();

    bool IsOpen() const { return recording_ != nullptr && !finishing_; }
    // Frames accepted by AddFrame since Open (kept after Finish and Abandon until the next Open).
    int FramesAdded() const { return framesAdded_; }
    // The file being (or last) recorded, as given to Open.
    QString FileName() const { return fileName_; }

private:
    struct TRecording;
    static QImage Rgb32(const QImage& image); // shared when it is RGB32 or ARGB32 already
    void Queue(QImage&& image, int scale);    // waits while the queue is full
    void ThrowIfFailed();                     // an error met by the encoding thread, closing the recording
    [[noreturn]] void FailAndClose(const std::string& message);
    void Close(); // stops the thread, frees everything; the thread removes the partial file

    std::unique_ptr<TRecording> recording_; // null while closed
    bool finishing_ = false;
    QString fileName_;
    int framesAdded_ = 0;
};
