// SPDX-License-Identifier: MIT
// How the timeline reads, rebuilds, steps and paints each kind of world it keeps: the window's 200 x 200
// TWorld and a ByteWorld of any size. The history, the strokes and the timeline are written once over
// these; everything that depends on how a world holds its cells is here.
//
// A checkpoint is 3 bytes a cell. A TWorld's is its three current planes one after the other (plane
// order, x * 200 + y); a ByteWorld's is its cells as ReadOut gives them (rows from the top, red, green,
// blue), which Load takes back. A cell that is painted is named as in a TWorld's planes: (x, y) is
// x * Height + y, x the column from the left and y the row from the top.
//
// A generation's world is its current planes and what its next step adds to: the same planes after
// every step, but after a reset all zero. A TWorld keeps the next planes themselves (whatever a failed
// reset left); a ByteWorld keeps only whether they are zero, and its planes do not say which: its
// starter says so (Start's nextCleared).
#pragma once

#include "ByteWorld.h"
#include "Measure.h"
#include "World.h"
#include "WorldMeasure.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

struct RuleSettings;

struct TWorldAccess {
    using World = TWorld;
    using CellIndex = std::uint16_t; // a stroke's cell: 40,000 cells fit
    // Generation 0's next planes, packed as a checkpoint is.
    using StartNext = std::unique_ptr<std::uint8_t[]>;
    static constexpr bool FixedSize = true;

    static std::int64_t Cells(const World&) { return CellCount; }
    static std::size_t WorldBytes(const World&) { return sizeof(TWorld); }
    static std::unique_ptr<World> NewLike(const World&) { return std::make_unique<TWorld>(); }
    static bool Fits(const World&, const World&) { return true; }

    static void Pack(const World& w, std::uint8_t* p);
    // Current planes from p (`bytes` of them, as Pack wrote), next planes equal to them (as after a
    // commit), or generation 0's when given.
    static void Unpack(const std::uint8_t* p, std::size_t bytes, const StartNext* next, World& w);
    // The world `from` (a step's: next planes equal to the current ones) into `to`; `buffer` may take
    // a checkpoint's `bytes` on the way.
    static void Copy(const World& from, World& to, std::uint8_t* buffer, std::size_t bytes);
    static bool SameAsPacked(const World& w, const std::uint8_t* p);

    static void SaveNext(const World& w, bool nextCleared, StartNext& next);
    static std::size_t NextBytes(const StartNext& next) { return next ? 3 * std::size_t{CellCount} : 0; }
    // Whether generation 0's next planes equal the current ones of `p`, a world after a commit.
    static bool NextMatches(const StartNext& next, const std::uint8_t* p, std::size_t bytes);
    static bool NextEqualsCurrent(const World& w, bool nextCleared);

    static RuleSettings Settings(const World& w);
    static void Apply(const RuleSettings& s, World& w);
    static void Step(World& w);
    // The sums and hash of the world as it stands (ChangedCells 0).
    static WorldMeasure MeasureOf(const World& w) { return MeasureWorld(w); }

    // A stroke's cell as it was: current and next values.
    static void ReadCell(const World& w, std::int64_t i, std::uint8_t (&current)[3], std::uint8_t (&next)[3]);
    static void PaintCells(World& w, std::span<const int> cells, std::int32_t red, std::int32_t green,
                           std::int32_t blue, bool nextCleared);
    struct Saved {
        CellIndex Index;
        std::uint8_t Current[3];
        std::uint8_t Next[3];
    };
    static void RestoreCells(World& w, std::span<const Saved> cells, bool nextCleared);
};

struct ByteWorldAccess {
    using World = ByteWorld;
    using CellIndex = std::uint32_t; // up to 2^26 cells
    using StartNext = bool;          // generation 0's next step adds to 0
    static constexpr bool FixedSize = false;

    static std::int64_t Cells(const World& w) { return CellsOf(w.Size()); }
    // Its planes, and generously what it allocates besides: its hash's values and its threads.
    static std::size_t WorldBytes(const World& w) {
        const auto threads = static_cast<std::size_t>(w.StepThreads());
        return w.Bytes() + sizeof(ByteWorld) +
               threads * (12 * static_cast<std::size_t>(ByteHashGroupsOf(w.Size().Height)) + 4096);
    }
    // A world of w's size, stepped by as many threads as w.
    static std::unique_ptr<World> NewLike(const World& w);
    static bool Fits(const World& a, const World& b) { return a.Size() == b.Size(); }

    static void Pack(const World& w, std::uint8_t* p);
    static void Unpack(const std::uint8_t* p, std::size_t bytes, const StartNext* next, World& w);
    // The world `from` (a step's: next planes equal to the current ones) into `to`; `buffer` may take
    // a checkpoint's `bytes` on the way.
    static void Copy(const World& from, World& to, std::uint8_t* buffer, std::size_t bytes);
    static bool SameAsPacked(const World& w, const std::uint8_t* p);

    static void SaveNext(const World&, bool nextCleared, StartNext& next) { next = nextCleared; }
    static std::size_t NextBytes(const StartNext&) { return 0; }
    static bool NextMatches(const StartNext& next, const std::uint8_t* p, std::size_t bytes);
    static bool NextEqualsCurrent(const World&, bool nextCleared) { return !nextCleared; }

    static RuleSettings Settings(const World& w);
    static void Apply(const RuleSettings& s, World& w);
    static void Step(World& w) { w.Step(); }
    static WorldMeasure MeasureOf(const World& w);

    static void ReadCell(const World& w, std::int64_t i, std::uint8_t (&current)[3], std::uint8_t (&next)[3]);
    // Painting sets the cells in place (ByteWorld::SetCell); only a change of what the next step adds
    // to (after a reset or not) reloads the world.
    static void PaintCells(World& w, std::span<const int> cells, std::int32_t red, std::int32_t green,
                           std::int32_t blue, bool nextCleared);
    struct Saved {
        CellIndex Index;
        std::uint8_t Current[3];
        std::uint8_t Next[3];
    };
    static void RestoreCells(World& w, std::span<const Saved> cells, bool nextCleared);
};
