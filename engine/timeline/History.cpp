// SPDX-License-Identifier: MIT
// Checkpoint spacing. A checkpoint at generation g is kept while g is a multiple of Spacing(age), the
// age being how far g lies behind the end of the history. Spacings are powers of two that never shrink
// with age, so a checkpoint once dropped is never wanted again while the history grows. Near the end
// the spacing is RunSpacing (a Run stores only those); older ones thin to about four per doubling of
// age, so at most ~104 fine and recent + ~250 old checkpoints exist at any length, and 64 spare
// buffers: under 51 MB at 200 x 200; with the scratch world, a packed one and at most
// MaxSettingChanges rule changes, under 60 MB. A bigger world's bound holds fewer: past them FitBound
// forgets the oldest generations, while the recent checkpoints stay RunSpacing apart.
// A Step Back recomputes from the checkpoint before its target and, on the way, stores the finer
// checkpoints the rule wants around the new end (every one of the last 16, then every 2nd, 4th, ...),
// which is what makes the following Step Backs cheap. A comparison of an old world has no such luck:
// its checkpoint may lie a quarter of its age back, hundreds of thousands of generations. It recomputes
// in the history's own world (work_), so that it can stop at its budget and go on at the next call while the
// history grows: the worlds and rules of past generations do not change until a Step Back or a Start.
#include "History.h"

#include "Generation.h"
#include "RuleLanguage.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

RuleSettings SettingsOf(const TWorld& w) {
    return {w.Rule, w.DivisorRed, w.DivisorGreen, w.DivisorBlue};
}

void ApplySettings(const RuleSettings& s, TWorld& w) {
    w.Rule = s.Rule;
    w.DivisorRed = s.DivisorRed;
    w.DivisorGreen = s.DivisorGreen;
    w.DivisorBlue = s.DivisorBlue;
}

namespace {

std::int64_t PowerOfTwoAtMost(std::int64_t v) {
    return v < 1 ? 1 : static_cast<std::int64_t>(std::bit_floor(static_cast<std::uint64_t>(v)));
}

std::int64_t Spacing(std::int64_t age) {
    if (age < History::RecentAge)
        return std::min(History::RunSpacing, PowerOfTwoAtMost(age / 8));
    return PowerOfTwoAtMost(age / 4);
}

} // namespace

template <typename Access>
BasicHistory<Access>::BasicHistory(std::size_t maxSettingChanges, std::size_t byteLimit)
    : maxSettingChanges_(std::clamp<std::size_t>(maxSettingChanges, 2, MaxSettingChanges)),
      byteLimit_(byteLimit) {
    if constexpr (Access::FixedSize) {
        // The one size there is: everything is allocated here, and the spare buffers touched once, so
        // the first Step Back after a run does not wait for the pages of the checkpoints it stores.
        work_ = std::make_unique<World>();
        Prepare(*work_);
        spare_.reserve(MaxSpare);
        for (std::size_t i = 0; i < MaxSpare; ++i)
            spare_.push_back(std::make_unique<std::uint8_t[]>(checkpointBytes_));
    }
}

template <typename Access> BasicHistory<Access>::~BasicHistory() = default;

template <typename Access> void BasicHistory<Access>::Prepare(const World& w) {
    const std::int64_t cells = Access::Cells(w);
    const std::size_t bytes = 3 * static_cast<std::size_t>(cells);
    if (work_ && bytes == checkpointBytes_ && Access::Fits(*work_, w))
        return;
    // A world of another size: nothing of the last one's fits it. (w may be work_ itself.)
    spare_.clear();
    spare_.shrink_to_fit();
    if (!work_ || !Access::Fits(*work_, w))
        work_ = Access::NewLike(w);
    cursorValid_ = false;
    held_ = std::make_unique<std::uint8_t[]>(bytes);
    checkpointBytes_ = bytes;
    maxSpare_ = Access::FixedSize ? MaxSpare : 0;
    constexpr std::size_t mapNode = 64;
    constexpr std::size_t pinnedRoom = 64 * mapNode; // strokes pin a few generations
    const std::size_t fixed = sizeof(*this) + Access::WorldBytes(*work_) + bytes /* held_ */ +
                              (Access::FixedSize ? bytes : 0) /* startNext_ */ +
                              maxSettingChanges_ * sizeof(settings_[0]) +
                              maxSpare_ * (bytes + sizeof(spare_[0])) + pinnedRoom;
    const std::size_t per = bytes + mapNode;
    // Three checkpoints at least: the oldest, one more, and the one Record stores before FitBound.
    byteBound_ = std::max(byteLimit_ ? byteLimit_ : ByteLimitFor(cells), fixed + 3 * per);
    // At 200 x 200 the spacing alone keeps the checkpoints within the bound, as it always has.
    maxCheckpoints_ =
        Access::FixedSize ? std::numeric_limits<std::size_t>::max() : (byteBound_ - fixed) / per - 1;
}

