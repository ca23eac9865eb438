// SPDX-License-Identifier: MIT
// The custom rule's sweep for AVX-512, built with this file's own flags (engine/CMakeLists.txt): the
// four units SweepPath.cpp checks for.
#include "CustomRuleSweep.h"

#if !defined(__AVX512F__) || !defined(__AVX512VL__) || !defined(__AVX512BW__) || !defined(__AVX512DQ__)
#error "CustomRuleAvx512.cpp is built with -mavx512f -mavx512vl -mavx512bw -mavx512dq"
#endif

void custom_sweep::Avx512Sweep(const Plan& plan, bool commit) {
    SweepPlan(plan, commit);
}
