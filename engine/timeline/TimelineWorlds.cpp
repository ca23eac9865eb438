// SPDX-License-Identifier: MIT
// Checkpoints, cells and steps of the two kinds of world the timeline keeps.
#include "TimelineWorlds.h"

#include "Generation.h"
#include "History.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Returns a reference, so RestoreCells can write through it; channel 0 is red, 1 is green and any
// other number is blue.
Plane& CurrentOf(TWorld& w, int c) {
    return c == 0 ? w.CurrentRed : c == 1 ? w.CurrentGreen : w.CurrentBlue;
}
Plane& NextOf(TWorld& w, int c) {
    return c == 0 ? w.NextRed : c == 1 ? w.NextGreen : w.NextBlue;
}

// A ByteWorld holds one byte a channel, so a painted value outside the range is held at its end:
// 300 becomes 255 and -5 becomes 0, where a bare cast would make 300 into 44.
std::uint8_t Byte(std::int32_t v) {
    return static_cast<std::uint8_t>(std::clamp(v, 0, 255));
}

// Changes cells of a byte world: set(put) calls put(x, y, channel, value). The world keeps what its
// next step adds to: after a reset (nextCleared) it is loaded again as a reset leaves it; else the
// current planes are copied into the next ones, changed there and made current, as a step would.
// Cells set in place (ByteWorld::SetCell), the world then adding to 0 at its next step when
// `nextCleared`, as after a reset, else to its current values.
template <typename Set> void EditBytes(ByteWorld& w, bool nextCleared, Set&& set) {
    set([&](int x, int y, const std::uint8_t(&rgb)[3]) { w.SetCell(x, y, rgb); });
    // The cells are already set here, so the bytes read out carry the edit, and Load changes only
    // what the next step adds to. Reading out and loading touch every cell, so this is done only
    // when the flag differs.
    if (w.NextFromZero() != nextCleared) {
        const WorldSize size = w.Size();
        std::vector<std::uint8_t> rgb(3 * static_cast<std::size_t>(CellsOf(size)));
        w.ReadOut(rgb);
        w.Load(size, rgb, nextCleared);
    }
}

} // namespace

// Cell i has its red at i, its green at CellCount + i and its blue at 2 * CellCount + i. The casts
// keep the low 8 bits, so a plane comes back unchanged from Unpack only if its values lie in 0 to
// 255.
void TWorldAccess::Pack(const World& w, std::uint8_t* p) {
    for (int i = 0; i < CellCount; ++i) {
        p[i] = static_cast<std::uint8_t>(w.CurrentRed[i]);
        p[CellCount + i] = static_cast<std::uint8_t>(w.CurrentGreen[i]);
        p[2 * CellCount + i] = static_cast<std::uint8_t>(w.CurrentBlue[i]);
    }
}

// The byte count goes unused because this world has one size: p must hold 3 * CellCount bytes. The
// rule and divisors of w are left alone.
void TWorldAccess::Unpack(const std::uint8_t* p, std::size_t, const StartNext* next, World& w) {
    for (int i = 0; i < CellCount; ++i) {
        w.CurrentRed[i] = p[i];
        w.CurrentGreen[i] = p[CellCount + i];
        w.CurrentBlue[i] = p[2 * CellCount + i];
    }
    if (!next) {
        // After a commit the next planes equal the current ones; generation 0 is the exception.
        w.NextRed = w.CurrentRed;
        w.NextGreen = w.CurrentGreen;
        w.NextBlue = w.CurrentBlue;
        return;
    }
    // A `next` that is given must already have been filled by SaveNext, as its planes are read
    // without a check.
    const std::uint8_t* n = next->get();
    for (int i = 0; i < CellCount; ++i) {
        w.NextRed[i] = n[i];
        w.NextGreen[i] = n[CellCount + i];
        w.NextBlue[i] = n[2 * CellCount + i];
    }
}

// Planes of one fixed size can be assigned directly, so the buffer is not needed. The rule and
// divisors of `to` stay as they are.
void TWorldAccess::Copy(const World& from, World& to, std::uint8_t*, std::size_t) {
    to.CurrentRed = from.CurrentRed;
    to.CurrentGreen = from.CurrentGreen;
    to.CurrentBlue = from.CurrentBlue;
    to.NextRed = from.NextRed;
    to.NextGreen = from.NextGreen;
    to.NextBlue = from.NextBlue;
}