template <typename Access> bool BasicHistory<Access>::Keep(std::int64_t g, std::int64_t head) const {
    return g == base_ || g == head || g % Spacing(head - g) == 0 || pinned_.contains(g);
}

template <typename Access> void BasicHistory<Access>::Start(const World& w, bool nextCleared) {
    started_ = true;
    comparing_ = false;
    cursorValid_ = false;
    base_ = 0;
    head_ = 0;
    for (auto& [g, buffer] : checkpoints_)
        ReleaseBuffer(std::move(buffer));
    checkpoints_.clear();
    pinned_.clear();
    settings_.clear();
    settings_.shrink_to_fit();
    Prepare(w);
    StoreCheckpoint(0, w);
    Access::SaveNext(w, nextCleared, startNext_);
    startCleared_ = !Access::FixedSize && nextCleared;
}

template <typename Access> void BasicHistory<Access>::Record(const World& w, const RuleSettings& used) {
    if (!started_)
        return;
    const std::int64_t g = head_ + 1;
    head_ = g;
    if (settings_.empty() || !(settings_.back().second == used)) {
        if (settings_.size() >= maxSettingChanges_)
            ForgetOlderHalf(w);
        // Grown by doubling up to the bound and never past it.
        if (settings_.size() == settings_.capacity())
            settings_.reserve(
                std::min(std::max<std::size_t>(2 * settings_.capacity(), 16), maxSettingChanges_));
        settings_.emplace_back(g, used);
    }
    if (g % RunSpacing == 0) {
        StoreCheckpoint(g, w);
        Thin();
        FitBound();
    }
}

template <typename Access> void BasicHistory<Access>::FitBound() {
    while (checkpoints_.size() > maxCheckpoints_ && checkpoints_.size() > 2)
        DropBefore(std::next(checkpoints_.begin())->first);
}

template <typename Access> void BasicHistory<Access>::ForgetOlderHalf(const World& w) {
    // How many changes lie before the one in force at g (the last at or before it); -1 for none.
    auto before = [&](std::int64_t g) {
        return std::upper_bound(settings_.begin(), settings_.end(), g,
                                [](std::int64_t v, const auto& entry) { return v < entry.first; }) -
               settings_.begin() - 1;
    };
    // The newest checkpoint at or before the middle change becomes the oldest generation; when that
    // would free less than a quarter of the changes, the current generation does.
    const std::int64_t middle = settings_[settings_.size() / 2].first;
    std::int64_t oldest = std::prev(checkpoints_.upper_bound(middle))->first;
    if (before(oldest) < static_cast<std::ptrdiff_t>(settings_.size() / 4)) {
        oldest = head_;
        StoreCheckpoint(head_, w);
    }
    DropBefore(oldest);
}

template <typename Access> void BasicHistory<Access>::DropBefore(std::int64_t oldest) {
    // How many changes lie before the one in force at oldest (the last at or before it); -1 for none.
    const std::ptrdiff_t before =
        std::upper_bound(settings_.begin(), settings_.end(), oldest,
                         [](std::int64_t v, const auto& entry) { return v < entry.first; }) -
        settings_.begin() - 1;
    const auto kept = checkpoints_.lower_bound(oldest);
    for (auto it = checkpoints_.begin(); it != kept; ++it)
        ReleaseBuffer(std::move(it->second));
    checkpoints_.erase(checkpoints_.begin(), kept);
    pinned_.erase(pinned_.begin(), pinned_.lower_bound(oldest));
    settings_.erase(settings_.begin(), settings_.begin() + std::max<std::ptrdiff_t>(before, 0));
    base_ = oldest;
    comparing_ = false;
    cursorValid_ = false;
}

