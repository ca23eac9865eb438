// SPDX-License-Identifier: MIT
// The custom rule's sweep over byte planes for AVX-512, built with this file's own flags
// (engine/sweeps/CMakeLists.txt): the four units SweepPath.cpp checks for.
#include "CustomBytesSweep.h"

#if !defined(__AVX512F__) || !defined(__AVX512VL__) || !defined(__AVX512BW__) || !defined(__AVX512DQ__)
#error "CustomBytesAvx512.cpp is built with -mavx512f -mavx512vl -mavx512bw -mavx512dq"
#endif

void custom_sweep::Avx512Bytes(const Plan& plan, const BytePlanes& planes, bool fromZero, int x0, int x1) {
    SweepBytes(plan, planes, fromZero, x0, x1);
}
