// SPDX-License-Identifier: MIT
// Checkpoint spacing. A checkpoint at generation g is kept while g is a multiple of Spacing(age), the
// age being how far g lies behind the end of the history. Spacings are powers of two that never shrink
// with age, so a checkpoint once dropped is never wanted again while the history grows. Near the end
// the spacing is RunSpacing (a Run stores only those); older ones thin to about four per doubling of
// age, so at most ~104 fine and recent + ~250 old checkpoints exist at any length, and 64 spare
// buffers: under 51 MB; with two scratch worlds, a packed one and at most MaxSettingChanges rule
// changes, under 60 MB.
// A Step Back recomputes from the checkpoint before its target and, on the way, stores the finer
// checkpoints the rule wants around the new end (every one of the last 16, then every 2nd, 4th, ...),
// which is what makes the following Step Backs cheap. A comparison of an old world has no such luck:
// its checkpoint may lie a quarter of its age back, hundreds of thousands of generations. It recomputes
// in its own world (cursor_), so that it can stop at its budget and go on at the next call while the
// history grows: the worlds and rules of past generations do not change until a Step Back or a Start.
#include "History.h"

#include "Generation.h"
#include "RuleLanguage.h"

#include <algorithm>
#include <bit>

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

History::History(std::size_t maxSettingChanges)
    : maxSettingChanges_(std::clamp<std::size_t>(maxSettingChanges, 2, MaxSettingChanges)),
      scratch_(std::make_unique<TWorld>()), held_(std::make_unique<Packed>()),
      cursor_(std::make_unique<TWorld>()) {
    // Touched once here, so the first Step Back after a run does not wait for the pages of the
    // checkpoints it stores.
    spare_.reserve(MaxSpare);
    for (std::size_t i = 0; i < MaxSpare; ++i)
        spare_.push_back(std::make_unique<Packed>());
}

History::~History() = default;

bool History::Keep(std::int64_t g, std::int64_t head) const {
    return g == base_ || g == head || g % Spacing(head - g) == 0 || pinned_.contains(g);
}

void History::Start(const TWorld& w) {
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
    StoreCheckpoint(0, w);
    if (!startNext_)
        startNext_ = std::make_unique_for_overwrite<Packed>();
    for (int i = 0; i < CellCount; ++i) {
        (*startNext_)[i] = static_cast<std::uint8_t>(w.NextRed[i]);
        (*startNext_)[CellCount + i] = static_cast<std::uint8_t>(w.NextGreen[i]);
        (*startNext_)[2 * CellCount + i] = static_cast<std::uint8_t>(w.NextBlue[i]);
    }
}

void History::Record(const TWorld& w, const RuleSettings& used) {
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
    }
}

void History::ForgetOlderHalf(const TWorld& w) {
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

void History::DropBefore(std::int64_t oldest) {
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

void History::ForgetBefore(std::int64_t g) {
    if (g <= base_ || g > head_ || !pinned_.contains(g))
        return;
    DropBefore(g);
}

void History::ReplaceCurrent(const TWorld& w, bool pin) {
    if (!started_)
        return;
    // A comparison in progress, or the cursor, may hold the world as it was.
    comparing_ = false;
    cursorValid_ = false;
    StoreCheckpoint(head_, w);
    if (head_ == 0)
        for (int i = 0; i < CellCount; ++i) {
            (*startNext_)[i] = static_cast<std::uint8_t>(w.NextRed[i]);
            (*startNext_)[CellCount + i] = static_cast<std::uint8_t>(w.NextGreen[i]);
            (*startNext_)[2 * CellCount + i] = static_cast<std::uint8_t>(w.NextBlue[i]);
        }
    if (pin)
        pinned_.insert(head_);
    else
        pinned_.erase(head_);
}

bool History::StepBack(TWorld& w) {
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
        Unpack(*found->second, w);
        if (target == 0)
            UnpackNext(w);
        return true;
    }
    Recompute(target, true);
    w.CurrentRed = scratch_->CurrentRed;
    w.CurrentGreen = scratch_->CurrentGreen;
    w.CurrentBlue = scratch_->CurrentBlue;
    w.NextRed = scratch_->NextRed;
    w.NextGreen = scratch_->NextGreen;
    w.NextBlue = scratch_->NextBlue;
    return true;
}

RuleSettings History::SettingsAt(std::int64_t g) const {
    auto it = std::upper_bound(settings_.begin(), settings_.end(), g,
                               [](std::int64_t v, const auto& entry) { return v < entry.first; });
    return it == settings_.begin() ? RuleSettings{} : std::prev(it)->second;
}

std::optional<bool> History::SameWorlds(std::int64_t a, std::int64_t b, std::int64_t& budget,
                                        const TWorld* worldOfB) {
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
        haveHeld_ = worldOfB != nullptr;
        if (worldOfB) {
            Pack(*worldOfB, *held_);
            heldGeneration_ = b;
        }
        PlaceCursor(a);
    }
    if (!haveHeld_) {
        if (!AdvanceCursor(a, budget))
            return std::nullopt;
        Pack(*cursor_, *held_);
        heldGeneration_ = a;
        haveHeld_ = true;
        PlaceCursor(b);
    }
    const std::int64_t last = heldGeneration_ == a ? b : a;
    if (!AdvanceCursor(last, budget))
        return std::nullopt;
    comparing_ = false;
    const TWorld& s = *cursor_;
    const Packed& h = *held_;
    for (int i = 0; i < CellCount; ++i)
        if (s.CurrentRed[i] != h[i] || s.CurrentGreen[i] != h[CellCount + i] ||
            s.CurrentBlue[i] != h[2 * CellCount + i])
            return false;
    // Past generation 0 the next planes equal the current ones; generation 0's are the starting world's.
    return a != 0 || *startNext_ == h;
}