template <typename Access> void BasicHistory<Access>::ForgetBefore(std::int64_t g) {
    if (g <= base_ || g > head_ || !pinned_.contains(g))
        return;
    DropBefore(g);
}

template <typename Access> void BasicHistory<Access>::ReplaceCurrent(const World& w, bool pin) {
    if (!started_)
        return;
    // A comparison in progress, or the cursor, may hold the world as it was.
    comparing_ = false;
    cursorValid_ = false;
    StoreCheckpoint(head_, w);
    if (head_ == 0)
        Access::SaveNext(w, startCleared_, startNext_); // a ByteWorld's next step still adds to what it did
    if (pin)
        pinned_.insert(head_);
    else
        pinned_.erase(head_);
    FitBound();
}

template <typename Access> bool BasicHistory<Access>::StepBack(World& w) {
    if (!started_ || head_ == base_)
        return false;
    const std::int64_t target = head_ - 1;
    // A comparison in progress may be about a generation that is no longer there.
    comparing_ = false;
    cursorValid_ = false;
    TruncateAfter(target);
    head_ = target;
    const auto found = checkpoints_.find(target);
    if (found != checkpoints_.end()) {
        Restore(target, found->second, w);
        return true;
    }
    Recompute(target, true);
    // held_ is free: the comparison is gone.
    Access::Copy(*work_, w, held_.get(), checkpointBytes_);
    return true;
}

template <typename Access> RuleSettings BasicHistory<Access>::SettingsAt(std::int64_t g) const {
    auto it = std::upper_bound(settings_.begin(), settings_.end(), g,
                               [](std::int64_t v, const auto& entry) { return v < entry.first; });
    return it == settings_.begin() ? RuleSettings{} : std::prev(it)->second;
}

template <typename Access>
std::optional<bool> BasicHistory<Access>::SameWorlds(std::int64_t a, std::int64_t b, std::int64_t& budget,
                                                     const World* worldOfB) {
    if (!started_ || a < base_ || a > head_ || b < base_ || b > head_)
        return false;
    if (a == b)
        return true;
    if (a > b) {
        std::swap(a, b);
        worldOfB = nullptr;
    }
    if (b != head_)
        worldOfB = nullptr;
    if (!comparing_ || compareA_ != a || compareB_ != b) {
        comparing_ = true;
        compareA_ = a;
        compareB_ = b;
        if (worldOfB && !Access::Fits(*work_, *worldOfB))
            worldOfB = nullptr; // not a world of this history's: b is recomputed
        haveHeld_ = worldOfB != nullptr;
        if (worldOfB) {
            Access::Pack(*worldOfB, held_.get());
            heldGeneration_ = b;
        }
        PlaceCursor(a);
    }
    if (!haveHeld_) {
        if (!AdvanceCursor(a, budget))
            return std::nullopt;
        Access::Pack(*work_, held_.get());
        heldGeneration_ = a;
        haveHeld_ = true;
        PlaceCursor(b);
    }
    const std::int64_t last = heldGeneration_ == a ? b : a;
    if (!AdvanceCursor(last, budget))
        return std::nullopt;
    comparing_ = false;
    if (!Access::SameAsPacked(*work_, held_.get()))
        return false;
    // Past generation 0 the next planes equal the current ones; generation 0's are the starting world's.
    return a != 0 || Access::NextMatches(startNext_, held_.get(), checkpointBytes_);
}

template <typename Access> std::size_t BasicHistory<Access>::Bytes() const {
    constexpr std::size_t mapNode = 64; // a tree node and the heap's bookkeeping, generously
    std::size_t bytes = checkpoints_.size() * (checkpointBytes_ + mapNode);
    bytes += spare_.size() * checkpointBytes_ + spare_.capacity() * sizeof(spare_[0]);
    bytes += Access::NextBytes(startNext_);
    if (work_)
        bytes += Access::WorldBytes(*work_);
    if (held_)
        bytes += checkpointBytes_;
    bytes += settings_.capacity() * sizeof(settings_[0]) + pinned_.size() * mapNode;
    return bytes + sizeof(*this);
}

