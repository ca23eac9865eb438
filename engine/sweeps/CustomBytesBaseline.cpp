// SPDX-License-Identifier: MIT
// The custom rule's sweep over byte planes for x86-64's baseline SSE2 (and every other processor).
#include "CustomBytesSweep.h"

void custom_sweep::BaselineBytes(const Plan& plan, const BytePlanes& planes, bool fromZero, int x0, int x1) {
    SweepBytes(plan, planes, fromZero, x0, x1);
}