// Compares the current planes alone, stopping at the first difference; what the next step adds to
// is a separate question, answered by NextMatches.
bool TWorldAccess::SameAsPacked(const World& w, const std::uint8_t* p) {
    for (int i = 0; i < CellCount; ++i)
        if (w.CurrentRed[i] != p[i] || w.CurrentGreen[i] != p[CellCount + i] ||
            w.CurrentBlue[i] != p[2 * CellCount + i])
            return false;
    return true;
}

// The buffer is allocated once and written over by later calls. It starts uninitialised, which is
// fine because the loop fills every byte. The flag is ignored, since the planes themselves are
// saved.
void TWorldAccess::SaveNext(const World& w, bool, StartNext& next) {
    if (!next)
        next = std::make_unique_for_overwrite<std::uint8_t[]>(3 * std::size_t{CellCount});
    std::uint8_t* n = next.get();
    for (int i = 0; i < CellCount; ++i) {
        n[i] = static_cast<std::uint8_t>(w.NextRed[i]);
        n[CellCount + i] = static_cast<std::uint8_t>(w.NextGreen[i]);
        n[2 * CellCount + i] = static_cast<std::uint8_t>(w.NextBlue[i]);
    }
}

// Both sides use Pack's plane order, so a plain byte comparison is enough. `next` must hold
// planes, and `bytes` may not exceed 3 * CellCount.
bool TWorldAccess::NextMatches(const StartNext& next, const std::uint8_t* p, std::size_t bytes) {
    return std::memcmp(next.get(), p, bytes) == 0;
}

bool TWorldAccess::NextEqualsCurrent(const World& w, bool) {
    return w.NextRed == w.CurrentRed && w.NextGreen == w.CurrentGreen && w.NextBlue == w.CurrentBlue;
}

RuleSettings TWorldAccess::Settings(const World& w) {
    return SettingsOf(w);
}

void TWorldAccess::Apply(const RuleSettings& s, World& w) {
    ApplySettings(s, w);
}

void TWorldAccess::Step(World& w) {
    StepGeneration(w);
}

// Current and next values are both taken because after a reset they can differ, and RestoreCells
// has to bring back each of them.
void TWorldAccess::ReadCell(const World& w, std::int64_t i, std::uint8_t (&current)[3],
                            std::uint8_t (&next)[3]) {
    auto byte = [](std::int32_t v) { return static_cast<std::uint8_t>(v); };
    current[0] = byte(w.CurrentRed[i]);
    current[1] = byte(w.CurrentGreen[i]);
    current[2] = byte(w.CurrentBlue[i]);
    next[0] = byte(w.NextRed[i]);
    next[1] = byte(w.NextGreen[i]);
    next[2] = byte(w.NextBlue[i]);
}

void TWorldAccess::PaintCells(World& w, std::span<const int> cells, std::int32_t red, std::int32_t green,
                              std::int32_t blue, bool) {
    for (const int i : cells) {
        if (i < 0 || i >= CellCount)
            continue;
        // Setting both planes makes the next step add to the painted colour, even on generation 0
        // where the other cells' next values may differ from their current ones.
        w.CurrentRed[i] = w.NextRed[i] = red;
        w.CurrentGreen[i] = w.NextGreen[i] = green;
        w.CurrentBlue[i] = w.NextBlue[i] = blue;
    }
}

// Indices are not checked here, unlike in PaintCells: they must be ones that were valid when the
// cells were saved from this world.
void TWorldAccess::RestoreCells(World& w, std::span<const Saved> cells, bool) {
    for (const Saved& c : cells)
        for (int k = 0; k < 3; ++k) {
            CurrentOf(w, k)[c.Index] = c.Current[k];
            NextOf(w, k)[c.Index] = c.Next[k];
        }
}

std::unique_ptr<ByteWorld> ByteWorldAccess::NewLike(const World& w) {
    auto made = std::make_unique<ByteWorld>(w.Size());
    made->SetThreads(w.StepThreads());
    return made;
}

