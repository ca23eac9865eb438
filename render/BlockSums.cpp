// SPDX-License-Identifier: MIT
#include "BlockSums.h"

// Picks the block-sum function for a sweep path; the baseline answers whenever no vector path
// matches.
BlockSumsFunction BlockSumsOn(SweepPath path) {
#if defined(CHROMATA_VECTOR_PATHS)
    if (path == SweepPath::Avx512)
        return &Avx512BlockSums;
    if (path == SweepPath::Avx2)
        return &Avx2BlockSums;
#endif
    (void)path;
    return &BaselineBlockSums;
}
