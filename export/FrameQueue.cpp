// SPDX-License-Identifier: MIT
#include "FrameQueue.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

constexpr std::size_t BlockBytes = std::size_t{2} << 20;
// Spare buffers the encoding thread keeps carved ahead, so the recorder seldom meets a fresh page.
constexpr int ReserveFrames = 32;

} // namespace

QImage TFrameQueue::Buffer(QSize size) {
    for (;;) {
        QImage spare = TakeSpare(size);
        if (!spare.isNull())
            return spare;
        if (!CarveBlock(size))
            return QImage(size, QImage::Format_RGB32);
    }
}

bool TFrameQueue::Push(QImage&& image, int scale) {
    const std::size_t bytes = image.sizeInBytes();
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] {
            return failure_ || stopping_ || queuedBytes_ == 0 || queuedBytes_ + bytes <= maxBytes_;
        });
        if (failure_ || stopping_)
            return false;
        queue_.push_back({std::move(image), scale});
        queuedBytes_ += bytes;
    }
    changed_.notify_all();
    return true;
}

void TFrameQueue::Finish() {
    {
        std::lock_guard lock(mutex_);
        finishing_ = true;
    }
    changed_.notify_all();
}

void TFrameQueue::Stop() {
    std::deque<TFrame> dropped; // freed outside the lock
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        dropped.swap(queue_);
    }
    changed_.notify_all();
}

TFrameQueue::TTake TFrameQueue::Take(TFrame& frame) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return stopping_ || finishing_ || !queue_.empty(); });
    if (stopping_)
        return TTake::Stopped;
    if (queue_.empty())
        return TTake::Drained;
    frame = std::move(queue_.front());
    queue_.pop_front();
    return TTake::Frame;
}

void TFrameQueue::Done(QImage&& image) {
    const std::size_t bytes = image.sizeInBytes();
    const QSize size = image.size();
    {
        std::lock_guard lock(mutex_);
        queuedBytes_ -= bytes;
        if (queuedBytes_ + spareBytes_ + bytes <= maxBytes_) {
            spareBytes_ += bytes;
            spares_.push_back(std::move(image));
        }
    }
    changed_.notify_all();
    if (CountSpares(size) < ReserveFrames)
        CarveBlock(size);
}

void TFrameQueue::Fail(const std::string& reason) {
    {
        std::lock_guard lock(mutex_);
        if (!failure_)
            failure_ = reason;
    }
    changed_.notify_all();
}

bool TFrameQueue::Stopped() const {
    std::lock_guard lock(mutex_);
    return stopping_;
}

std::optional<std::string> TFrameQueue::Failure() const {
    std::lock_guard lock(mutex_);
    return failure_;
}

QImage TFrameQueue::TakeSpare(QSize size) {
    std::lock_guard lock(mutex_);
    const auto fits = std::find_if(spares_.rbegin(), spares_.rend(),
                                   [&](const QImage& spare) { return spare.size() == size; });
    if (fits == spares_.rend())
        return QImage();
    QImage spare = std::move(*fits);
    spares_.erase(std::next(fits).base());
    spareBytes_ -= spare.sizeInBytes();
    return spare;
}

int TFrameQueue::CountSpares(QSize size) const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count_if(spares_.begin(), spares_.end(),
                                          [&](const QImage& spare) { return spare.size() == size; }));
}

// Carves a fresh block into spare frames of `size`, its page faults paid by the caller. False when none
// may be: a frame too large (a picture rather than a world's cells, seldom queued), or enough memory
// spare and queued already (frames of several sizes in one recording could strand blocks as spares:
// never more than twice the bound in all).
bool TFrameQueue::CarveBlock(QSize size) {
    const auto stride = static_cast<std::size_t>(size.width()) * sizeof(QRgb);
    const std::size_t bytes = stride * size.height();
    const std::size_t step = (bytes + 63) & ~std::size_t{63};
    if (size.isEmpty() || step > BlockBytes / 4)
        return false;
    {
        std::lock_guard lock(mutex_);
        if (queuedBytes_ + spareBytes_ + BlockBytes > maxBytes_ ||
            blocks_.size() * BlockBytes >= 2 * maxBytes_)
            return false;
    }
    void* block = std::aligned_alloc(BlockBytes, BlockBytes);
    if (!block)
        return false;
    madvise(block, BlockBytes, MADV_HUGEPAGE); // a wish: without it, ordinary pages
    std::memset(block, 0, BlockBytes);
    std::lock_guard lock(mutex_);
    blocks_.emplace_back(block, &std::free);
    for (std::size_t at = 0; at + step <= BlockBytes; at += step) {
        spares_.emplace_back(static_cast<uchar*>(block) + at, size.width(), size.height(), qsizetype(stride),
                             QImage::Format_RGB32);
        spareBytes_ += bytes;
    }
    return true;
}
