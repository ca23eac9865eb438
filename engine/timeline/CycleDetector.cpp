// SPDX-License-Identifier: MIT
#include "CycleDetector.h"

#include <algorithm>
#include <bit>

namespace {

constexpr std::size_t FirstSlots = 1024;
// Four slots a kept hash: the table stays at most half full between rebuilds. 16 MB, with the 8 MB
// ring 24 MB in all.
constexpr std::size_t MaxSlots = 4 * static_cast<std::size_t>(CycleDetector::Window);

// A slot holds its ring position + 1 (0: empty) in the low bits and more bits of the hash above them,
// so that a probe passes most other hashes without reading the ring.
constexpr int PositionBits = 21;
static_assert(CycleDetector::Window < (std::int64_t{1} << PositionBits));
constexpr std::uint32_t PositionMask = (std::uint32_t{1} << PositionBits) - 1;

// Mixed again: a hash given from outside (a test's) need not spread its bits.
std::uint64_t Mixed(std::uint64_t hash) {
    return (hash ^ (hash >> 31)) * 0x9E3779B97F4A7C15ull;
}

std::uint32_t TagOf(std::uint64_t hash) {
    return static_cast<std::uint32_t>(Mixed(hash) >> (64 - (32 - PositionBits))) << PositionBits;
}

std::uint32_t SlotEntry(std::size_t ringPos, std::uint64_t hash) {
    return TagOf(hash) | static_cast<std::uint32_t>(ringPos + 1);
}

} // namespace

CycleDetector::CycleDetector(SameWorlds same) : same_(std::move(same)) {
    table_.assign(FirstSlots, 0);
}

void CycleDetector::Restart() {
    ClearRun();
    haveSettings_ = false;
    havePrevious_ = false;
}

void CycleDetector::ClearRun() {
    state_ = {};
    count_ = 0;
    ring_.clear();
    if (table_.size() > FirstSlots)
        table_.assign(FirstSlots, 0); // keeps its capacity: no reallocation when the controls move
    else
        std::fill(table_.begin(), table_.end(), 0);
    used_ = 0;
    haveAnchor_ = false;
    bisecting_ = false;
    waiting_.clear();
    givenUp_ = false;
}

void CycleDetector::Observe(std::int64_t generation, std::uint64_t hash, bool allBlack,
                            const RuleSettings& settings) {
    if (!haveSettings_ || !(settings == settings_)) {
        const bool fromPrevious = havePrevious_ && haveSettings_ && previousGeneration_ == generation - 1;
        ClearRun();
        settings_ = settings;
        haveSettings_ = true;
        if (fromPrevious)
            Insert(previousGeneration_, previousHash_);
    }
    havePrevious_ = true;
    previousGeneration_ = generation;
    previousHash_ = hash;
    // Once repeating, always repeating: the run is deterministic.
    if (state_.Kind != CycleKind::None)
        return;
    if (count_ > 0 && generation != first_ + count_) {
        // Not the next generation of this run: start a new one here rather than guess.
        ClearRun();
    }
    if (givenUp_) {
        ++count_;
        return;
    }
    if (bisecting_) {
        ++count_; // the worlds compared are all behind; this one only keeps the run's count
        Bisect();
        return;
    }
    if (count_ > 0) {
        const std::size_t mask = table_.size() - 1;
        const std::uint32_t tag = TagOf(hash);
        for (std::size_t i = SlotOf(hash);; i = (i + 1) & mask) {
            const std::uint32_t slot = table_[i];
            if (slot == 0)
                break;
            if ((slot ^ tag) >> PositionBits != 0)
                continue;
            const std::int64_t ringPos = (slot & PositionMask) - 1;
            if (ring_[ringPos] != hash)
                continue;
            // The latest generation of this run at that ring position.
            const std::int64_t offset = ringPos + (count_ - 1 - ringPos) / Window * Window;
            waiting_.push_back({first_ + offset, generation, allBlack, false});
        }
        // A period longer than Window: the anchor is in the cycle.
        if (haveAnchor_ && generation - anchor_ > Window && hash == anchorHash_)
            waiting_.push_back({anchor_, generation, allBlack, true});
    }
    Insert(generation, hash);
    const std::int64_t offset = generation - first_;
    if (offset >= Window && std::has_single_bit(static_cast<std::uint64_t>(offset))) {
        haveAnchor_ = true;
        anchor_ = generation;
        anchorHash_ = hash;
    }
    if (waiting_.size() > MaxWaiting) {
        const std::int64_t count = count_; // first_ stays: the run goes on, counted
        ClearRun();
        givenUp_ = true;
        count_ = count;
        return;
    }
    Confirm();
}

