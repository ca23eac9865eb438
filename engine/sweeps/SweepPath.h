// SPDX-License-Identifier: MIT
// Which vector code the generation sweep runs: the widest this processor has, unless the environment
// variable CHROMATA_CPU (baseline, avx2 or avx512) names a narrower one, so that every path can be run
// and compared on one machine. Every path gives exactly the same worlds.
#pragma once

#include <string>

// Builds for x86-64 have the AVX2 and AVX-512 paths beside the baseline, unless CHROMATA_DISPATCH is off
// (the sanitizer and fuzz builds).
#if defined(__x86_64__) && !defined(CHROMATA_NO_DISPATCH)
#define CHROMATA_VECTOR_PATHS 1
#endif

enum class SweepPath {
    Baseline, // x86-64's SSE2, eight lanes in two registers (the only path off x86-64)
    Avx2,     // eight lanes
    Avx512,   // sixteen lanes
};

// "baseline", "avx2", "avx512": the values of CHROMATA_CPU.
const char* SweepPathName(SweepPath path);

// Whether this build and this processor can run `path`.
bool CanRunSweepPath(SweepPath path);
// The widest path this build and this processor can run; every narrower one runs too.
SweepPath BestSweepPath();
// Whether this build has vector code beyond the baseline (the sanitizer and fuzz builds have none).
bool VectorSweepBuild();

struct SweepPathChoice {
    SweepPath path = SweepPath::Baseline;
    std::string warning; // a line for stderr when the value could not be followed; empty when it was
};
// What CHROMATA_CPU = `value` (nullptr or empty: not set) chooses on a machine whose widest path is
// `best`: the path it names, or `best` with a warning for an unknown value or a path beyond `best`.
// `vectorBuild` false: a build with only the baseline path, and the warning says so. The warning starts
// with "`program`: ".
SweepPathChoice ChooseSweepPath(const char* value, SweepPath best, bool vectorBuild = true,
                                const char* program = "chromata");

// The path the sweep runs: CHROMATA_CPU's choice, made once when the program starts, its warning on stderr.
SweepPath ActiveSweepPath();
// For tests: the sweep runs `path` from now on, from any thread. False, and nothing changes, when
// this machine cannot run it.
bool ForceSweepPath(SweepPath path);
