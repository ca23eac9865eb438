// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes through everything a picture file reaches: the loader of every format (both
// ways of keeping a picture), the copy into the world, the unscaled paint, generations of every rule
// and the probe's sums. Any failure must be an
// EPlatformError; anything else (a crash, a read outside a buffer) is a finding.
#include "Bitmap.h"
#include "Exception.h"
#include "Generation.h"
#include "Neighbours.h"
#include "OpenPicture.h"
#include "SourcePicture.h"
#include "WorldDrawing.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

const std::string& InputPath() {
    static const std::string path = [] {
        char name[] = "/tmp/chromata-fuzz-XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0)
            std::abort();
        close(fd);
        std::atexit([] { std::remove(InputPath().c_str()); });
        return std::string(name);
    }();
    return path;
}

void WriteInput(const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(InputPath().c_str(), "wb");
    if (!f || (size && std::fwrite(data, 1, size, f) != size))
        std::abort();
    std::fclose(f);
}

void Probe(int x, int y) {
    World.CellX = x / CellSize;
    World.CellY = y / CellSize;
    SumAllNeighbours();
    SumLeftRight();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    BackBuffer->SetHeight(GridSize * CellSize);
    BackBuffer->SetWidth(GridSize * CellSize);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    WriteInput(data, size);
    try {
        OpenPicture(SourceBitmap, InputPath(), TPictureFit::WholePicture);
    } catch (const EPlatformError&) {
    }
    try {
        OpenPicture(SourceBitmap, InputPath(), TPictureFit::TopLeft);
    } catch (const EPlatformError&) {
        return 0; // refused: the previous picture stays, which the next input may reuse
    }
    if (SourceBitmap.Width() > GridSize || SourceBitmap.Height() > GridSize)
        std::abort(); // the source picture keeps no more than the world uses
    try {
        LoadWorldFromBitmap(SourceBitmap);
        PaintSourceBitmap(SourceBitmap);
    } catch (const EPlatformError&) {
        return 0;
    }
    ClearNextPlanes();
    DrawWorld();
    for (int rule = 0; rule < BuiltInRuleCount; ++rule) {
        World.Rule = RuleChoice::BuiltIn(rule);
        ComputeNextGeneration();
        DrawChanges();
        CommitGeneration();
    }
    for (auto [x, y] : {std::pair{0, 0}, {799, 799}, {-5000, -5000}, {1 << 30, -(1 << 30)}})
        Probe(x, y);
    return 0;
}
