// SPDX-License-Identifier: MIT
// The custom rule's sweep for AVX2, built with this file's own flags (engine/CMakeLists.txt).
#include "CustomRuleSweep.h"

#if !defined(__AVX2__)
#error "CustomRuleAvx2.cpp is built with -mavx2"
#endif

void custom_sweep::Avx2Sweep(const Plan& plan, bool commit) {
    SweepPlan(plan, commit);
}
