// SPDX-License-Identifier: MIT
#include "SweepThreads.h"

#include <chrono>

namespace {

// A generation of a big world is a fraction of a millisecond and the next follows at once: a thread
// that slept would take longer to wake than its band takes to step. So a waiting thread spins for
// this long before it sleeps.
constexpr auto SpinFor = std::chrono::microseconds(500);

inline void Pause() {
#if defined(__x86_64__)
    __builtin_ia32_pause();
#endif
}

// Spins until ready() or SpinFor has passed; whether ready() came.
template <typename Ready> bool SpinUntil(Ready&& ready) {
    const auto end = std::chrono::steady_clock::now() + SpinFor;
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (ready())
                return true;
            Pause();
        }
        if (std::chrono::steady_clock::now() >= end)
            return false;
    }
}

} // namespace

SweepThreads::SweepThreads(int bands) {
    helpers_.reserve(bands > 1 ? static_cast<std::size_t>(bands - 1) : 0);
    for (int band = 1; band < bands; ++band)
        helpers_.emplace_back([this, band] { Serve(band); });
}

SweepThreads::~SweepThreads() {
    quit_.store(true, std::memory_order_relaxed);
    jobs_.fetch_add(1, std::memory_order_release);
    jobs_.notify_all();
    for (std::thread& t : helpers_)
        t.join();
}

void SweepThreads::Run(void (*run)(void*, int), void* context) {
    if (helpers_.empty()) {
        run(context, 0);
        return;
    }
    run_ = run;
    context_ = context;
    pending_.store(static_cast<std::int32_t>(helpers_.size()), std::memory_order_relaxed);
    jobs_.fetch_add(1, std::memory_order_release);
    jobs_.notify_all();
    run(context, 0);
    // The helpers' bands are as long as this one: a spin finds them done, and the wait sleeps through
    // what is left of a helper held up.
    if (SpinUntil([this] { return pending_.load(std::memory_order_acquire) == 0; }))
        return;
    for (std::int32_t left; (left = pending_.load(std::memory_order_acquire)) != 0;)
        pending_.wait(left, std::memory_order_acquire);
}

void SweepThreads::Serve(int band) {
    std::uint32_t seen = 0;
    for (;;) {
        std::uint32_t now;
        SpinUntil([&] { return jobs_.load(std::memory_order_acquire) != seen; });
        while ((now = jobs_.load(std::memory_order_acquire)) == seen)
            jobs_.wait(seen, std::memory_order_acquire);
        seen = now;
        if (quit_.load(std::memory_order_relaxed))
            return;
        run_(context_, band);
        if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1)
            pending_.notify_one();
    }
}
