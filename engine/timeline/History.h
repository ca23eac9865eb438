// SPDX-License-Identifier: MIT
// The generations since the last reset, for Step Back: the starting world, the rule and divisors of
// every generation, and checkpoints of the world from which any generation is recomputed exactly (the
// world is deterministic). Checkpoints thin out with age, so the history stays within its bound however
// long the run, while a Step Back within the recent generations recomputes at most 255 of them.
// Only a run whose controls change more than MaxSettingChanges times makes it forget its oldest
// generations (Step Back then stops at the oldest one kept), or, in a world too big for its bound to
// hold checkpoints that dense, a run longer than the bound's checkpoints span. A world changed by hand
// (ReplaceCurrent) keeps its checkpoint while it is held, so no generation is ever recomputed across
// the change.
//
// One history for both kinds of world (TimelineWorlds.h): History keeps the window's 200 x 200 TWorld,
// SizedHistory a ByteWorld of any size.
//
// Its memory: everything it holds (checkpoints, the starting world, the world it recomputes in, the
// world it compares with and the rule changes) stays within ByteBound(): ByteLimitFor(cells), 64 MB or,
// for a world whose checkpoint (3 bytes a cell) is above 8 MB, the room for 8 of them. At 200 x 200
// the spacing alone keeps it there (at most ~354 checkpoints and 64 spare buffers), as it always has.
// A bigger world's bound holds CheckpointRoom() checkpoints besides what it always holds (the
// recomputing world, 6 bytes a cell, the compared one, 3, and room for MaxSettingChanges rule changes,
// 10 MB), one being kept free for the checkpoint a Record stores before it drops one: 5 at 1920 x 1080 (in
// 64 MB), 3 at 4096 x 4096 (in 384 MB) and at 8192 x 8192 (in 1.5 GB). When a run's checkpoints would
// exceed it, the oldest generations are forgotten, checkpoint by checkpoint, so the history spans at
// least (CheckpointRoom() - 1) * RunSpacing generations, Step Back still recomputes at most
// RunSpacing - 1 of them, and Oldest() says where it stops (ForgotOlder()). A Step Back that
// recomputes keeps the finer checkpoints nearest its target that the bound has room for.

#pragma once

#include "TimelineWorlds.h"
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

template <typename Access> class BasicHistory {
public:
    using World = typename Access::World;

    // Checkpoints, the starting world, the scratch worlds and the rule changes together never exceed
    // this at 200 x 200 (see Bytes()), nor ByteLimitFor(cells) at any size.
    static constexpr std::size_t ByteLimit = std::size_t{64} << 20;
    static constexpr std::size_t ByteLimitFor(std::int64_t cells) {
        const std::size_t room = 8 * 3 * static_cast<std::size_t>(cells);
        return room > ByteLimit ? room : ByteLimit;
    }
    // The most changes of the rule and divisors kept (40 bytes each, 10 MB,
    // besides the custom rules they share). At the next change the
    // history forgets its older half: a run whose controls move every generation would otherwise
    // grow without bound.
    static constexpr std::size_t MaxSettingChanges = std::size_t{1} << 18;

    // `maxSettingChanges` below MaxSettingChanges lets a test reach the bound in few generations;
    // `byteLimit` (0: ByteLimitFor the world's cells) a test of a big world its memory bound. A bound
    // too small for three checkpoints beside the worlds it recomputes and compares in is raised to that.
    explicit BasicHistory(std::size_t maxSettingChanges = MaxSettingChanges, std::size_t byteLimit = 0);
    ~BasicHistory();
    BasicHistory(const BasicHistory&) = delete;
    BasicHistory& operator=(const BasicHistory&) = delete;

    // A new history whose generation 0 is w as it stands: its current and its next planes (zero after
    // a reset, whatever a failed reset left). Forgets everything before. A ByteWorld's planes do not
    // say whether its next step adds to 0: `nextCleared` does (a TWorld's are read, and it is not).
    void Start(const World& w, bool nextCleared = false);
    // After CommitGeneration: w is generation Generation() + 1, made with `used` (the rule and divisors
    // the generation read). Nothing happens before the first Start.
    void Record(const World& w, const RuleSettings& used);
    void Record(const World& w) { Record(w, Access::Settings(w)); }

    // Puts the current and next planes of generation Generation() - 1 into w (nothing else of w
    // changes: the rule and divisors stay as the controls have them) and forgets the generations after
    // it, so the next Record continues a new path. At the oldest generation kept (0 unless the rule
    // changes made it forget) it does nothing and returns false.
    bool StepBack(World& w);

    // The world of the current generation was changed by hand (painted, or a painting undone): from now
    // on that generation is w as it stands, current and next planes. With `pin` its checkpoint stays
    // while the generation is held, so no later generation is recomputed across the change; without,
    // w is the world the generation's rule made and the checkpoint may go as any other.
    void ReplaceCurrent(const World& w, bool pin);
    // Forgets every generation before g (Oldest() < g <= Generation()), which must be pinned: Step Back
    // then stops at g.
    void ForgetBefore(std::int64_t g);

    bool Started() const { return started_; }
    // The generation the world is at: 0 after Start, one more after each Record, one less per StepBack.
    std::int64_t Generation() const { return head_; }
    bool AtStart() const { return head_ == base_; }
    // The oldest generation the history holds: 0 unless it forgot older ones (MaxSettingChanges, the
    // checkpoints a big world's bound holds, strokes).
    std::int64_t Oldest() const { return base_; }
    // Whether Step Back stops at Oldest() because older generations were forgotten, not at the start.
    bool ForgotOlder() const { return base_ > 0; }
    // Whether generation 0's next step adds to 0 (a ByteWorld started so).
    bool StartCleared() const { return startCleared_; }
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
                                   const World* worldOfB = nullptr);
    // Every generation recomputed so far, by Step Back and the comparisons: what a test counts.
    std::int64_t Recomputed() const { return recomputed_; }

    // Every byte the history holds (checkpoints, starting world, scratch worlds, rule changes).
    std::size_t Bytes() const;
    std::size_t CheckpointCount() const { return checkpoints_.size(); }
    // The most checkpoints the bound holds for the world started (past them the oldest generations go);
    // no bound of its own at 200 x 200, where the spacing keeps them within ByteLimit.
    std::size_t CheckpointRoom() const { return maxCheckpoints_; }
    // The bound Bytes() stays within for the world started.
    std::size_t ByteBound() const { return byteBound_; }

    // Generations apart that a Run leaves checkpoints (and so the most a Step Back within the recent
    // generations recomputes, plus one).
    static constexpr std::int64_t RunSpacing = 256;
    // How long the generations keep RunSpacing (the last 10,000 and a margin).
    static constexpr std::int64_t RecentAge = 10240;

