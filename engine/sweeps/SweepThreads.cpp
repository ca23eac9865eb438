// SPDX-License-Identifier: MIT
#include "SweepThreads.h"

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
    // The helpers' bands are as long as this one: a short spin finds most of them done, and the wait
    // sleeps through the rest.
    for (int spin = 0; spin < 2000; ++spin)
        if (pending_.load(std::memory_order_acquire) == 0)
            return;
    for (std::int32_t left; (left = pending_.load(std::memory_order_acquire)) != 0;)
        pending_.wait(left, std::memory_order_acquire);
}

void SweepThreads::Serve(int band) {
    std::uint32_t seen = 0;
    for (;;) {
        std::uint32_t now;
        for (int spin = 0; spin < 2000 && (now = jobs_.load(std::memory_order_acquire)) == seen; ++spin) {
        }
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
