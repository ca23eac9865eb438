// SPDX-License-Identifier: MIT
// The view's block sums on x86-64's SSE2, or a byte at a time off it (render/CMakeLists.txt).
#include "BlockSums.h"
#include "BlockSumsKernel.h"

void BaselineBlockSums(int block, const std::uint8_t* const* columns, int start, int count,
                       std::uint32_t* sums, std::uint64_t* scratch) {
    BlockSumsOf(block, columns, start, count, sums, scratch);
}
