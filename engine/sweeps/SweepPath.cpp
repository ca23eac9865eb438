// SPDX-License-Identifier: MIT
#include "SweepPath.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <errno.h>

namespace {

#if defined(CHROMATA_VECTOR_PATHS)
constexpr bool VectorBuild = true;
#else
constexpr bool VectorBuild = false;
#endif

// How the warning names what is missing.
const char* UnitName(SweepPath path) {
    switch (path) {
    case SweepPath::Avx2:
        return "AVX2";
    case SweepPath::Avx512:
        return "AVX-512";
    case SweepPath::Baseline:
        break;
    }
    return "SSE2";
}

// Who says the warning: the runner by its own name, as every line it writes; the window, the tests and
// the Python module as "chromata".
const char* ProgramName() {
    return std::strcmp(program_invocation_short_name, "chromata-run") == 0 ? "chromata-run" : "chromata";
}

SweepPath FromEnvironment() {
    const SweepPathChoice choice =
        ChooseSweepPath(std::getenv("CHROMATA_CPU"), BestSweepPath(), VectorBuild, ProgramName());
    if (!choice.warning.empty())
        std::fprintf(stderr, "%s\n", choice.warning.c_str());
    return choice.path;
}

// Read on first use; the sweep loads it once a pass, relaxed: it only picks which code runs.
std::atomic<SweepPath>& Active() {
    static std::atomic<SweepPath> active{FromEnvironment()};
    return active;
}

// Read when the program starts, not at its first step: a warning comes before anything else.
[[maybe_unused]] const bool ReadAtStart = (Active(), true);

} // namespace

const char* SweepPathName(SweepPath path) {
    switch (path) {
    case SweepPath::Avx2:
        return "avx2";
    case SweepPath::Avx512:
        return "avx512";
    case SweepPath::Baseline:
        break;
    }
    return "baseline";
}

bool CanRunSweepPath(SweepPath path) {
    if (path == SweepPath::Baseline)
        return true;
#if defined(CHROMATA_VECTOR_PATHS)
    __builtin_cpu_init();
    if (path == SweepPath::Avx2)
        return __builtin_cpu_supports("avx2");
    // The sixteen-lane pass is compiled for these four.
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq");
#else
    return false;
#endif
}

bool VectorSweepBuild() {
    return VectorBuild;
}

SweepPath BestSweepPath() {
    for (SweepPath path : {SweepPath::Avx512, SweepPath::Avx2})
        if (CanRunSweepPath(path))
            return path;
    return SweepPath::Baseline;
}

SweepPathChoice ChooseSweepPath(const char* value, SweepPath best, bool vectorBuild, const char* program) {
    if (value == nullptr || *value == '\0')
        return {best, {}};
    const std::string prefix = std::string(program) + ": CHROMATA_CPU=" + value + ": ";
    const std::string fallback = std::string("; using ") + SweepPathName(best);
    for (SweepPath path : {SweepPath::Baseline, SweepPath::Avx2, SweepPath::Avx512}) {
        if (std::strcmp(value, SweepPathName(path)) != 0)
            continue;
        if (path <= best)
            return {path, {}};
        const std::string why = vectorBuild ? std::string("this processor has no ") + UnitName(path)
                                            : std::string("this build has no ") + UnitName(path) + " code";
        return {best, prefix + why + fallback};
    }
    return {best, prefix + "unknown (baseline, avx2 or avx512)" + fallback};
}

SweepPath ActiveSweepPath() {
    return Active().load(std::memory_order_relaxed);
}

bool ForceSweepPath(SweepPath path) {
    if (!CanRunSweepPath(path))
        return false;
    Active().store(path, std::memory_order_relaxed);
    return true;
}
