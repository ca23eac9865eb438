// SPDX-License-Identifier: MIT
// The frames of a recording waiting between the thread that records them and the encoding thread, and
// the buffers they wait in. It is the one thing both threads touch: its data is private and every
// method takes its lock. The bound is in bytes (frames queued and spare buffers together), and a
// recorder that meets it waits until the encoder has taken enough.
//
// Buffers are carved from blocks of 2 MB, each of which the kernel may back with one huge page, and are
// reused for the whole recording: touching fresh memory costs a page fault per 4 kB, which on a virtual
// machine cost the window more than the rest of queuing a world's frame together.
#pragma once

#include <QImage>
#include <QSize>

#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class TFrameQueue {
public:
    // A frame waiting to be encoded: `image` enlarged `scale` times.
    struct TFrame {
        QImage image;
        int scale = 1;
    };
    enum class TTake { Frame, Drained, Stopped };

    explicit TFrameQueue(std::size_t maxBytes) : maxBytes_(maxBytes) {}
    TFrameQueue(const TFrameQueue&) = delete;
    TFrameQueue& operator=(const TFrameQueue&) = delete;

    // ---- The recording thread's side
    // An RGB32 buffer of `size` for the next frame: a spare, one carved from a fresh block, or else an
    // ordinary image (null when out of memory).
    QImage Buffer(QSize size);
    // Queues `image`, waiting while the bound would be passed (a frame alone may pass it). False when
    // the encoding thread has failed or the queue was stopped: nothing is queued then.
    bool Push(QImage&& image, int scale);
    // No more frames: Take drains the queue and then says so.
    void Finish();
    // Discards every frame waiting: Take says Stopped at once.
    void Stop();

    // ---- The encoding thread's side
    // Waits for the next frame, the end of a finished queue (Drained) or a stop.
    TTake Take(TFrame& frame);
    // The frame Take gave is converted: its bytes leave the bound and its buffer serves a later frame;
    // spare buffers of its size are carved ahead while there are few.
    void Done(QImage&& image);
    // Ends the recording with `reason`: Push refuses every frame from now on.
    void Fail(const std::string& reason);
    bool Stopped() const;

    // ---- Either side
    std::optional<std::string> Failure() const;

private:
    QImage TakeSpare(QSize size);
    int CountSpares(QSize size) const;
    bool CarveBlock(QSize size);

    const std::size_t maxBytes_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    // Declared before the frames, so freed after them: spare and queued frames may lie in the blocks.
    std::vector<std::unique_ptr<void, decltype(&std::free)>> blocks_;
    std::deque<TFrame> queue_;
    std::vector<QImage> spares_;  // converted frames' buffers, for the next frames of their size
    std::size_t queuedBytes_ = 0; // frames queued or being converted
    std::size_t spareBytes_ = 0;  // frames in spares: with those queued, at most maxBytes_
    bool finishing_ = false;
    bool stopping_ = false;
    std::optional<std::string> failure_;
};
