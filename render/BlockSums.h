// SPDX-License-Identifier: MIT
// The sums of blocks of a byte world's cells that the view shows below one pixel a cell, on each vector
// path of SweepPath.h, each built in a file of its own with its unit's flags (BlockSumsBaseline.cpp,
// BlockSumsAvx2.cpp, BlockSumsAvx512.cpp, from the kernels of BlockSumsKernel.h); the drawing picks the
// one the sweep runs. Every path gives the same sums.
#pragma once

#include "SweepPath.h"

#include <cstdint>

// sums[k] = the sum of the `block` x `block` bytes of columns[0..block-1], rows start + k * block ..
// start + k * block + block - 1, for k = 0..count-1 (block 2, 4, .., 64; the rows within each column).
// `scratch` holds count * block / 8 + 8 values, which it overwrites.
using BlockSumsFunction = void (*)(int block, const std::uint8_t* const* columns, int start, int count,
                                   std::uint32_t* sums, std::uint64_t* scratch);

void BaselineBlockSums(int block, const std::uint8_t* const* columns, int start, int count,
                       std::uint32_t* sums, std::uint64_t* scratch);
#if defined(CHROMATA_VECTOR_PATHS)
void Avx2BlockSums(int block, const std::uint8_t* const* columns, int start, int count, std::uint32_t* sums,
                   std::uint64_t* scratch);
void Avx512BlockSums(int block, const std::uint8_t* const* columns, int start, int count, std::uint32_t* sums,
                     std::uint64_t* scratch);
#endif

// The path's: `path` must be one this build has.
BlockSumsFunction BlockSumsOn(SweepPath path);