void CycleDetector::Confirm() {
    while (!waiting_.empty()) {
        const Match m = waiting_.front();
        const std::optional<bool> same = same_(m.earlier, m.later);
        if (!same)
            return; // asked again at the next Observe
        waiting_.pop_front();
        if (!*same)
            continue;
        waiting_.clear();
        if (!m.viaAnchor) {
            Found(m.earlier, m.later, m.allBlack);
            return;
        }
        // The cycle starts at the first world equal to the one a period later (every later one is,
        // no earlier one is), at or before the anchor. Sought from the next generation on, one
        // comparison each.
        bisecting_ = true;
        period_ = m.later - m.earlier;
        low_ = first_;
        high_ = m.earlier;
        if (low_ == high_)
            Bisect();
        return;
    }
}

void CycleDetector::Bisect() {
    if (low_ < high_) {
        const std::int64_t mid = low_ + (high_ - low_) / 2;
        const std::optional<bool> same = same_(mid, mid + period_);
        if (!same)
            return; // asked again at the next Observe
        if (*same)
            high_ = mid;
        else
            low_ = mid + 1;
    }
    if (low_ == high_) {
        bisecting_ = false;
        Found(low_, low_ + period_, false); // a period of more than one generation: Repeats
    }
}

void CycleDetector::Found(std::int64_t since, std::int64_t generation, bool allBlack) {
    state_.Since = since;
    state_.Period = generation - since;
    state_.Kind = state_.Period != 1 ? CycleKind::Repeats : allBlack ? CycleKind::AllBlack : CycleKind::Still;
}

std::size_t CycleDetector::SlotOf(std::uint64_t hash) const {
    return static_cast<std::size_t>(Mixed(hash) >> 32) & (table_.size() - 1);
}

void CycleDetector::Insert(std::int64_t generation, std::uint64_t hash) {
    if (count_ == 0)
        first_ = generation;
    const std::int64_t offset = count_++;
    const auto ringPos = static_cast<std::size_t>(offset % Window);
    if (ringPos == ring_.size())
        ring_.push_back(hash);
    else
        ring_[ringPos] = hash;
    if ((used_ + 1) * 2 > table_.size())
        Rebuild(std::min(table_.size() * 2, MaxSlots));
    const std::size_t mask = table_.size() - 1;
    std::size_t i = SlotOf(hash);
    while (table_[i] != 0)
        i = (i + 1) & mask;
    table_[i] = SlotEntry(ringPos, hash);
    ++used_;
}

// Drops the entries of generations that have left the ring (the table never deletes).
void CycleDetector::Rebuild(std::size_t slots) {
    table_.assign(slots, 0);
    used_ = 0;
    const std::size_t mask = slots - 1;
    // The newest entry (offset count_ - 1) is not in the table yet: Insert adds it.
    const std::int64_t last = count_ - 1;
    const std::int64_t from = std::max<std::int64_t>(0, last - (Window - 1));
    for (std::int64_t o = from; o < last; ++o) {
        const auto ringPos = static_cast<std::size_t>(o % Window);
        std::size_t i = SlotOf(ring_[ringPos]);
        while (table_[i] != 0)
            i = (i + 1) & mask;
        table_[i] = SlotEntry(ringPos, ring_[ringPos]);
        ++used_;
    }
}

std::size_t CycleDetector::Bytes() const {
    return ring_.capacity() * sizeof(ring_[0]) + table_.capacity() * sizeof(table_[0]) +
           waiting_.size() * sizeof(Match) + sizeof(*this);
}