void ByteWorldAccess::Pack(const World& w, std::uint8_t* p) {
    w.ReadOut({p, 3 * static_cast<std::size_t>(CellsOf(w.Size()))});
}

// Without `next` the flag passed is false, meaning the next step adds to the current planes, as
// after a commit.
void ByteWorldAccess::Unpack(const std::uint8_t* p, std::size_t bytes, const StartNext* next, World& w) {
    // Load refuses bytes of another count: a world of another size is left as it is.
    w.Load(w.Size(), {p, bytes}, next != nullptr && *next);
}

// Goes through the checkpoint form; when ReadOut refuses the buffer, `to` is left untouched.
void ByteWorldAccess::Copy(const World& from, World& to, std::uint8_t* buffer, std::size_t bytes) {
    if (!from.ReadOut({buffer, bytes}))
        return;
    Unpack(buffer, bytes, nullptr, to);
}

// The world is read by columns, one channel at a time, while the checkpoint is in rows of
// interleaved channels. With a width of 5, green of cell (2, 3) is at 3 * 2 + 1 + 3 * 15 = 52.
bool ByteWorldAccess::SameAsPacked(const World& w, const std::uint8_t* p) {
    const WorldSize size = w.Size();
    const std::size_t row = 3 * static_cast<std::size_t>(size.Width);
    for (int c = 0; c < 3; ++c)
        for (int x = 0; x < size.Width; ++x) {
            const std::uint8_t* column = w.Column(c, x);
            const std::uint8_t* packed = p + 3 * static_cast<std::size_t>(x) + c;
            for (int y = 0; y < size.Height; ++y)
                if (column[y] != packed[static_cast<std::size_t>(y) * row])
                    return false;
        }
    return true;
}

bool ByteWorldAccess::NextMatches(const StartNext& next, const std::uint8_t* p, std::size_t bytes) {
    // Next planes of zero equal current planes that are all zero too.
    return !next || std::all_of(p, p + bytes, [](std::uint8_t v) { return v == 0; });
}

RuleSettings ByteWorldAccess::Settings(const World& w) {
    return {w.Rule(), w.Divisor(0), w.Divisor(1), w.Divisor(2)};
}

void ByteWorldAccess::Apply(const RuleSettings& s, World& w) {
    w.SetRule(s.Rule, s.DivisorRed, s.DivisorGreen, s.DivisorBlue);
}

WorldMeasure ByteWorldAccess::MeasureOf(const World& w) {
    WorldMeasure m = w.Measure();
    // No step is being measured, so there are no changes to count.
    m.ChangedCells = 0;
    m.Hash = w.Hash();
    return m;
}

void ByteWorldAccess::ReadCell(const World& w, std::int64_t i, std::uint8_t (&current)[3],
                               std::uint8_t (&next)[3]) {
    const int height = w.Size().Height;
    // Undoes x * height + y: with a height of 100, cell 250 is column 2, row 50.
    const auto x = static_cast<int>(i / height), y = static_cast<int>(i % height);
    for (int c = 0; c < 3; ++c)
        current[c] = next[c] = w.Column(c, x)[y];
}

void ByteWorldAccess::PaintCells(World& w, std::span<const int> cells, std::int32_t red, std::int32_t green,
                                 std::int32_t blue, bool nextCleared) {
    const std::int64_t count = Cells(w);
    const int height = w.Size().Height;
    const std::uint8_t colour[3] = {Byte(red), Byte(green), Byte(blue)};
    // EditBytes runs even when every cell is passed over, so the world still ends up with the
    // wanted nextCleared.
    EditBytes(w, nextCleared, [&](auto put) {
        for (const int i : cells)
            if (i >= 0 && i < count)
                put(i / height, i % height, colour);
    });
}

// Only the saved current values are put back; ReadCell stored the same bytes as next ones, and
// nextCleared decides what the next step adds to.
void ByteWorldAccess::RestoreCells(World& w, std::span<const Saved> cells, bool nextCleared) {
    const int height = w.Size().Height;
    EditBytes(w, nextCleared, [&](auto put) {
        for (const Saved& s : cells)
            put(static_cast<int>(s.Index / height), static_cast<int>(s.Index % height), s.Current);
    });
}
