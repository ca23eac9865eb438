// SPDX-License-Identifier: MIT
// The generations since the last reset, for Step Back: the starting world, the rule and divisors of
// every generation, and checkpoints of the world from which any generation is recomputed exactly (the
// world is deterministic). Checkpoints thin out with age, so the history stays within 64 MB however
// long the run, while a Step Back within the last 10,000 generations recomputes at most 255 of them.
// Only a run whose controls change more than MaxSettingChanges times makes it forget its oldest
// generations (Step Back then stops at the oldest one kept). A world changed by hand (ReplaceCurrent)
// keeps its checkpoint while it is held, so no generation is ever recomputed across the change.
#pragma once

#include "World.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

// What a generation reads besides the planes.
// A custom rule is shared, so that it lives as long as a generation made with it can be recomputed;
// two settings with the same rule text compare equal.
struct RuleSettings {
    // The divisors may sit in the choice's padding: a change in the history stays 40 bytes.
    [[no_unique_address]] RuleChoice Rule;
    std::int32_t DivisorRed = 180, DivisorGreen = 185, DivisorBlue = 190;
    friend bool operator==(const RuleSettings& a, const RuleSettings& b) = default;
};
static_assert(sizeof(RuleSettings) <= 32, "a rule change is 40 bytes in the history");

RuleSettings SettingsOf(const TWorld& w);
void ApplySettings(const RuleSettings& s, TWorld& w);

class History {
public:
    // Checkpoints, the starting world, the scratch worlds and the rule changes together never exceed
    // this (see Bytes()).
    static constexpr std::size_t ByteLimit = std::size_t{64} << 20;
    // The most changes of the rule and divisors kept (40 bytes each, 10 MB,
    // besides the custom rules they share). At the next change the
    // history forgets its older half: a run whose controls move every generation would otherwise
    // grow without bound.
    static constexpr std::size_t MaxSettingChanges = std::size_t{1} << 18;

    // `maxSettingChanges` below MaxSettingChanges lets a test reach the bound in few generations.
    explicit History(std::size_t maxSettingChanges = MaxSettingChanges);
    ~History();
    History(const History&) = delete;
    History& operator=(const History&) = delete;

    // A new history whose generation 0 is w as it stands: its current and its next planes (zero after
    // a reset, whatever a failed reset left). Forgets everything before.
    void Start(const TWorld& w);
    // After CommitGeneration: w is generation Generation() + 1, made with `used` (the rule and divisors
    // the generation read). Nothing happens before the first Start.
    void Record(const TWorld& w, const RuleSettings& used);
    void Record(const TWorld& w) { Record(w, SettingsOf(w)); }

    // Puts the current and next planes of generation Generation() - 1 into w (nothing else of w
    // changes: the rule and divisors stay as the controls have them) and forgets the generations after
    // it, so the next Record continues a new path. At the oldest generation kept (0 unless the rule
    // changes made it forget) it does nothing and returns false.
    bool StepBack(TWorld& w);

    // The world of the current generation was changed by hand (painted, or a painting undone): from now
    // on that generation is w as it stands, current and next planes. With `pin` its checkpoint stays
    // while the generation is held, so no later generation is recomputed across the change; without,
    // w is the world the generation's rule made and the checkpoint may go as any other.
    void ReplaceCurrent(const TWorld& w, bool pin);
    // Forgets every generation before g (Oldest() < g <= Generation()), which must be pinned: Step Back
    // then stops at g.
    void ForgetBefore(std::int64_t g);

    bool Started() const { return started_; }
    // The generation the world is at: 0 after Start, one more after each Record, one less per StepBack.
    std::int64_t Generation() const { return head_; }
    bool AtStart() const { return head_ == base_; }
    // The oldest generation the history holds: 0 unless it forgot older ones (MaxSettingChanges).
    std::int64_t Oldest() const { return base_; }
    // The rule and divisors generation g (1..Generation()) was made with.
    RuleSettings SettingsAt(std::int64_t g) const;

