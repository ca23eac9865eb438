// SPDX-License-Identifier: MIT
// The world behind chromata.World: a ByteWorld of any size with its starting cells, its generation, its
// rule and divisors, and what it started from, started and written as chromata-run starts and writes its
// worlds. Plain C++ over the engine and the picture and file libraries: the binding only converts.
#pragma once

#include "ByteWorld.h"
#include "RuleChoice.h"
#include "SizedStart.h"
#include "WorldSize.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

// How big a world Open and Random make: the window's 200 x 200 (the runner's own start, through TWorld),
// the picture's own size, or any other.
struct TPySize {
    bool ownSize = false;
    WorldSize size;
};

// Where a world of `size` (not the window's) starts from the picture `path`, as the runner starts it, a
// refused picture's message saying what to do in the module's words (fit=True, size=...).
TSizedSource PySizedSource(const QString& path, bool fit, const TPySize& size);

// What `run` found: the survey's class of the run and where its cycle starts and how long it is.
struct TPyRunClass {
    const char* name = "open"; // "black", "still", "cycle", "open"
    std::int64_t since = 0, period = 0;
};

class TPyWorld {
public:
    // A world of `size` from `rgb` (ByteWorld::Load's order), as a reset leaves it; `source` as recorded.
    TPyWorld(WorldSize size, std::vector<std::uint8_t> rgb, std::optional<QString> source, int threads);

    // The runner's start from a picture or from a random seed; throws EPlatformError with the runner's
    // message (naming the file) when the picture cannot be used.
    static std::unique_ptr<TPyWorld> Open(const QString& path, const TPySize& size, bool fit, int threads);
    static std::unique_ptr<TPyWorld> Random(std::uint64_t seed, const TPySize& size, int threads);

    // Held by every call that reads or changes the world, with the interpreter's lock released, so a
    // world used from two threads at once is used by one after the other.
    std::mutex& Mutex() { return mutex_; }

    WorldSize Size() const { return world_.Size(); }
    std::int64_t Generation() const { return generation_; }
    const std::optional<QString>& Source() const { return source_; }
    const RuleChoice& Rule() const { return rule_; }
    const std::array<int, 3>& Divisors() const { return divisors_; }
    void SetRule(const RuleChoice& rule);
    // Each 1..200, else std::invalid_argument with the runner's words.
    void SetDivisors(const std::array<int, 3>& divisors);

    // `n` generations (0 <= n, the generation staying within 64 bits: else std::invalid_argument).
    void Step(std::int64_t n);
    // Back to the starting cells at generation 0, the rule and divisors kept.
    void Reset();
    std::uint64_t Hash() const { return world_.Hash(); }
    // The current cells, row by row from the top, three bytes a cell: 3 * Width * Height bytes.
    void ReadOut(std::span<std::uint8_t> rgb) const;

    // The world PNG chromata-run writes for this run, whole or not at all; throws EPlatformError naming
    // the file, std::invalid_argument for a scale outside 1..8 or a picture too big.
    void Save(const QString& path, int scale) const;
    // The world as a PNG file's bytes, at `scale`, without texts: what a notebook shows.
    QByteArray Png(int scale) const;

    // At most `n` generations, classified as the survey classifies a run from here; stops once the class
    // is known when `untilCycle`.
    TPyRunClass Run(std::int64_t n, bool untilCycle);

private:
    void Apply(ByteWorld& world) const;
    // One generation; returns its hash.
    std::uint64_t StepOnce();
    std::vector<std::uint8_t> Cells() const;

    std::mutex mutex_;
    ByteWorld world_;
    std::vector<std::uint8_t> start_;
    std::optional<QString> source_;
    RuleChoice rule_;
    std::array<int, 3> divisors_{180, 185, 190};
    int threads_ = 0;
    std::int64_t generation_ = 0;
    bool atReset_ = true; // the next planes as a reset leaves them: the next step adds to 0
};
