// SPDX-License-Identifier: MIT
// Step Back: the history of checkpoints against the per-cell reference walk, its memory counted in what
// it really holds, and its comparisons of old worlds within their budget.
#include "Generation.h"
#include "History.h"
#include "HistoryFixtures.h"
#include "SizedWorldFixtures.h"
#include "Timeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

// Every byte this program holds from operator new, counted as asked for: the history's memory is
// measured, not taken from its own Bytes().
namespace {

std::atomic<std::int64_t> HeldBytes{0};

// The size goes in front of the block, in a header that keeps the block's alignment.
void* CountedNew(std::size_t size, std::size_t alignment) {
    const std::size_t header = std::max(alignment, alignof(std::max_align_t));
    void* raw = std::aligned_alloc(header, (header + size + header - 1) / header * header);
    if (!raw)
        throw std::bad_alloc();
    *static_cast<std::size_t*>(raw) = size;
    HeldBytes += static_cast<std::int64_t>(size);
    return static_cast<char*>(raw) + header;
}

void CountedDelete(void* block, std::size_t alignment) noexcept {
    if (!block)
        return;
    const std::size_t header = std::max(alignment, alignof(std::max_align_t));
    void* raw = static_cast<char*>(block) - header;
    HeldBytes -= static_cast<std::int64_t>(*static_cast<std::size_t*>(raw));
    std::free(raw);
}

} // namespace