std::size_t History::Bytes() const {
    constexpr std::size_t mapNode = 64; // a tree node and the heap's bookkeeping, generously
    std::size_t bytes = checkpoints_.size() * (sizeof(Packed) + mapNode);
    bytes += spare_.size() * sizeof(Packed) + spare_.capacity() * sizeof(spare_[0]);
    if (startNext_)
        bytes += sizeof(Packed);
    bytes += 2 * sizeof(TWorld) + sizeof(Packed); // scratch_, cursor_, held_
    bytes += settings_.capacity() * sizeof(settings_[0]) + pinned_.size() * mapNode;
    return bytes + sizeof(*this);
}

void History::Thin() {
    for (auto it = checkpoints_.begin(); it != checkpoints_.end();) {
        if (Keep(it->first, head_)) {
            ++it;
        } else {
            ReleaseBuffer(std::move(it->second));
            it = checkpoints_.erase(it);
        }
    }
}

void History::TruncateAfter(std::int64_t g) {
    const auto from = checkpoints_.upper_bound(g);
    for (auto it = from; it != checkpoints_.end(); ++it)
        ReleaseBuffer(std::move(it->second));
    checkpoints_.erase(from, checkpoints_.end());
    pinned_.erase(pinned_.upper_bound(g), pinned_.end());
    while (!settings_.empty() && settings_.back().first > g)
        settings_.pop_back();
}

void History::StoreCheckpoint(std::int64_t g, const TWorld& w) {
    auto& slot = checkpoints_[g];
    if (!slot)
        slot = TakeBuffer();
    Pack(w, *slot);
}

void History::Pack(const TWorld& w, Packed& p) {
    for (int i = 0; i < CellCount; ++i) {
        p[i] = static_cast<std::uint8_t>(w.CurrentRed[i]);
        p[CellCount + i] = static_cast<std::uint8_t>(w.CurrentGreen[i]);
        p[2 * CellCount + i] = static_cast<std::uint8_t>(w.CurrentBlue[i]);
    }
}

std::unique_ptr<History::Packed> History::TakeBuffer() {
    if (spare_.empty())
        return std::make_unique_for_overwrite<Packed>();
    auto buffer = std::move(spare_.back());
    spare_.pop_back();
    return buffer;
}

void History::ReleaseBuffer(std::unique_ptr<Packed> buffer) {
    if (buffer && spare_.size() < MaxSpare)
        spare_.push_back(std::move(buffer));
}

void History::Unpack(const Packed& p, TWorld& w) const {
    for (int i = 0; i < CellCount; ++i) {
        w.CurrentRed[i] = p[i];
        w.CurrentGreen[i] = p[CellCount + i];
        w.CurrentBlue[i] = p[2 * CellCount + i];
    }
    // After a commit the next planes equal the current ones; generation 0 is the exception.
    w.NextRed = w.CurrentRed;
    w.NextGreen = w.CurrentGreen;
    w.NextBlue = w.CurrentBlue;
}

void History::UnpackNext(TWorld& w) const {
    const Packed& p = *startNext_;
    for (int i = 0; i < CellCount; ++i) {
        w.NextRed[i] = p[i];
        w.NextGreen[i] = p[CellCount + i];
        w.NextBlue[i] = p[2 * CellCount + i];
    }
}

void History::Recompute(std::int64_t g, bool store) {
    auto from = std::prev(checkpoints_.upper_bound(g)); // generation base_ is always there
    TWorld& s = *scratch_;
    Unpack(*from->second, s);
    if (from->first == 0)
        UnpackNext(s);
    auto setting = std::upper_bound(settings_.begin(), settings_.end(), from->first,
                                    [](std::int64_t v, const auto& entry) { return v < entry.first; });
    if (setting != settings_.begin())
        ApplySettings(std::prev(setting)->second, s);
    for (std::int64_t x = from->first + 1; x <= g; ++x) {
        while (setting != settings_.end() && setting->first <= x)
            ApplySettings((setting++)->second, s);
        StepGeneration(s);
        ++recomputed_;
        if (store && Keep(x, g))
            StoreCheckpoint(x, s);
    }
}

void History::PlaceCursor(std::int64_t g) {
    const auto from = std::prev(checkpoints_.upper_bound(g)); // generation base_ is always there
    if (cursorValid_ && cursorAt_ <= g && cursorAt_ >= from->first)
        return;
    TWorld& c = *cursor_;
    Unpack(*from->second, c);
    if (from->first == 0)
        UnpackNext(c);
    ApplySettings(SettingsAt(from->first), c);
    cursorAt_ = from->first;
    cursorValid_ = true;
}

bool History::AdvanceCursor(std::int64_t g, std::int64_t& budget) {
    if (cursorAt_ >= g)
        return true;
    TWorld& c = *cursor_;
    // The first change of the controls after the cursor's generation.
    auto setting = std::upper_bound(settings_.begin(), settings_.end(), cursorAt_,
                                    [](std::int64_t v, const auto& entry) { return v < entry.first; });
    while (cursorAt_ < g && budget > 0) {
        const std::int64_t x = cursorAt_ + 1;
        while (setting != settings_.end() && setting->first <= x)
            ApplySettings((setting++)->second, c);
        StepGeneration(c);
        cursorAt_ = x;
        --budget;
        ++recomputed_;
    }
    return cursorAt_ == g;
}
