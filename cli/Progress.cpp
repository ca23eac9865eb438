// SPDX-License-Identifier: MIT
#include "Progress.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>

namespace {

// Shows a run's progress as one line on stderr, rewritten in place. A thread of its own redraws
// the line about four times a second until Finish stops it, joins it and draws the final state.
// Without show no thread starts, and Finish does nothing. Times are rounded to whole seconds, so
// 3725 becomes 1:02:05.
std::string Duration(double seconds) {
    const auto s = static_cast<long long>(std::llround(seconds));
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
    return text;
}

} // namespace

TProgress::TProgress(std::int64_t total, std::string unit, bool show)
    : total_(total), unit_(std::move(unit)) {
    if (show)
        drawer_ = std::thread([this] { Loop(); });
}

TProgress::~TProgress() {
    Finish();
}

bool TProgress::WantedOnStderr(bool quiet) {
    return !quiet && isatty(STDERR_FILENO);
}

// For 50 of 200 after 10 seconds, part is 0.25, which gives 7 marks and 23 dots, a rate of 5/s and
// 0:30 left. A total of 0 counts as complete. done must not exceed total, because Width - filled
// is used as a string length.
std::string TProgress::Line(std::int64_t done, std::int64_t total, const std::string& unit, double seconds) {
    constexpr int Width = 30;
    const double part = total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 1.0;
    const int filled = static_cast<int>(part * Width);
    std::string line = "[" + std::string(filled, '#') + std::string(Width - filled, '.') + "] ";
    line += std::to_string(done) + "/" + std::to_string(total) + " " + unit;
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
    char text[64];
    std::snprintf(text, sizeof text, "  %.0f/s", rate);
    line += text;
    if (done >= total)
        line += "  " + Duration(seconds) + " in all";
    else if (rate > 0)
        line += "  " + Duration(static_cast<double>(total - done) / rate) + " left";
    return line;
}

void TProgress::Draw() {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    // Clears what a longer line before left, then rewrites the line in place.
    std::fprintf(stderr, "\r%s\033[K", Line(Done(), total_, unit_, seconds).c_str());
    std::fflush(stderr);
}

void TProgress::Loop() {
    std::unique_lock lock(mutex_);
    while (!finished_) {
        Draw();
        // Releases the mutex while waiting, so Finish can set finished_ and cut the wait short.
        wake_.wait_for(lock, std::chrono::milliseconds(250));
    }
}

// Can be called again, as the destructor does: once joined, the thread is no longer joinable.
void TProgress::Finish() {
    if (!drawer_.joinable())
        return;
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    wake_.notify_all();
    drawer_.join();
    // Drawn after the join, so the two threads never write the line at once and it shows the last
    // count.
    Draw();
    std::fputc('\n', stderr);
}
