// SPDX-License-Identifier: MIT
#include "UsableCores.h"

#include <sched.h>

#include <thread>

// Counts the bits of the calling thread's affinity mask, else asks the standard library.
int UsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0)
            return n;
    }
    const unsigned reported = std::thread::hardware_concurrency();
    // hardware_concurrency() returns 0 when it cannot tell; callers still get 1.
    return reported > 0 ? static_cast<int>(reported) : 1;
}
