// SPDX-License-Identifier: MIT
// The sweep's vector paths for the tests that check each one this machine has: the list of them, a
// guard that runs the sweep on one while it lives, and their names in the tables' parameters.
#pragma once

#include "SweepPath.h"

#include <ostream>

inline constexpr SweepPath Paths[] = {SweepPath::Baseline, SweepPath::Avx2, SweepPath::Avx512};

// Runs the sweep on one path while it lives, and the path chosen at start again after.
class OnPath {
public:
    explicit OnPath(SweepPath path) : before_(ActiveSweepPath()), runs_(ForceSweepPath(path)) {}
    ~OnPath() { ForceSweepPath(before_); }
    OnPath(const OnPath&) = delete;
    OnPath& operator=(const OnPath&) = delete;
    bool Runs() const { return runs_; }

private:
    SweepPath before_;
    bool runs_;
};

// Beside the enum, so that GoogleTest finds it for the tables' parameters.
inline void PrintTo(SweepPath path, std::ostream* os) {
    *os << SweepPathName(path);
}