void* operator new(std::size_t size) {
    return CountedNew(size, 1);
}
void* operator new[](std::size_t size) {
    return CountedNew(size, 1);
}
void* operator new(std::size_t size, std::align_val_t a) {
    return CountedNew(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a) {
    return CountedNew(size, static_cast<std::size_t>(a));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return CountedNew(size, 1);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return CountedNew(size, 1);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept {
    CountedDelete(p, 1);
}
void operator delete[](void* p) noexcept {
    CountedDelete(p, 1);
}
void operator delete(void* p, std::size_t) noexcept {
    CountedDelete(p, 1);
}
void operator delete[](void* p, std::size_t) noexcept {
    CountedDelete(p, 1);
}
void operator delete(void* p, std::align_val_t a) noexcept {
    CountedDelete(p, static_cast<std::size_t>(a));
}
void operator delete[](void* p, std::align_val_t a) noexcept {
    CountedDelete(p, static_cast<std::size_t>(a));
}
void operator delete(void* p, std::size_t, std::align_val_t a) noexcept {
    CountedDelete(p, static_cast<std::size_t>(a));
}
void operator delete[](void* p, std::size_t, std::align_val_t a) noexcept {
    CountedDelete(p, static_cast<std::size_t>(a));
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    CountedDelete(p, 1);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    CountedDelete(p, 1);
}

namespace {

// The whole state (current and next planes) in a word: a reference run keeps one a generation and
// whole worlds only now and then, or it would need a gigabyte.
std::size_t StateHash(const TWorld& w) {
    std::string_view bytes(reinterpret_cast<const char*>(w.CurrentRed.data()), 6 * sizeof(Plane));
    static_assert(offsetof(TWorld, NextBlue) == 5 * sizeof(Plane));
    return std::hash<std::string_view>{}(bytes);
}

// Generations 0..n walked cell by cell: every state's hash, and every 64th world whole.
struct ReferenceRun {
    std::vector<std::size_t> hashes;
    std::map<int, std::unique_ptr<TWorld>> worlds;

    ReferenceRun(const TWorld& start, int n, const std::vector<Change>& changes) {
        auto w = std::make_unique<TWorld>(start);
        for (int g = 0; g <= n; ++g) {
            if (g > 0) {
                ApplySettings(SettingsFor(g, changes), *w);
                ReferenceStep(*w);
            }
            hashes.push_back(StateHash(*w));
            if (g % 64 == 0 || g == n)
                worlds.emplace(g, std::make_unique<TWorld>(*w));
        }
    }

    bool Matches(const TWorld& w, int g) const {
        if (StateHash(w) != hashes[g])
            return false;
        auto it = worlds.find(g);
        return it == worlds.end() || SamePlanes(w, *it->second);
    }
};

} // namespace

// After n Steps and k Step Backs the world is the reference world of generation n - k, across changes
// of the rule and the divisors and from a start whose next planes are zero (a reset) or whatever a
// failed reset left; at the start Step Back does nothing.
TEST(History, StepBackGivesTheReferenceWorldOfEveryEarlierGeneration) {
    const std::vector<Change> changes = {{1, {0, 180, 185, 190}},
                                         {90, {1, 7, 200, 3}},
                                         {260, {2, 7, 200, 3}},
                                         {300, {3, 50, 60, 70}},
                                         {520, {0, 1, 2, 3}}};
    constexpr int n = 600;
    for (bool failedReset : {false, true}) {
        SCOPED_TRACE(failedReset ? "failed reset" : "reset");
        auto start = NewWorld();
        FillPictureLike(*start, 7);
        if (failedReset) {
            auto other = NewWorld();
            FillRandom(*other, 3);
            start->NextRed = other->CurrentRed;
            start->NextGreen = other->CurrentGreen;
            start->NextBlue = other->CurrentBlue;
        }
        const ReferenceRun reference(*start, n, changes);

        auto w = std::make_unique<TWorld>(*start);
        History history;
        history.Start(*w);
        for (int g = 1; g <= n; ++g) {
            ApplySettings(SettingsFor(g, changes), *w);
            ComputeNextGeneration(*w);
            CommitGeneration(*w);
            history.Record(*w);
        }
        ASSERT_TRUE(reference.Matches(*w, n));
        const RuleSettings controls{RuleChoice::BuiltIn(2), 11, 12,
                                    13}; // Step Back leaves the controls alone
        ApplySettings(controls, *w);
        for (int g = n - 1; g >= 0; --g) {
            ASSERT_TRUE(history.StepBack(*w)) << g;
            ASSERT_EQ(history.Generation(), g);
            ASSERT_TRUE(reference.Matches(*w, g)) << "generation " << g;
        }
        EXPECT_EQ(SettingsOf(*w), controls);
        EXPECT_FALSE(history.StepBack(*w));
        EXPECT_EQ(history.Generation(), 0);
        EXPECT_TRUE(reference.Matches(*w, 0));
    }
}

// Steps after Step Backs start a new path; a later Step Back follows it, not the old one.
TEST(History, StepsAfterStepBackTruncateTheOldFuture) {
    auto start = NewWorld();
    FillPictureLike(*start, 2);
    const std::vector<Change> oldPath = {{1, {0, 180, 185, 190}}};
    const std::vector<Change> newPath = {{1, {0, 180, 185, 190}}, {301, {1, 30, 40, 50}}};
    const ReferenceRun reference(*start, 420, newPath);

    auto w = std::make_unique<TWorld>(*start);
    History history;
    history.Start(*w);
    for (int g = 1; g <= 700; ++g) {
        ApplySettings(SettingsFor(g, oldPath), *w);
        ComputeNextGeneration(*w);
        CommitGeneration(*w);
        history.Record(*w);
    }
    for (int k = 0; k < 400; ++k)
        ASSERT_TRUE(history.StepBack(*w));
    ASSERT_EQ(history.Generation(), 300);
    for (int g = 301; g <= 420; ++g) {
        ApplySettings(SettingsFor(g, newPath), *w);
        ComputeNextGeneration(*w);
        CommitGeneration(*w);
        history.Record(*w);
    }
    ASSERT_TRUE(reference.Matches(*w, 420));
    for (int g = 419; g >= 250; --g) {
        ASSERT_TRUE(history.StepBack(*w));
        ASSERT_TRUE(reference.Matches(*w, g)) << "generation " << g;
    }
}

// A long run stays within the bound, counted in what it really holds: every byte it has from operator
// new is in Bytes(), and Bytes() is within ByteLimit. Rule -1 keeps a generation cheap; what is stored
// does not depend on what the world does.
TEST(History, StaysWithinItsMemoryBoundOverALongRun) {
    auto w = NewWorld();
    FillPictureLike(*w, 5);
    NextAsCurrent(*w);
    w->Rule = RuleChoice::None();
    const std::int64_t before = HeldBytes;
    auto history = std::make_unique<History>();
    auto held = [&] { return static_cast<std::size_t>(HeldBytes - before); };
    history->Start(*w);
    std::size_t most = 0;
    for (int g = 1; g <= 100'000; ++g) {
        ComputeNextGeneration(*w);
        CommitGeneration(*w);
        history->Record(*w);
        ASSERT_LE(held(), history->Bytes()) << "generation " << g;
        most = std::max(most, held());
    }
    EXPECT_LE(most, History::ByteLimit);
    // 40 recent checkpoints and a few a doubling of age: far fewer than one every 256 generations.
    EXPECT_LT(history->CheckpointCount(), 60u);
    // Stepping back through the thinned part and to the start still works.
    for (int k = 0; k < 15'000; ++k)
        ASSERT_TRUE(history->StepBack(*w));
    EXPECT_LE(held(), history->Bytes());
    EXPECT_LE(history->Bytes(), History::ByteLimit);
    EXPECT_EQ(history->Generation(), 85'000);
    history.reset();
    EXPECT_EQ(HeldBytes, before); // and all of it is given back
}

// Controls that move every generation: the rule changes stay within their bound, the history within
// ByteLimit, and Step Back goes back to the oldest generation kept. The worlds are not computed: the
// history only stores what it is given.
TEST(History, ControlsMovedEveryGenerationStayWithinTheBound) {
    auto w = NewWorld();
    FillPictureLike(*w, 5);
    NextAsCurrent(*w);
    const std::int64_t before = HeldBytes;
    auto history = std::make_unique<History>();
    auto held = [&] { return static_cast<std::size_t>(HeldBytes - before); };
    history->Start(*w);
    std::size_t most = 0;
    constexpr int n = 3 * static_cast<int>(History::MaxSettingChanges);
    for (int g = 1; g <= n; ++g) {
        history->Record(*w, {RuleChoice::None(), 1 + g % 200, 185, 190});
        if (g % 1000 == 0 || g == n) {
            ASSERT_LE(held(), history->Bytes()) << "generation " << g;
            most = std::max(most, held());
        }
    }
    EXPECT_LE(most, History::ByteLimit);
    EXPECT_LE(history->Bytes(), History::ByteLimit);
    EXPECT_GT(history->Oldest(), 0);
    EXPECT_GE(n - history->Oldest(), static_cast<std::int64_t>(History::MaxSettingChanges / 4));
    EXPECT_EQ(history->SettingsAt(n), (RuleSettings{RuleChoice::None(), 1 + n % 200, 185, 190}));
    for (std::int64_t g = n - 1; g >= n - 300; --g)
        ASSERT_TRUE(history->StepBack(*w));
    EXPECT_EQ(history->SettingsAt(n - 300),
              (RuleSettings{RuleChoice::None(), 1 + (n - 300) % 200, 185, 190}));
}

// Past the bound on its rule changes, the history forgets its oldest generations and recomputes the
// ones it keeps exactly: Step Back gives the reference world of each down to the oldest kept, and stops
// there.
TEST(History, ForgettingTheOlderHalfKeepsTheRestExact) {
    std::vector<Change> changes = {{1, {0, 180, 185, 190}}};
    for (int g = 64; g <= 700; g += 64)
        changes.push_back({g, {g / 64 % BuiltInRuleCount, 20 + g % 150, 185 - g % 7, 190}});
    constexpr int n = 700;
    auto start = NewWorld();
    FillPictureLike(*start, 4);
    const ReferenceRun reference(*start, n, changes);
    auto w = std::make_unique<TWorld>(*start);
    History history(8); // forgets at the 9th change
    history.Start(*w);
    for (int g = 1; g <= n; ++g) {
        ApplySettings(SettingsFor(g, changes), *w);
        ComputeNextGeneration(*w);
        CommitGeneration(*w);
        history.Record(*w);
    }
    ASSERT_GT(history.Oldest(), 0);
    ASSERT_LT(history.Oldest(), n - 128);
    for (std::int64_t g = n - 1; g >= history.Oldest(); --g) {
        ASSERT_TRUE(history.StepBack(*w)) << g;
        ASSERT_TRUE(reference.Matches(*w, static_cast<int>(g))) << "generation " << g;
    }
    EXPECT_FALSE(history.StepBack(*w));
    EXPECT_TRUE(history.AtStart());
}

namespace {

void RecordNext(TWorld& w, History& history) {
    ComputeNextGeneration(w);
    CommitGeneration(w);
    history.Record(w);
}

} // namespace

// A comparison of old worlds (their checkpoints thousands of generations back) recomputes no more than
// its budget a call and goes on at the next while the history grows between calls; its answer is the
// worlds'. A Step Back or a Start in the middle drops it: asked again, it answers for the worlds as
// they now are, not for what it held or had recomputed.
TEST(History, ComparisonsGoOnWithinTheirBudgetAndNeverAnswerForWorldsThatAreGone) {
    constexpr std::int64_t budget = Timeline::RecomputeBudget;
    auto w = Period60World();
    History history;
    history.Start(*w);
    // Generations older than RecentAge keep checkpoints thousands apart.
    for (int g = 1; g <= 16'000; ++g)
        RecordNext(*w, history);
    // Asks until it answers, a generation recorded between calls; `calls` says how many it took.
    auto compare = [&](std::int64_t a, std::int64_t b, int& calls, const TWorld* worldOfB = nullptr) {
        for (calls = 1;; ++calls) {
            std::int64_t left = budget;
            const std::int64_t before = history.Recomputed();
            const std::optional<bool> same = history.SameWorlds(a, b, left, worldOfB);
            EXPECT_EQ(history.Recomputed() - before, budget - left);
            EXPECT_GE(left, 0);
            if (same)
                return *same;
            RecordNext(*w, history);
        }
    };
    struct Pair {
        std::int64_t a, b; // b < 0: the current generation, its world given
        bool slow;         // more than one budget's work
    };
    for (const Pair p : {Pair{4095, 4155, true}, Pair{4095, 4156, true}, Pair{3000, 9001, true},
                         Pair{5000, -1, true}, Pair{0, 8000, false}, Pair{11'900, 11'960, false}}) {
        const std::int64_t b = p.b < 0 ? history.Generation() : p.b;
        SCOPED_TRACE(testing::Message() << p.a << " and " << b);
        int calls = 0;
        EXPECT_EQ(compare(p.a, b, calls, p.b < 0 ? w.get() : nullptr), (b - p.a) % 60 == 0);
        if (p.slow)
            EXPECT_GT(calls, 1);
        else
            EXPECT_EQ(calls, 1);
    }

    // Started with the current world as b's, then a Step Back, and b made again under rule -1: the
    // same as b - 1, no longer as a.
    const std::int64_t a = 4095;
    while ((history.Generation() - a) % 60 != 0)
        RecordNext(*w, history);
    const std::int64_t b = history.Generation();
    std::int64_t left = budget;
    ASSERT_FALSE(history.SameWorlds(a, b, left, w.get()).has_value());
    ASSERT_TRUE(history.StepBack(*w));
    w->Rule = RuleChoice::None();
    RecordNext(*w, history);
    int calls = 0;
    EXPECT_FALSE(compare(a, b, calls));

    // Started on a false pair, then a new history where rule -1 keeps every world alike.
    left = budget;
    ASSERT_FALSE(history.SameWorlds(a, a + 61, left).has_value());
    history.Start(*w);
    for (std::int64_t g = 1; g <= a + 61; ++g)
        RecordNext(*w, history);
    EXPECT_TRUE(compare(a, a + 61, calls));
}

// Worlds of other sizes: a ByteWorld's timeline, against the per-cell reference of the same size.
namespace {

class SizedStepBack : public testing::TestWithParam<SizedCase> {};

// From a reset's world, across a change of rule and divisors: after n Steps every Step Back gives the
// reference's world of that generation, the controls stay as they are, and generation 0 steps again
// from zero as the reset made it.
TEST_P(SizedStepBack, GivesTheReferenceWorldOfEveryEarlierGeneration) {
    const SizedCase size = GetParam();
    ReferenceWorld slow(size.width, size.height);
    FillBusy(slow, static_cast<std::uint32_t>(size.width * 31 + size.height));
    slow.Rule = 0;
    slow.Divisor[0] = 7;
    slow.Divisor[1] = 100;
    slow.Divisor[2] = 190;
    ByteWorld world({size.width, size.height});
    ASSERT_TRUE(LoadReference(world, slow, true));
    SizedTimeline timeline;
    timeline.Start(world, true);
    constexpr int n = 300; // past a checkpoint: Step Backs recompute from generation 0 and from 256
    std::vector<std::vector<std::uint8_t>> want{RgbOf(slow)};
    for (int g = 1; g <= n; ++g) {
        if (g == 120) {
            slow.Rule = 2;
            slow.Divisor[0] = 50;
            ASSERT_TRUE(world.SetRule(2, 50, 100, 190));
        }
        ReferenceStep(slow);
        timeline.Step(world);
        want.push_back(RgbOf(slow));
    }
    ASSERT_EQ(RgbOf(world), want[n]);
    ASSERT_TRUE(world.SetRule(3, 11, 12, 13));
    for (int g = n - 1; g >= 0; --g) {
        ASSERT_TRUE(timeline.StepBack(world)) << g;
        ASSERT_EQ(timeline.Generation(), g);
        ASSERT_EQ(RgbOf(world), want[static_cast<std::size_t>(g)]) << "generation " << g;
    }
    EXPECT_EQ(world.Rule(), RuleChoice::BuiltIn(3));
    EXPECT_EQ(world.Divisor(2), 13);
    EXPECT_FALSE(timeline.StepBack(world));
    EXPECT_FALSE(timeline.ForgotOlder());
    ASSERT_TRUE(world.SetRule(0, 7, 100, 190));
    timeline.Step(world);
    EXPECT_EQ(RgbOf(world), want[1]);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SizedStepBack, testing::ValuesIn(SizedCases), SizedName);

} // namespace

// A bound that holds three checkpoints: the history keeps the last of them RunSpacing apart, forgets
// the generations before, stays within the bound in what it really holds, and every Step Back down to
// Oldest() gives the reference's world after recomputing fewer than RunSpacing generations; there it
// stops, and says that it forgot older ones.
TEST(SizedHistory, ABoundOfFewCheckpointsForgetsTheOldestAndStepBackStopsThere) {
    constexpr int width = 40, height = 200;
    constexpr std::size_t bound = 200'000;
    ReferenceWorld slow(width, height);
    FillBusy(slow, 9);
    SetNext(slow, false);
    slow.Rule = 1;
    slow.Divisor[0] = 129;
    ByteWorld world({width, height});
    constexpr int n = 5 * History::RunSpacing + 37;
    std::vector<std::vector<std::uint8_t>> want{RgbOf(slow)};
    ASSERT_TRUE(LoadReference(world, slow, false));
    world.Step(); // what a world allocates at its first step is not the history's
    ASSERT_TRUE(LoadReference(world, slow, false));
    for (int g = 1; g <= n; ++g) {
        ReferenceStep(slow);
        want.push_back(RgbOf(slow));
    }
    const std::int64_t before = HeldBytes;
    auto held = [&] { return static_cast<std::size_t>(HeldBytes - before); };
    auto history = std::make_unique<SizedHistory>(16, bound);
    history->Start(world);
    ASSERT_LE(history->ByteBound(), bound);
    const std::size_t room = history->CheckpointRoom();
    ASSERT_GE(room, 2u);
    ASSERT_LE(room, 4u);
    for (int g = 1; g <= n; ++g) {
        world.Step();
        history->Record(world);
        ASSERT_LE(held(), history->Bytes()) << "generation " << g;
        ASSERT_LE(history->Bytes(), history->ByteBound()) << "generation " << g;
    }
    ASSERT_EQ(RgbOf(world), want[static_cast<std::size_t>(n)]);
    ASSERT_TRUE(history->ForgotOlder());
    const std::int64_t oldest = history->Oldest();
    EXPECT_EQ(oldest % History::RunSpacing, 0);
    EXPECT_GE(n - oldest, static_cast<std::int64_t>(room - 1) * History::RunSpacing);
    EXPECT_LT(n - oldest, static_cast<std::int64_t>(room) * History::RunSpacing);
    for (std::int64_t g = n - 1; g >= oldest; --g) {
        const std::int64_t recomputed = history->Recomputed();
        ASSERT_TRUE(history->StepBack(world)) << g;
        ASSERT_LT(history->Recomputed() - recomputed, History::RunSpacing) << g;
        ASSERT_EQ(RgbOf(world), want[static_cast<std::size_t>(g)]) << "generation " << g;
        ASSERT_LE(history->Bytes(), history->ByteBound()) << "generation " << g;
    }
    EXPECT_FALSE(history->StepBack(world));
    EXPECT_EQ(history->Generation(), oldest);
    EXPECT_LE(held(), history->Bytes());
    history.reset();
    EXPECT_EQ(HeldBytes, before);
}

// 4096 x 4096 (a checkpoint is 48 MB) under a forced bound of 320 MB, which holds the worlds it
// recomputes and compares in and two checkpoints: within it all along, the oldest generations
// forgotten, and a Step Back still exact. Rule -1: the world recorded is the world the rule makes.
TEST(SizedHistory, ABigWorldStaysWithinAForcedBound) {
    constexpr WorldSize size{4096, 4096};
    constexpr std::size_t bound = std::size_t{320} << 20;
    ReferenceWorld cells(size.Width, size.Height);
    FillBusy(cells, 4);
    ByteWorld world(size);
    ASSERT_TRUE(world.Load(size, RgbOf(cells), false));
    ASSERT_TRUE(world.SetRule(-1, 1, 1, 1));
    const std::vector<std::uint8_t> start = RgbOf(world);
    const std::int64_t before = HeldBytes;
    auto held = [&] { return static_cast<std::size_t>(HeldBytes - before); };
    SizedHistory history(16, bound);
    history.Start(world);
    ASSERT_LE(history.ByteBound(), bound);
    EXPECT_GT(History::ByteLimitFor(CellsOf(size)), bound); // the bound a 4096 x 4096 world has unforced
    constexpr int n = 4 * History::RunSpacing + 10;
    for (int g = 1; g <= n; ++g) {
        history.Record(world);
        ASSERT_LE(held(), history.Bytes()) << "generation " << g;
        ASSERT_LE(history.Bytes(), history.ByteBound()) << "generation " << g;
    }
    EXPECT_TRUE(history.ForgotOlder());
    EXPECT_GE(n - history.Oldest(),
              static_cast<std::int64_t>(history.CheckpointRoom() - 1) * History::RunSpacing);
    EXPECT_LE(history.CheckpointCount(), history.CheckpointRoom());
    ASSERT_TRUE(history.StepBack(world));
    EXPECT_EQ(history.Generation(), n - 1);
    EXPECT_EQ(history.Recomputed(), 9);
    EXPECT_TRUE(RgbOf(world) == start);
    EXPECT_LE(history.Bytes(), history.ByteBound());
}

// Strokes on a world 257 x 129 (a cell is x * 129 + y): each Step Back undoes the latest stroke of the
// current generation, then goes to the generation before, as the reference makes them from the painted
// worlds; indices outside the world are passed over.
TEST(SizedStrokes, StepBackUndoesEachStrokeAtItsGeneration) {
    constexpr int width = 257, height = 129;
    ReferenceWorld slow(width, height);
    FillBusy(slow, 12);
    SetNext(slow, false);
    slow.Rule = 3;
    ByteWorld world({width, height});
    ASSERT_TRUE(LoadReference(world, slow, false));
    SizedTimeline timeline;
    timeline.Start(world);
    auto paint = [&](const std::vector<int>& cells, int red, int green, int blue) {
        timeline.Paint(world, cells, red, green, blue);
        timeline.EndStroke();
        const int colour[3] = {red, green, blue};
        for (const int i : cells)
            if (i >= 0 && i < width * height)
                for (int c = 0; c < 3; ++c)
                    slow.Current[c][static_cast<std::size_t>(i)] = slow.Next[c][static_cast<std::size_t>(i)] =
                        colour[c];
    };
    const std::vector<std::uint8_t> unpainted = RgbOf(slow);
    // (256, 128), the last cell; (1, 0); (0, 128); and two that are not cells.
    paint({256 * height + 128, height, 128, -1, width * height}, 255, 0, 9);
    const std::vector<std::uint8_t> painted = RgbOf(slow);
    ASSERT_EQ(RgbOf(world), painted);
    ReferenceStep(slow);
    timeline.Step(world);
    const std::vector<std::uint8_t> stepped = RgbOf(slow);
    ASSERT_EQ(RgbOf(world), stepped);
    paint({100 * height + 7, 100 * height + 8, 100 * height + 7}, 1, 2, 3);
    ASSERT_EQ(RgbOf(world), RgbOf(slow));
    EXPECT_EQ(timeline.StrokeCount(), 2u);

    ASSERT_TRUE(timeline.StepBack(world));
    EXPECT_EQ(timeline.Generation(), 1);
    EXPECT_EQ(RgbOf(world), stepped);
    ASSERT_TRUE(timeline.StepBack(world));
    EXPECT_EQ(timeline.Generation(), 0);
    EXPECT_EQ(RgbOf(world), painted);
    ASSERT_TRUE(timeline.StepBack(world));
    EXPECT_EQ(RgbOf(world), unpainted);
    EXPECT_FALSE(timeline.StepBack(world));
    // The statistics row of generation 0 follows the world as it stands.
    std::int64_t red = 0;
    for (std::size_t i = 0; i < unpainted.size(); i += 3)
        red += unpainted[i];
    ASSERT_EQ(timeline.Statistics().Size(), 1u);
    EXPECT_EQ(timeline.LastMeasure().SumRed, red);
    EXPECT_DOUBLE_EQ(timeline.Statistics().Row(0).MeanRed, static_cast<double>(red) / (width * height));
}
