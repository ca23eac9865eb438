// SPDX-License-Identifier: MIT
// Whether the world, run on with the same rule and divisors, has come back to a world it had before:
// told each generation's hash, it checks it against the hashes of the earlier generations of the same
// run of settings and confirms a match against the earlier world itself before it believes it.
//
// The first repeat of a deterministic run is the world of generation G + P equal to that of G, G the
// first generation of the cycle and P its period; from then on every world repeats. Hashes of the
// last Window generations are kept in a table, so a period up to Window is seen at the very generation
// G + P (the matching world is P generations back). A longer period is found through an anchor (the
// world at 2^k generations into the run, compared with every later one, as in Brent's method): seen at
// most about twice as late, its start then found by bisection over the earlier worlds, one comparison
// per generation observed after it (each comparison recomputes worlds: a window must not wait for
// all of them at once), so the state tells it a few dozen generations later.
#pragma once

#include "History.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum class CycleKind { None, Still, Repeats, AllBlack };

struct CycleState {
    CycleKind Kind = CycleKind::None;
    std::int64_t Since = 0;  // G: the first generation of the repeating world(s)
    std::int64_t Period = 0; // P: 1 for Still and AllBlack
    friend bool operator==(const CycleState&, const CycleState&) = default;
};

// How much room a message may take: the status line shortens it where it must.
enum class Wording {
    Full,    // "Repeats every P generations since generation G"
    Short,   // "Repeats every P since gen. G"
    Shortest // "Repeats every P": where the numbers are too long for two lines
};

// "Still since generation G", "Repeats every P generations since generation G",
// "All black since generation G" (or their shorter wordings); empty for None.
std::string CycleMessage(const CycleState& s, Wording wording = Wording::Full);

class CycleDetector {
public:
    static constexpr std::int64_t Window = std::int64_t{1} << 20;

    // same(earlier, later): whether the worlds of those generations are equal (current and next
    // planes); `later` is the generation just observed or, while bisecting, an earlier one.
    using SameWorlds = std::function<bool(std::int64_t earlier, std::int64_t later)>;

    explicit CycleDetector(SameWorlds same);

    // Forgets everything: the next world observed is the first of a new run.
    void Restart();
    // The world of `generation` (one more than the last observed; after a Restart, any) with its hash,
    // whether it is all black, and the settings it was made with (for a starting world, the controls as
    // they are). A change of settings from the last observed world starts a new run from that world.
    // Only worlds whose next planes equal their current planes may be observed: every world after a
    // commit, but not a starting world whose next planes were zeroed by a reset. Calls `same` at most
    // once, unless hashes of different worlds collide.
    void Observe(std::int64_t generation, std::uint64_t hash, bool allBlack, const RuleSettings& settings);

    const CycleState& State() const { return state_; }
    std::size_t Bytes() const;

private:
    void ClearRun();
    void Insert(std::int64_t generation, std::uint64_t hash);
    void Rebuild(std::size_t slots);
    std::size_t SlotOf(std::uint64_t hash) const;
    void Found(std::int64_t since, std::int64_t generation, bool allBlack);
    // One comparison of the bisection for the start of a long period.
    void Bisect();

    SameWorlds same_;
    CycleState state_;

    bool haveSettings_ = false;
    RuleSettings settings_;
    bool havePrevious_ = false;
    std::int64_t previousGeneration_ = 0;
    std::uint64_t previousHash_ = 0;

    // The run: generations first_ .. first_ + count_ - 1, the last Window of them hashed in ring_ (at
    // offset % Window) and indexed by table_ (ring position + 1 and more bits of the hash, 0 empty;
    // open addressing).
    std::int64_t first_ = 0;
    std::int64_t count_ = 0;
    std::vector<std::uint64_t> ring_;
    std::vector<std::uint32_t> table_;
    std::size_t used_ = 0;

    bool haveAnchor_ = false;
    std::int64_t anchor_ = 0;
    std::uint64_t anchorHash_ = 0;

    // A period longer than Window, confirmed: its start lies in low_ .. high_.
    bool bisecting_ = false;
    std::int64_t low_ = 0, high_ = 0, period_ = 0;
};
