// SPDX-License-Identifier: MIT
// A few threads, started once and kept, that each take one band of a job the calling thread hands
// out: a generation of a big world split into bands, generation after generation, without starting a
// thread for any of them. The calling thread takes band 0 itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

class SweepThreads {
public:
    // `bands` - 1 helper threads (none for 1), asleep until a job comes.
    explicit SweepThreads(int bands);
    ~SweepThreads();
    SweepThreads(const SweepThreads&) = delete;
    SweepThreads& operator=(const SweepThreads&) = delete;

    int Bands() const { return static_cast<int>(helpers_.size()) + 1; }

    // Calls run(context, band) for every band 0..Bands()-1, band 0 on this thread and each other on its
    // own helper (always the same one, so its caches keep its band), and returns when all have returned.
    // One job at a time: called from one thread.
    void Run(void (*run)(void* context, int band), void* context);

private:
    void Serve(int band);

    // The job: written before jobs_ is raised (release), read by a helper after it sees the raise
    // (acquire); written again only after every helper has counted itself out of pending_.
    void (*run_)(void*, int) = nullptr;
    void* context_ = nullptr;
    std::atomic<std::uint32_t> jobs_{0};   // how many jobs have been handed out
    std::atomic<std::int32_t> pending_{0}; // helpers still in the current job
    std::atomic<bool> quit_{false};
    std::vector<std::thread> helpers_;
};