    // Whether generations a and b (Oldest()..Generation()) have the same current planes (and the same
    // next planes when one of them is 0), or nothing yet when telling needs more than `budget`
    // generations recomputed: each generation recomputed is taken from `budget`, and the next call with
    // the same a and b goes on from where this one stopped. An old generation is recomputed from a
    // checkpoint up to a quarter of its age earlier, so a caller that must stay responsive spreads that
    // over several calls. worldOfB, when given, is the world of b = Generation() (current and next
    // planes equal), used in place of recomputing it. The work in progress survives Records; a Step
    // Back, a Start or forgetting older generations drops it.
    std::optional<bool> SameWorlds(std::int64_t a, std::int64_t b, std::int64_t& budget,
                                   const TWorld* worldOfB = nullptr);
    // Every generation recomputed so far, by Step Back and the comparisons: what a test counts.
    std::int64_t Recomputed() const { return recomputed_; }

    // Every byte the history holds (checkpoints, starting world, scratch worlds, rule changes).
    std::size_t Bytes() const;
    std::size_t CheckpointCount() const { return checkpoints_.size(); }

    // Generations apart that a Run leaves checkpoints (and so the most a Step Back within the recent
    // generations recomputes, plus one).
    static constexpr std::int64_t RunSpacing = 256;
    // How long the generations keep RunSpacing (the last 10,000 and a margin).
    static constexpr std::int64_t RecentAge = 10240;

private:
    // A world in 8 bits a channel: values are always 0..255.
    using Packed = std::array<std::uint8_t, 3 * CellCount>;

    bool Keep(std::int64_t g, std::int64_t head) const;
    // Checkpoint buffers are reused: a fresh 120 KB allocation faults its pages in each time, which
    // costs more than the copy.
    std::unique_ptr<Packed> TakeBuffer();
    void ReleaseBuffer(std::unique_ptr<Packed> buffer);
    static constexpr std::size_t MaxSpare = 64;
    void Thin();
    // Drops the older half of the rule changes and every generation before the checkpoint they begin
    // at; w is the world of the current generation.
    void ForgetOlderHalf(const TWorld& w);
    // Makes `oldest`, which has a checkpoint, the oldest generation held.
    void DropBefore(std::int64_t oldest);
    void TruncateAfter(std::int64_t g);
    void StoreCheckpoint(std::int64_t g, const TWorld& w);
    // Recomputes generation g into scratch_ from the nearest checkpoint at or before it; when `store`
    // also keeps the checkpoints the spacing rule wants around g (g as the new end of the history).
    void Recompute(std::int64_t g, bool store);
    // Current planes from p, next planes equal to them (as after a commit).
    void Unpack(const Packed& p, TWorld& w) const;
    // Next planes from the starting world's.
    void UnpackNext(TWorld& w) const;
    static void Pack(const TWorld& w, Packed& p);
    // Puts into cursor_ the nearest world at or before g it can go on from: a checkpoint, or cursor_
    // itself when it is nearer.
    void PlaceCursor(std::int64_t g);
    // Steps cursor_ toward g, at most `budget` generations; whether it is there.
    bool AdvanceCursor(std::int64_t g, std::int64_t& budget);

    const std::size_t maxSettingChanges_;
    bool started_ = false;
    std::int64_t base_ = 0; // the oldest generation held; its checkpoint is always there
    std::int64_t head_ = 0;
    std::map<std::int64_t, std::unique_ptr<Packed>> checkpoints_; // always holds generation base_
    std::set<std::int64_t> pinned_; // generations changed by hand: their checkpoints are never thinned
    std::vector<std::unique_ptr<Packed>> spare_;                  // buffers of dropped checkpoints, for reuse
    std::unique_ptr<Packed> startNext_;                           // generation 0's next planes
    std::vector<std::pair<std::int64_t, RuleSettings>> settings_; // from which generation each applies
    std::unique_ptr<TWorld> scratch_;
    std::int64_t recomputed_ = 0;

    // SameWorlds' work in progress: cursor_ holds generation cursorAt_ (when cursorValid_), on its
    // way to a and then to b; held_ holds the current planes of b when it was given, else of a once
    // reached.
    bool comparing_ = false;
    std::int64_t compareA_ = 0, compareB_ = 0;
    bool haveHeld_ = false;
    std::int64_t heldGeneration_ = 0;
    std::unique_ptr<Packed> held_;
    std::unique_ptr<TWorld> cursor_;
    bool cursorValid_ = false;
    std::int64_t cursorAt_ = 0;
};