private:
    // A world in 8 bits a channel (values are always 0..255), checkpointBytes_ bytes: Access::Pack's.
    using Packed = std::unique_ptr<std::uint8_t[]>;

    bool Keep(std::int64_t g, std::int64_t head) const;
    // Checkpoint buffers are reused: a fresh allocation faults its pages in each time, which costs more
    // than the copy.
    Packed TakeBuffer();
    void ReleaseBuffer(Packed buffer);
    static constexpr std::size_t MaxSpare = 64;
    // The buffers and bounds of a world of w's size.
    void Prepare(const World& w);
    void Thin();
    // Forgets the oldest generations, checkpoint by checkpoint, until the checkpoints fit the bound.
    void FitBound();
    // Drops the older half of the rule changes and every generation before the checkpoint they begin
    // at; w is the world of the current generation.
    void ForgetOlderHalf(const World& w);
    // Makes `oldest`, which has a checkpoint, the oldest generation held.
    void DropBefore(std::int64_t oldest);
    void TruncateAfter(std::int64_t g);
    void StoreCheckpoint(std::int64_t g, const World& w);
    // Recomputes generation g into work_ from the nearest checkpoint at or before it; when `store`
    // also keeps the checkpoints the spacing rule wants around g (g as the new end of the history), as
    // many of the nearest as the bound has room for.
    void Recompute(std::int64_t g, bool store);
    // The world of checkpoint `at` of generation g into w.
    void Restore(std::int64_t g, const Packed& at, World& w) const {
        Access::Unpack(at.get(), checkpointBytes_, g == 0 ? &startNext_ : nullptr, w);
    }
    // Puts into work_ the nearest world at or before g it can go on from: a checkpoint, or work_
    // itself when it is nearer.
    void PlaceCursor(std::int64_t g);
    // Steps work_ toward g, at most `budget` generations; whether it is there.
    bool AdvanceCursor(std::int64_t g, std::int64_t& budget);

    const std::size_t maxSettingChanges_;
    const std::size_t byteLimit_; // 0: ByteLimitFor the world's cells
    std::size_t byteBound_ = 0;
    std::size_t checkpointBytes_ = 0;
    std::size_t maxSpare_ = 0;
    std::size_t maxCheckpoints_ = 0;
    bool started_ = false;
    std::int64_t base_ = 0; // the oldest generation held; its checkpoint is always there
    std::int64_t head_ = 0;
    std::map<std::int64_t, Packed> checkpoints_; // always holds generation base_
    std::set<std::int64_t> pinned_; // generations changed by hand: their checkpoints are never thinned
    std::vector<Packed> spare_;     // buffers of dropped checkpoints, for reuse
    typename Access::StartNext startNext_{}; // generation 0's next planes
    bool startCleared_ = false;
    std::vector<std::pair<std::int64_t, RuleSettings>> settings_; // from which generation each applies
    std::int64_t recomputed_ = 0;

    // The world a Step Back recomputes in and SameWorlds' work in progress: a Step Back drops the
    // comparison, so one world serves both. work_ holds generation cursorAt_ (when cursorValid_), on
    // its way to a and then to b; held_ holds the current planes of b when it was given, else of a
    // once reached.
    bool comparing_ = false;
    std::int64_t compareA_ = 0, compareB_ = 0;
    bool haveHeld_ = false;
    std::int64_t heldGeneration_ = 0;
    Packed held_;
    std::unique_ptr<World> work_;
    bool cursorValid_ = false;
    std::int64_t cursorAt_ = 0;
};

extern template class BasicHistory<TWorldAccess>;
extern template class BasicHistory<ByteWorldAccess>;
using History = BasicHistory<TWorldAccess>;
using SizedHistory = BasicHistory<ByteWorldAccess>;
