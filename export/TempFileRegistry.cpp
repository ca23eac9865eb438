// SPDX-License-Identifier: MIT
#include "TempFileRegistry.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <new>

namespace {

// More than the files a process ever writes at once: a recording, a picture and a table in the
// window; a video, a frame and a survey's files in the runner.
constexpr int Slots = 64;

// Who holds a slot. Only the holder touches its path; the handler takes a Live slot for itself and
// never gives it back (the process is ending), so the owner never frees a path the handler reads.
enum TState : int {
    Free,     // no path
    Claimed,  // its owner is filling or emptying it
    Live,     // a file that exists: the handler may take it
    Removing, // the handler's
};

struct TSlot {
    std::atomic<int> state{Free};
    char* path = nullptr; // written before Live is published, read after taking Live
};

static_assert(std::atomic<int>::is_always_lock_free, "the handler may only touch lock-free atomics");

TSlot Table[Slots];

constexpr int Signals[] = {SIGINT, SIGTERM, SIGHUP};

// Async-signal-safe: atomics and unlink(), sigaction() and raise(), nothing else.
void RemoveAndEnd(int signal) {
    for (TSlot& slot : Table) {
        int live = Live;
        if (slot.state.compare_exchange_strong(live, Removing, std::memory_order_acquire))
            unlink(slot.path);
    }
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    // Blocked while this handler runs: delivered, with its default action, as the handler returns.
    raise(signal);
}

// `path` as an absolute path in memory of its own; null when it cannot be made.
char* AbsoluteCopy(const char* path) {
    char folder[PATH_MAX];
    const bool relative = path[0] != '/';
    if (relative && !getcwd(folder, sizeof folder))
        return nullptr;
    const std::size_t folderBytes = relative ? std::strlen(folder) : 0;
    const std::size_t pathBytes = std::strlen(path);
    char* copy = new (std::nothrow) char[folderBytes + 1 + pathBytes + 1];
    if (!copy)
        return nullptr;
    char* at = copy;
    if (relative) {
        std::memcpy(at, folder, folderBytes);
        at += folderBytes;
        *at++ = '/';
    }
    std::memcpy(at, path, pathBytes + 1);
    return copy;
}

} // namespace

int RememberTemporaryFile(const char* path) {
    for (int i = 0; i < Slots; ++i) {
        int free = Free;
        if (!Table[i].state.compare_exchange_strong(free, Claimed, std::memory_order_acquire))
            continue;
        Table[i].path = AbsoluteCopy(path);
        if (!Table[i].path) {
            Table[i].state.store(Free, std::memory_order_release);
            return -1;
        }
        Table[i].state.store(Live, std::memory_order_release);
        return i;
    }
    return -1;
}

void ForgetTemporaryFile(int slot) noexcept {
    if (slot < 0 || slot >= Slots)
        return;
    int live = Live;
    // Taken by the handler: it is removing the file and the process is ending; the path stays its.
    if (!Table[slot].state.compare_exchange_strong(live, Claimed, std::memory_order_acquire))
        return;
    delete[] Table[slot].path;
    Table[slot].path = nullptr;
    Table[slot].state.store(Free, std::memory_order_release);
}

void RemoveTemporaryFilesOnSignals() {
    struct sigaction handler {};
    handler.sa_handler = RemoveAndEnd;
    sigemptyset(&handler.sa_mask);
    for (const int signal : Signals) // one handler at a time on a thread: the table is walked once
        sigaddset(&handler.sa_mask, signal);
    for (const int signal : Signals) {
        struct sigaction now {};
        if (sigaction(signal, nullptr, &now) == 0 && now.sa_handler != SIG_IGN)
            sigaction(signal, &handler, nullptr);
    }
}
