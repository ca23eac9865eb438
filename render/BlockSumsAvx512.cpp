// SPDX-License-Identifier: MIT
// The view's block sums for AVX-512, built with this file's own flags (render/CMakeLists.txt).
#include "BlockSums.h"
#include "BlockSumsKernel.h"

#if !defined(__AVX512BW__)
#error "BlockSumsAvx512.cpp is built for its unit"
#endif

void Avx512BlockSums(int block, const std::uint8_t* const* columns, int start, int count, std::uint32_t* sums,
                     std::uint64_t* scratch) {
    BlockSumsOf(block, columns, start, count, sums, scratch);
}
