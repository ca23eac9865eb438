// SPDX-License-Identifier: MIT
// A progress bar on stderr for long work: done / total, rate and time left, redrawn from a thread of
// its own at most four times a second, so the work only counts (one relaxed atomic add).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

class TProgress {
public:
    // Counts `total` units called `unit` ("generations"); shows the bar only when `show`.
    TProgress(std::int64_t total, std::string unit, bool show);
    ~TProgress(); // Finish()

    void Advance(std::int64_t units = 1) { done_.fetch_add(units, std::memory_order_relaxed); }
    std::int64_t Done() const { return done_.load(std::memory_order_relaxed); }

    // Draws the bar a last time and ends its line; nothing more is drawn after.
    void Finish();

    // Whether a bar belongs on stderr now: a terminal, and not asked to be quiet.
    static bool WantedOnStderr(bool quiet);

    // One line of the bar, without the carriage return: "[####....]  1200/10000 generations  ...".
    static std::string Line(std::int64_t done, std::int64_t total, const std::string& unit, double seconds);

private:
    void Draw();
    void Loop();

    const std::int64_t total_;
    const std::string unit_;
    std::atomic<std::int64_t> done_{0};
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::mutex mutex_;
    std::condition_variable wake_;
    bool finished_ = false;
    std::thread drawer_;
};
