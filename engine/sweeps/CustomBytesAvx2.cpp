// SPDX-License-Identifier: MIT
// The custom rule's sweep over byte planes for AVX2, built with this file's own flags
// (engine/sweeps/CMakeLists.txt).
#include "CustomBytesSweep.h"

#if !defined(__AVX2__)
#error "CustomBytesAvx2.cpp is built with -mavx2"
#endif

void custom_sweep::Avx2Bytes(const Plan& plan, const BytePlanes& planes, bool fromZero, int x0, int x1) {
    SweepBytes(plan, planes, fromZero, x0, x1);
}
