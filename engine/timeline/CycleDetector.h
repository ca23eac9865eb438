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
// per generation observed after it.
//
// A comparison recomputes old worlds, which may take longer than a window can wait, so it may answer
// "not yet": the detector then asks the same again at the next Observe, and meanwhile keeps the hashes
// and the matches of the generations observed (in order: the first confirmed is the first repeat), so
// G and P come out exact, only told later.
#pragma once

#include "History.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

enum class CycleKind { None, Still, Repeats, AllBlack };

struct CycleState {
    CycleKind Kind = CycleKind::None;
    std::int64_t Since = 0;  // G: the first generation of the repeating world(s)
    std::int64_t Period = 0; // P: 1 for Still and AllBlack
    friend bool operator==(const CycleState&, const CycleState&) = default;
};

class CycleDetector {
public:
    static constexpr std::int64_t Window = std::int64_t{1} << 20;

    // same(earlier, later): whether the worlds of those generations are equal (current and next
    // planes), or nothing while it cannot tell yet; `later` is the generation just observed or an
    // earlier one. After "not yet" the detector asks nothing else until the next Observe, and then the
    // same again, so the callee may go on with the work where it stopped.
    using SameWorlds = std::function<std::optional<bool>(std::int64_t earlier, std::int64_t later)>;
    // The most matches waiting for their comparison. A real repeat adds one a generation while the
    // first waits (a few thousand at most); a hash that matched this often tells worlds apart no
    // better than chance, and the run is given up rather than kept waiting without bound.
    static constexpr std::size_t MaxWaiting = std::size_t{1} << 16;

    explicit CycleDetector(SameWorlds same);

    // Forgets everything: the next world observed is the first of a new run.
    void Restart();
    // The world of `generation` (one more than the last observed; after a Restart, any) with its hash,
    // whether it is all black, and the settings it was made with (for a starting world, the controls as
    // they are). A change of settings from the last observed world starts a new run from that world.
    // Only worlds whose next planes equal their current planes may be observed: every world after a
    // commit, but not a starting world whose next planes were zeroed by a reset. Calls `same` at most
    // once, unless hashes of different worlds collide, and never again after a "not yet".
    void Observe(std::int64_t generation, std::uint64_t hash, bool allBlack, const RuleSettings& settings);

    const CycleState& State() const { return state_; }
    std::size_t Bytes() const;

private:
    void ClearRun();
    void Insert(std::int64_t generation, std::uint64_t hash);
    void Rebuild(std::size_t slots);
    std::size_t SlotOf(std::uint64_t hash) const;
    void Found(std::int64_t since, std::int64_t generation, bool allBlack);
    // Compares the waiting matches in order until one is confirmed or one cannot be told yet.
    void Confirm();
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

    // Hash matches waiting for their comparison, oldest first.
    struct Match {
        std::int64_t earlier, later;
        bool allBlack;  // the later world
        bool viaAnchor; // a period longer than Window: its start is then bisected
    };
    std::deque<Match> waiting_;
    bool givenUp_ = false; // too many matches waited: silent until the run changes

    // A period longer than Window, confirmed: its start lies in low_ .. high_.
    bool bisecting_ = false;
    std::int64_t low_ = 0, high_ = 0, period_ = 0;
};
