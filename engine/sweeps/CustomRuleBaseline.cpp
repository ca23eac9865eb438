// SPDX-License-Identifier: MIT
// The custom rule's sweep for x86-64's baseline SSE2 (and every other processor).
#include "CustomRuleSweep.h"

void custom_sweep::BaselineSweep(const Plan& plan, bool commit) {
    SweepPlan(plan, commit);
}
