// SPDX-License-Identifier: MIT
#include "SurveyRows.h"

#include "SurveyRun.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

// Spreads a shard's runs over worker threads and passes their rows to `write` in order. Workers
// claim indices from `next`, compute without the lock and park each row in `ready`; the calling
// thread takes them out by index and advances `written`, which lets waiting workers go on. One
// condition variable serves both directions, so each change to the shared state notifies all. A
// failure on either side sets `stop`, and the threads are joined before any exception leaves.
void ComputeSurveyRows(const TSurveyDescription& d, const TSurveyStart& start, std::int64_t first,
                       std::int64_t count, int jobs,
                       const std::function<void(const std::string& row)>& write) {
    if (d.Size != (start.World ? WorldSize{} : start.Size))
        throw std::invalid_argument("a survey's start is a world of the survey's size");
    const std::int64_t cells = CellsOf(d.Size);
    // Threads take runs in order and hand their rows to the calling thread, which writes them in order;
    // a thread waits rather than run more than `ahead` runs past the oldest row not yet written.
    const std::int64_t ahead = std::int64_t{64} * jobs;
    std::atomic<std::int64_t> next{first};
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::int64_t, std::string> ready; // guarded by mutex
    std::int64_t written = first;              // guarded by mutex
    bool stop = false;                         // guarded by mutex
    std::exception_ptr failure;                // guarded by mutex
    const std::int64_t end = first + count;

    const auto work = [&] {
        try {
            // One runner per thread, since it keeps its worlds and counters as members and reuses
            // them from run to run.
            TSurveyRunner runner(start);
            for (;;) {
                const std::int64_t k = next.fetch_add(1);
                if (k >= end)
                    return;
                {
                    std::unique_lock lock(mutex);
                    // Bounds the rows held in `ready`: with 4 jobs, `ahead` is 256, so index 256
                    // of a shard begun at 0 waits until row 0 has been taken. The oldest missing
                    // row is always inside this window.
                    changed.wait(lock, [&] { return stop || k < written + ahead; });
                    if (stop)
                        return;
                }
                const std::int64_t run = d.ShardIndex + d.ShardCount * k;
                const RuleSettings settings = d.SettingsOf(run);
                std::string row = SurveyRowText(run, settings, runner.Run(settings, d.Generations),
                                                d.Axes[0].ValueName(d.ValuesOf(run)[0]), cells);
                std::lock_guard lock(mutex);
                ready.emplace(k, std::move(row));
                changed.notify_all();
            }
        } catch (...) {
            std::lock_guard lock(mutex);
            // Later failures are dropped, so the caller gets the first one recorded.
            if (!failure)
                failure = std::current_exception();
            stop = true;
            changed.notify_all();
        }
    };
    std::vector<std::thread> threads;
    const auto finish = [&] {
        {
            std::lock_guard lock(mutex);
            stop = true;
            changed.notify_all();
        }
        for (std::thread& t : threads)
            t.join();
    };
    // Starting threads is covered as well as `write`: destroying a thread that is still joinable
    // would end the program.
    try {
        for (int i = 0; i < std::max(1, jobs); ++i)
            threads.emplace_back(work);
        for (std::int64_t k = first; k < end; ++k) {
            std::string row;
            {
                std::unique_lock lock(mutex);
                // A failure ends the wait even when row k will never come, and wins over a row
                // that is ready.
                changed.wait(lock, [&] { return failure || ready.count(k) != 0; });
                if (failure)
                    break;
                const auto it = ready.find(k);
                row = std::move(it->second);
                ready.erase(it);
                written = k + 1;
                changed.notify_all();
            }
            // Called without the lock, so slow output does not keep workers from storing rows.
            write(row);
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
    if (failure)
        std::rethrow_exception(failure);
}

void ComputeSurveyRows(const TSurveyDescription& d, const TWorld& start, std::int64_t first,
                       std::int64_t count, int jobs,
                       const std::function<void(const std::string& row)>& write) {
    ComputeSurveyRows(d, TSurveyStart::OfWorld(start), first, count, jobs, write);
}