template <typename Access> void BasicHistory<Access>::Thin() {
    for (auto it = checkpoints_.begin(); it != checkpoints_.end();) {
        if (Keep(it->first, head_)) {
            ++it;
        } else {
            ReleaseBuffer(std::move(it->second));
            it = checkpoints_.erase(it);
        }
    }
}

template <typename Access> void BasicHistory<Access>::TruncateAfter(std::int64_t g) {
    const auto from = checkpoints_.upper_bound(g);
    for (auto it = from; it != checkpoints_.end(); ++it)
        ReleaseBuffer(std::move(it->second));
    checkpoints_.erase(from, checkpoints_.end());
    pinned_.erase(pinned_.upper_bound(g), pinned_.end());
    while (!settings_.empty() && settings_.back().first > g)
        settings_.pop_back();
}

template <typename Access> void BasicHistory<Access>::StoreCheckpoint(std::int64_t g, const World& w) {
    auto& slot = checkpoints_[g];
    if (!slot)
        slot = TakeBuffer();
    Access::Pack(w, slot.get());
}

template <typename Access> typename BasicHistory<Access>::Packed BasicHistory<Access>::TakeBuffer() {
    if (spare_.empty())
        return std::make_unique_for_overwrite<std::uint8_t[]>(checkpointBytes_);
    auto buffer = std::move(spare_.back());
    spare_.pop_back();
    return buffer;
}

template <typename Access> void BasicHistory<Access>::ReleaseBuffer(Packed buffer) {
    if (buffer && spare_.size() < maxSpare_)
        spare_.push_back(std::move(buffer));
}

template <typename Access> void BasicHistory<Access>::Recompute(std::int64_t g, bool store) {
    auto from = std::prev(checkpoints_.upper_bound(g)); // generation base_ is always there
    const std::int64_t start = from->first;
    World& s = *work_;
    cursorValid_ = false; // the comparisons' world is taken
    Restore(start, from->second, s);
    auto setting = std::upper_bound(settings_.begin(), settings_.end(), start,
                                    [](std::int64_t v, const auto& entry) { return v < entry.first; });
    if (setting != settings_.begin())
        Access::Apply(std::prev(setting)->second, s);
    // A bound that holds few checkpoints keeps the ones nearest g: those the next Step Backs start from.
    std::int64_t storeFrom = start + 1;
    if (store && checkpoints_.size() + static_cast<std::size_t>(g - start) > maxCheckpoints_) {
        std::size_t room = maxCheckpoints_ > checkpoints_.size() ? maxCheckpoints_ - checkpoints_.size() : 0;
        storeFrom = g + 1;
        for (std::int64_t x = g; x > start && room > 0; --x)
            if (Keep(x, g)) {
                storeFrom = x;
                --room;
            }
    }
    for (std::int64_t x = start + 1; x <= g; ++x) {
        while (setting != settings_.end() && setting->first <= x)
            Access::Apply((setting++)->second, s);
        Access::Step(s);
        ++recomputed_;
        if (store && x >= storeFrom && Keep(x, g))
            StoreCheckpoint(x, s);
    }
}

template <typename Access> void BasicHistory<Access>::PlaceCursor(std::int64_t g) {
    const auto from = std::prev(checkpoints_.upper_bound(g)); // generation base_ is always there
    if (cursorValid_ && cursorAt_ <= g && cursorAt_ >= from->first)
        return;
    World& c = *work_;
    Restore(from->first, from->second, c);
    Access::Apply(SettingsAt(from->first), c);
    cursorAt_ = from->first;
    cursorValid_ = true;
}

template <typename Access> bool BasicHistory<Access>::AdvanceCursor(std::int64_t g, std::int64_t& budget) {
    if (cursorAt_ >= g)
        return true;
    World& c = *work_;
    // The first change of the controls after the cursor's generation.
    auto setting = std::upper_bound(settings_.begin(), settings_.end(), cursorAt_,
                                    [](std::int64_t v, const auto& entry) { return v < entry.first; });
    while (cursorAt_ < g && budget > 0) {
        const std::int64_t x = cursorAt_ + 1;
        while (setting != settings_.end() && setting->first <= x)
            Access::Apply((setting++)->second, c);
        Access::Step(c);
        cursorAt_ = x;
        --budget;
        ++recomputed_;
    }
    return cursorAt_ == g;
}

template class BasicHistory<TWorldAccess>;
template class BasicHistory<ByteWorldAccess>;
