// SPDX-License-Identifier: MIT
// Step Back, cycle detection and statistics: the history against the per-cell reference walk, the
// detector against worlds whose fate we know, the measures against hand counts.
#include "CycleDetector.h"
#include "Generation.h"
#include "History.h"
#include "ReferenceGeneration.h"
#include "Statistics.h"
#include "Timeline.h"
#include "WorldFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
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

// As CommitGeneration leaves a world: next planes equal to the current ones.
void NextAsCurrent(TWorld& w) {
    w.NextRed = w.CurrentRed;
    w.NextGreen = w.CurrentGreen;
    w.NextBlue = w.CurrentBlue;
}

bool SamePlanes(const TWorld& a, const TWorld& b) {
    return a.CurrentRed == b.CurrentRed && a.CurrentGreen == b.CurrentGreen &&
           a.CurrentBlue == b.CurrentBlue && a.NextRed == b.NextRed && a.NextGreen == b.NextGreen &&
           a.NextBlue == b.NextBlue;
}

void ReferenceStep(TWorld& w) {
    ReferenceComputeNextGeneration(w);
    CommitGeneration(w);
}

// The controls a run uses from a generation on.
struct Change {
    std::int64_t generation;
    RuleSettings settings;
};

RuleSettings SettingsFor(std::int64_t g, const std::vector<Change>& changes) {
    RuleSettings s = changes.front().settings;
    for (const Change& c : changes)
        if (c.generation <= g)
            s = c.settings;
    return s;
}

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
        const RuleSettings controls{2, 11, 12, 13}; // Step Back leaves the controls alone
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
    w->Rule = -1;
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
        history->Record(*w, {-1, 1 + g % 200, 185, 190});
        if (g % 1000 == 0 || g == n) {
            ASSERT_LE(held(), history->Bytes()) << "generation " << g;
            most = std::max(most, held());
        }
    }
    EXPECT_LE(most, History::ByteLimit);
    EXPECT_LE(history->Bytes(), History::ByteLimit);
    EXPECT_GT(history->Oldest(), 0);
    EXPECT_GE(n - history->Oldest(), static_cast<std::int64_t>(History::MaxSettingChanges / 4));
    EXPECT_EQ(history->SettingsAt(n), (RuleSettings{-1, 1 + n % 200, 185, 190}));
    for (std::int64_t g = n - 1; g >= n - 300; --g)
        ASSERT_TRUE(history->StepBack(*w));
    EXPECT_EQ(history->SettingsAt(n - 300), (RuleSettings{-1, 1 + (n - 300) % 200, 185, 190}));
}

// Past the bound on its rule changes, the history forgets its oldest generations and recomputes the
// ones it keeps exactly: Step Back gives the reference world of each down to the oldest kept, and stops
// there.
TEST(History, ForgettingTheOlderHalfKeepsTheRestExact) {
    std::vector<Change> changes = {{1, {0, 180, 185, 190}}};
    for (int g = 64; g <= 700; g += 64)
        changes.push_back({g, {g / 64 % 4, 20 + g % 150, 185 - g % 7, 190}});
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

// Rule 2 on this uniform world repeats every 60 generations from the start: whether two of its
// generations are equal is known without a reference run.
std::unique_ptr<TWorld> Period60World() {
    auto w = NewWorld();
    FillUniform(*w, 0xFF, 0, 0);
    NextAsCurrent(*w);
    w->Rule = 2;
    return w;
}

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
    w->Rule = -1;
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

namespace {

struct CycleCase {
    const char* name;
    std::uint32_t uniform; // 0xRRGGBB for a uniform world, or a picture-like world when 0x1000000
    bool grey;             // make the picture-like world grey
    bool zeroNext;         // start as after a reset (next planes 0) rather than as after a commit
    std::vector<Change> changes;
    int generations;
    std::string message; // from generation `from` on; empty before
    int from;
};

void PrintTo(const CycleCase& c, std::ostream* os) {
    *os << c.name;
}

std::unique_ptr<TWorld> CaseWorld(const CycleCase& c) {
    auto w = NewWorld();
    if (c.uniform <= 0xFFFFFF) {
        FillUniform(*w, static_cast<int>(c.uniform >> 16), static_cast<int>(c.uniform >> 8 & 0xFF),
                    static_cast<int>(c.uniform & 0xFF));
    } else {
        FillPictureLike(*w, 11);
        if (c.grey) {
            w->CurrentGreen = w->CurrentRed;
            w->CurrentBlue = w->CurrentRed;
        }
    }
    if (!c.zeroNext)
        NextAsCurrent(*w);
    return w;
}

std::uint64_t CollidingHash(const TWorld&) {
    return 42;
}

// Runs the case through a timeline, checking the message after every generation. Even generations are
// computed and committed as Run does, odd ones stepped in one sweep as Run Fast does.
void RunCase(const CycleCase& c, std::uint64_t (*hash)(const TWorld&)) {
    auto w = CaseWorld(c);
    Timeline timeline(hash);
    ApplySettings(c.changes.front().settings, *w);
    timeline.Start(*w);
    for (int g = 1; g <= c.generations; ++g) {
        ApplySettings(SettingsFor(g, c.changes), *w);
        if (g % 2 == 0) {
            ComputeNextGeneration(*w);
            timeline.Commit(*w);
        } else {
            timeline.Step(*w);
        }
        ASSERT_EQ(timeline.CycleMessage(), g < c.from ? std::string() : c.message) << "generation " << g;
    }
}

class Cycles : public testing::TestWithParam<CycleCase> {};

// The (G, P) of these cases, found by running the engine on uniform worlds under rule 2 (whose colour
// then follows a three-number recurrence) and confirmed here by brute force.
const CycleCase CycleCases[] = {
    // Rule 2 on grey adds nothing: the first generation after a reset is black, and so is every later.
    {"GreyUnderRule2GoesBlack",
     0x1000000,
     true,
     true,
     {{1, {2, 180, 185, 190}}},
     4,
     "All black since generation 1",
     2},
    // Rule -1 adds nothing: from the change on, the world keeps generation 5.
    {"NoRuleKeepsItStill",
     0x1000000,
     false,
     true,
     {{1, {0, 180, 185, 190}}, {6, {-1, 180, 185, 190}}},
     9,
     "Still since generation 5",
     6},
    {"Rule2Repeats60",
     0xFF0000,
     false,
     false,
     {{1, {2, 180, 185, 190}}},
     65,
     "Repeats every 60 generations since generation 0",
     60},
    {"Rule2Repeats20AfterATail",
     0x010000,
     false,
     false,
     {{1, {2, 180, 185, 190}}},
     60,
     "Repeats every 20 generations since generation 37",
     57},
    // A divisor change starts afresh from the world before it (rule 2 reads no divisor, so the world
    // goes on as before; the detection does not).
    {"DivisorChangeStartsAfresh",
     0xFF0000,
     false,
     false,
     {{1, {2, 180, 185, 190}}, {30, {2, 1, 185, 190}}},
     95,
     "Repeats every 60 generations since generation 29",
     89},
};

} // namespace

TEST_P(Cycles, GiveTheMessageAtTheFirstRepeat) {
    RunCase(GetParam(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Worlds, Cycles, testing::ValuesIn(CycleCases),
                         [](const testing::TestParamInfo<CycleCase>& info) {
                             return std::string(info.param.name);
                         });

// The repeats above are real: the brute-force first repeat of the whole world (current and next planes,
// walked cell by cell) is at the same generations.
TEST(Cycles, CasesAgreeWithBruteForce) {
    for (const CycleCase& c : CycleCases) {
        if (c.changes.size() != 1)
            continue;
        SCOPED_TRACE(c.name);
        auto w = CaseWorld(c);
        ApplySettings(c.changes.front().settings, *w);
        std::map<std::vector<std::int32_t>, int> seen;
        int repeatAt = -1, since = -1;
        for (int g = 0; g <= c.generations && repeatAt < 0; ++g) {
            std::vector<std::int32_t> key;
            for (const Plane* p : {&w->CurrentRed, &w->CurrentGreen, &w->CurrentBlue, &w->NextRed,
                                   &w->NextGreen, &w->NextBlue})
                key.insert(key.end(), p->begin(), p->end());
            if (auto [it, added] = seen.emplace(std::move(key), g); !added) {
                repeatAt = g;
                since = it->second;
            }
            ReferenceStep(*w);
        }
        EXPECT_EQ(repeatAt, c.from);
        EXPECT_NE(c.message.find("generation " + std::to_string(since)), std::string::npos);
    }
}

// Every world hashes alike: each match is checked against the earlier world and only the real repeat
// is told.
TEST(Cycles, AForcedHashCollisionGivesNoFalseMessage) {
    RunCase(CycleCases[0], &CollidingHash);
    RunCase(CycleCases[1], &CollidingHash);
}

TEST(Cycles, StepBackStartsDetectionAfresh) {
    CycleCase c = CycleCases[3]; // repeats every 20 since 37, seen at 57
    auto w = CaseWorld(c);
    w->Rule = 2;
    Timeline timeline;
    timeline.Start(*w);
    for (int g = 1; g <= 57; ++g) {
        ComputeNextGeneration(*w);
        timeline.Commit(*w);
    }
    ASSERT_EQ(timeline.CycleMessage(), c.message);
    ASSERT_TRUE(timeline.StepBack(*w));
    EXPECT_EQ(timeline.CycleMessage(), "");
    for (int g = 57; g <= 76; ++g) {
        ComputeNextGeneration(*w);
        timeline.Commit(*w);
        ASSERT_EQ(timeline.CycleMessage(), g < 76 ? "" : "Repeats every 20 generations since generation 56")
            << g;
    }
}

// A period longer than the detector's window, in synthetic worlds: world g is g itself before the
// cycle starts at G, then G + (g - G) % P. The start and the period come out exact, and no
// observation waits for more than one comparison of worlds (each recomputes worlds from checkpoints):
// the bisection goes one step a generation.
TEST(Cycles, APeriodLongerThanTheWindowIsFoundExactlyInBoundedSteps) {
    struct Case {
        std::int64_t since, period;
    };
    for (const Case c : {Case{777'777, CycleDetector::Window + 12'345}, Case{0, CycleDetector::Window + 1},
                         Case{3, 2 * CycleDetector::Window - 5}}) {
        SCOPED_TRACE(testing::Message() << "since " << c.since << ", period " << c.period);
        auto world = [&](std::int64_t g) { return g < c.since ? g : c.since + (g - c.since) % c.period; };
        int calls = 0;
        CycleDetector detector([&](std::int64_t earlier, std::int64_t later) {
            ++calls;
            return world(earlier) == world(later);
        });
        const RuleSettings settings;
        int most = 0;
        std::int64_t g = 0;
        for (; detector.State().Kind == CycleKind::None && g < 5 * (c.since + c.period); ++g) {
            calls = 0;
            detector.Observe(g, static_cast<std::uint64_t>(world(g)) * 0x9E3779B97F4A7C15ull + 1, false,
                             settings);
            most = std::max(most, calls);
        }
        EXPECT_EQ(detector.State(), (CycleState{CycleKind::Repeats, c.since, c.period}));
        EXPECT_LE(most, 1);
        // Told within a bisection's length of the anchor's match, at most about twice the first repeat.
        EXPECT_LE(g, 2 * (c.since + c.period) + 2 * CycleDetector::Window + 64);
    }
}

// The same with comparisons that take many observations, as the history's of old worlds do: each
// world takes as many generations to recompute as it lies past a multiple of 2^18 (old checkpoints are
// that sparse), out of a budget of RecomputeBudget an observation, and the work goes on only while the
// same pair is asked. After "not yet" nothing more is asked in that observation; the start and the
// period still come out exact, of a period within the window as of a longer one.
TEST(Cycles, ComparisonsThatTakeManyObservationsStillGiveTheExactStart) {
    struct Case {
        std::int64_t since, period;
    };
    for (const Case c : {Case{777'777, CycleDetector::Window + 12'345}, Case{5, 300'000}}) {
        SCOPED_TRACE(testing::Message() << "since " << c.since << ", period " << c.period);
        auto world = [&](std::int64_t g) { return g < c.since ? g : c.since + (g - c.since) % c.period; };
        constexpr std::int64_t sparse = std::int64_t{1} << 18;
        std::int64_t left = 0, pairEarlier = -1, pairLater = -1, done = 0;
        bool waited = false, askedAfterWaiting = false;
        CycleDetector detector([&](std::int64_t earlier, std::int64_t later) -> std::optional<bool> {
            askedAfterWaiting = askedAfterWaiting || waited;
            if (earlier != pairEarlier || later != pairLater) {
                pairEarlier = earlier;
                pairLater = later;
                done = 0;
            }
            const std::int64_t step = std::min(left, earlier % sparse + later % sparse - done);
            done += step;
            left -= step;
            if (done < earlier % sparse + later % sparse) {
                waited = true;
                return std::nullopt;
            }
            pairEarlier = -1;
            return world(earlier) == world(later);
        });
        const RuleSettings settings;
        std::int64_t g = 0;
        for (; detector.State().Kind == CycleKind::None && g < 5 * (c.since + c.period); ++g) {
            left = Timeline::RecomputeBudget;
            waited = false;
            detector.Observe(g, static_cast<std::uint64_t>(world(g)) * 0x9E3779B97F4A7C15ull + 1, false,
                             settings);
        }
        EXPECT_EQ(detector.State(), (CycleState{CycleKind::Repeats, c.since, c.period}));
        EXPECT_FALSE(askedAfterWaiting);
    }
}

// Every world hashed alike and no comparison ever told: the waiting matches stop at their bound (the
// run is given up), and a change of the settings starts a run that is detected again.
TEST(Cycles, MatchesThatAreNeverToldStayWithinTheirBound) {
    bool tell = false;
    CycleDetector detector([&](std::int64_t earlier, std::int64_t later) -> std::optional<bool> {
        if (!tell)
            return std::nullopt;
        return (later - earlier) % 5 == 0;
    });
    std::size_t most = 0;
    std::int64_t g = 0;
    for (; g < 2000; ++g) {
        detector.Observe(g, 42, false, RuleSettings{});
        most = std::max(most, detector.Bytes());
    }
    EXPECT_LE(most, 2 * CycleDetector::MaxWaiting * 32 + (std::size_t{1} << 20));
    EXPECT_EQ(detector.State(), CycleState{});
    tell = true;
    const RuleSettings other{1, 180, 185, 190};
    const std::int64_t from = g;
    for (; g <= from + 5; ++g)
        detector.Observe(g, static_cast<std::uint64_t>(g % 5) + 1, false, other);
    EXPECT_EQ(detector.State(), (CycleState{CycleKind::Repeats, from, 5}));
}

namespace {

// The hash the next world observed by a timeline is given, as a test decides.
std::uint64_t GivenHashValue = 0;
std::uint64_t GivenHash(const TWorld&) {
    return GivenHashValue;
}

enum class Interruption { None, StepBack, Start };

// Period60World through a timeline, each generation with a hash of its own but those of `sharing`,
// which share one: a match the detector must confirm against the worlds (the real ones 60 apart).
struct WaitingCase {
    const char* name;
    std::vector<std::int64_t> sharing;
    std::int64_t quietUntil; // no message up to this generation: the comparisons are under way
    Interruption interruption;
    std::int64_t at; // after this generation's commit
    std::int64_t generations;
    CycleState expected;
};

void PrintTo(const WaitingCase& c, std::ostream* os) {
    *os << c.name;
}

// Generations 255, 511, ... are each 255 past a checkpoint; together more than a commit may recompute.
const std::vector<std::int64_t> FiveRecentAndOne = {255, 511, 767, 1023, 1279, 1879};

const WaitingCase WaitingCases[] = {
    {"RecentWorldsShareACommitsBudget",
     FiveRecentAndOne,
     1879,
     Interruption::None,
     0,
     1900,
     {CycleKind::Repeats, 1279, 600}},
    // 6143 at age 10,320 has its checkpoint 2047 generations back.
    {"AnOldWorldIsRecomputedOverSeveralCommits",
     {6143, 16'463},
     16'463,
     Interruption::None,
     0,
     16'500,
     {CycleKind::Repeats, 6143, 10'320}},
    {"AStepBackDropsAWaitingMatch", FiveRecentAndOne, 1879, Interruption::StepBack, 1881, 1920, {}},
    // The new history runs past 1879: a match left waiting would compare its worlds, equal again.
    {"AStartDropsAWaitingMatch", FiveRecentAndOne, 1879, Interruption::Start, 1881, 1900, {}},
};

class WaitingMatches : public testing::TestWithParam<WaitingCase> {};

} // namespace

// Each commit recomputes at most RecomputeBudget generations for the detection, counted by the history;
// a match that needs more is confirmed over the following commits, exactly; a Step Back or a Start
// while it waits leaves nothing of it.
TEST_P(WaitingMatches, EachCommitRecomputesWithinTheBudget) {
    const WaitingCase& c = GetParam();
    int salt = 0;
    auto hashOf = [&](std::int64_t g) -> std::uint64_t {
        if (salt == 0 && std::find(c.sharing.begin(), c.sharing.end(), g) != c.sharing.end())
            return 12345;
        return static_cast<std::uint64_t>(g + 1 + salt * 1'000'000) * 0x9E3779B97F4A7C15ull;
    };
    auto w = Period60World();
    Timeline timeline(&GivenHash);
    GivenHashValue = hashOf(0);
    timeline.Start(*w);
    while (timeline.Generation() < c.generations) {
        const std::int64_t g = timeline.Generation() + 1;
        GivenHashValue = hashOf(g);
        const std::int64_t before = timeline.GetHistory().Recomputed();
        ComputeNextGeneration(*w);
        timeline.Commit(*w);
        ASSERT_LE(timeline.GetHistory().Recomputed() - before, Timeline::RecomputeBudget) << g;
        if (salt == 0 && g <= c.quietUntil) {
            ASSERT_EQ(timeline.Cycle(), CycleState{}) << g;
        }
        if (salt == 0 && g == c.at && c.interruption != Interruption::None) {
            ++salt;
            GivenHashValue = hashOf(g - 1);
            if (c.interruption == Interruption::StepBack)
                ASSERT_TRUE(timeline.StepBack(*w));
            else
                timeline.Start(*w);
        }
        if (salt != 0) {
            ASSERT_EQ(timeline.Cycle(), CycleState{}) << g;
        }
    }
    EXPECT_EQ(timeline.Cycle(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Timeline, WaitingMatches, testing::ValuesIn(WaitingCases),
                         [](const testing::TestParamInfo<WaitingCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(Cycles, MessagesReadAsTheStatusLineShowsThem) {
    using K = CycleKind;
    EXPECT_EQ(CycleMessage({K::None, 3, 1}), "");
    EXPECT_EQ(CycleMessage({K::Still, 12, 1}), "Still since generation 12");
    EXPECT_EQ(CycleMessage({K::Repeats, 0, 2}), "Repeats every 2 generations since generation 0");
    EXPECT_EQ(CycleMessage({K::AllBlack, 1, 1}), "All black since generation 1");
}

// The hash as WorldMeasure.h defines it, cell by cell.
std::uint64_t HashByDefinition(const TWorld& w) {
    std::uint32_t lanes[HashLanes] = {};
    for (int x = 0; x < GridSize; ++x) {
        std::uint32_t column[HashLanes] = {};
        for (int i = x * GridSize; i < (x + 1) * GridSize; ++i) {
            const auto word =
                static_cast<std::uint32_t>(w.CurrentRed[i] | w.CurrentGreen[i] << 8 | w.CurrentBlue[i] << 16);
            column[i % HashLanes] = std::rotl(column[i % HashLanes], HashTurn) + word;
        }
        for (int l = 0; l < HashLanes; ++l)
            lanes[l] = lanes[l] * HashMultiplier + column[l];
    }
    return FinishHash(lanes);
}

// The measuring commit leaves the world exactly as CommitGeneration does and measures it right.
TEST(Statistics, MeasureAndCommitIsACommitThatCounts) {
    auto w = NewWorld();
    FillRandom(*w, 9);
    auto plain = std::make_unique<TWorld>(*w);
    w->Rule = plain->Rule = 1;
    ComputeNextGeneration(*w);
    ComputeNextGeneration(*plain);
    std::int64_t red = 0, green = 0, blue = 0;
    int changed = 0;
    for (int i = 0; i < CellCount; ++i) {
        red += w->NextRed[i];
        green += w->NextGreen[i];
        blue += w->NextBlue[i];
        changed += w->NextRed[i] != w->CurrentRed[i] || w->NextGreen[i] != w->CurrentGreen[i] ||
                   w->NextBlue[i] != w->CurrentBlue[i];
    }
    const WorldMeasure m = MeasureAndCommit(*w);
    CommitGeneration(*plain);
    EXPECT_TRUE(SamePlanes(*w, *plain));
    EXPECT_EQ(m.SumRed, red);
    EXPECT_EQ(m.SumGreen, green);
    EXPECT_EQ(m.SumBlue, blue);
    EXPECT_EQ(m.ChangedCells, changed);
    EXPECT_EQ(m.Hash, HashByDefinition(*w));
    EXPECT_EQ(WorldHash(*w), m.Hash);
    EXPECT_EQ(MeasureWorld(*w).Hash, m.Hash);
    // A value moved to another cell: to another lane, along its lane in the column, to another column
    // of the lane. A different hash each time (a sum of cells would not see it).
    for (const int to : {1, 16, 2 * GridSize}) {
        auto before = std::make_unique<TWorld>(*w), moved = std::make_unique<TWorld>(*w);
        before->CurrentRed[0] = moved->CurrentRed[to] = 200;
        before->CurrentRed[to] = moved->CurrentRed[0] = 10;
        EXPECT_NE(WorldHash(*moved), WorldHash(*before)) << to;
    }
}

TEST(Statistics, MeansAndChangedShareOfSmallWorlds) {
    auto w = NewWorld();
    FillUniform(*w, 10, 20, 30);
    NextAsCurrent(*w);
    // 400 cells (1 %) change: red 10 -> 50 in the first two columns.
    for (int i = 0; i < 2 * GridSize; ++i)
        w->NextRed[i] = 50;
    const GenerationStatistics s = StatisticsOf(7, MeasureAndCommit(*w));
    EXPECT_EQ(s.Generation, 7);
    EXPECT_DOUBLE_EQ(s.MeanRed, 10.0 + 40.0 * 400 / CellCount);
    EXPECT_DOUBLE_EQ(s.MeanGreen, 20.0);
    EXPECT_DOUBLE_EQ(s.MeanBlue, 30.0);
    EXPECT_DOUBLE_EQ(s.ChangedPercent, 1.0);
    FillUniform(*w, 255, 0, 255);
    const GenerationStatistics start = StatisticsOf(0, MeasureWorld(*w));
    EXPECT_EQ(std::make_tuple(start.MeanRed, start.MeanGreen, start.MeanBlue, start.ChangedPercent),
              std::make_tuple(255.0, 0.0, 255.0, 0.0));
}

TEST(Statistics, TimelineKeepsARowPerGenerationAndDropsTheUndone) {
    auto w = NewWorld();
    FillPictureLike(*w, 4);
    Timeline timeline;
    timeline.Start(*w);
    for (int g = 1; g <= 10; ++g) {
        ComputeNextGeneration(*w);
        timeline.Commit(*w);
    }
    ASSERT_EQ(timeline.Statistics().Size(), 11u);
    // The first generation after a reset replaces every cell of a picture-like world.
    EXPECT_DOUBLE_EQ(timeline.Statistics().Row(1).ChangedPercent, 100.0);
    for (int k = 0; k < 3; ++k)
        ASSERT_TRUE(timeline.StepBack(*w));
    const auto rows = timeline.Statistics().Rows();
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows.back().Generation, 7);
    EXPECT_EQ(rows.back().MeanRed, StatisticsOf(7, MeasureWorld(*w)).MeanRed);
}

TEST(Statistics, LongSeriesKeepEveryOtherRowPastTheCap) {
    StatisticsSeries series;
    WorldMeasure m;
    series.Start(m);
    const auto total = static_cast<std::int64_t>(StatisticsSeries::MaxRows) + 10;
    for (std::int64_t g = 1; g <= total; ++g) {
        m.SumRed = g % 1000;
        series.Add(g, m);
    }
    EXPECT_EQ(series.Stride(), 2);
    EXPECT_LE(series.Size(), StatisticsSeries::MaxRows);
    EXPECT_LE(series.Bytes(), StatisticsSeries::MaxRows * 16);
    const GenerationStatistics last = series.Row(series.Size() - 1);
    EXPECT_EQ(last.Generation, total / 2 * 2);
    EXPECT_DOUBLE_EQ(last.MeanRed, static_cast<double>(last.Generation % 1000) / CellCount);
}

TEST(Statistics, CsvText) {
    const std::vector<GenerationStatistics> rows = {
        {0, 127.5, 0, 255, 0}, {1, 0.000025, 12.34, 3, 100}, {12, 1.0 / 3, 2, 2, 0.0025}};
    EXPECT_EQ(StatisticsCsv(rows), "generation,mean_red,mean_green,mean_blue,changed_percent\n"
                                   "0,127.5,0,255,0\n"
                                   "1,0.000025,12.34,3,100\n"
                                   "12,0.3333333333333333,2,2,0.0025\n");
    EXPECT_EQ(StatisticsCsv({}), "generation,mean_red,mean_green,mean_blue,changed_percent\n");
}

// Strokes painted by hand: each is one step of Step Back (the generation stays), undone exactly in both
// planes, and the generations after it are made from the painted world even after the history has thinned
// its checkpoints around it.
TEST(Strokes, AreUndoneOneAtATimeAndLaterGenerationsFollowThePaintedWorld) {
    auto w = NewWorld();
    FillPictureLike(*w, 5);
    w->Rule = 1;
    Timeline timeline;
    timeline.Start(*w);
    constexpr int Painted = 300, After = 600;
    for (int g = 1; g <= Painted; ++g) {
        ComputeNextGeneration(*w);
        timeline.Commit(*w);
    }
    const TWorld unpainted = *w;
    const int first[] = {0, 1, PlaneIndex(199, 199)};
    timeline.Paint(*w, first, 255, 200, 0);
    timeline.EndStroke();
    const TWorld once = *w;
    const int second[] = {1, 2};
    timeline.Paint(*w, second, 10, 20, 30);
    timeline.Paint(*w, second, 40, 50, 60); // the same stroke again: its undo keeps the cells' first values
    timeline.EndStroke();
    const TWorld twice = *w;
    ASSERT_EQ(timeline.Generation(), Painted);
    EXPECT_EQ(w->CurrentRed[1], 40);
    EXPECT_EQ(w->NextBlue[2], 60);
    EXPECT_EQ(timeline.Statistics().Rows().back().MeanRed,
              StatisticsOf(Painted, MeasureWorld(twice)).MeanRed);

    TWorld reference = twice;
    StepGeneration(reference);
    for (int g = Painted + 1; g <= After; ++g) {
        ComputeNextGeneration(*w);
        timeline.Commit(*w);
    }
    while (timeline.Generation() > Painted + 1)
        ASSERT_TRUE(timeline.StepBack(*w));
    EXPECT_TRUE(SamePlanes(*w, reference)) << "generation after the strokes";

    const TWorld* expected[] = {&twice, &once, &unpainted};
    for (const TWorld* world : expected) {
        ASSERT_TRUE(timeline.StepBack(*w));
        EXPECT_EQ(timeline.Generation(), Painted);
        EXPECT_TRUE(SamePlanes(*w, *world)) << "after " << (world - &twice) << " undos";
    }
    ASSERT_TRUE(timeline.StepBack(*w));
    EXPECT_EQ(timeline.Generation(), Painted - 1);
}

// Generation 0 after a reset has next planes of zero: a stroke sets them for its cells, and its undo
// clears them again; then the start is reached.
TEST(Strokes, OnTheStartingWorldAreUndoneInBothPlanes) {
    auto w = NewWorld();
    FillPictureLike(*w, 3);
    Timeline timeline;
    timeline.Start(*w);
    const TWorld start = *w;
    const int cells[] = {PlaneIndex(5, 7)};
    timeline.Paint(*w, cells, 1, 2, 3);
    EXPECT_EQ(w->NextGreen[cells[0]], 2);
    ASSERT_TRUE(timeline.StepBack(*w));
    EXPECT_TRUE(SamePlanes(*w, start));
    EXPECT_FALSE(timeline.StepBack(*w));
}

// A painted world continues none before it: the repeat found before is forgotten, and one found after
// starts at the stroke, also when the stroke brings back an earlier world.
TEST(Strokes, StartTheCycleDetectionAfresh) {
    auto w = NewWorld();
    FillPictureLike(*w, 11);
    NextAsCurrent(*w);
    w->Rule = -1; // adds nothing: the world stays as it is
    Timeline timeline;
    timeline.Start(*w);
    auto step = [&] {
        ComputeNextGeneration(*w);
        timeline.Commit(*w);
    };
    step();
    step();
    ASSERT_EQ(timeline.CycleMessage(), "Still since generation 0");
    const int cell[] = {PlaneIndex(3, 4)};
    const std::int32_t was[] = {w->CurrentRed[cell[0]], w->CurrentGreen[cell[0]], w->CurrentBlue[cell[0]]};
    timeline.Paint(*w, cell, was[0] ^ 255, 0, 0);
    timeline.EndStroke();
    EXPECT_EQ(timeline.CycleMessage(), "");
    step();
    EXPECT_EQ(timeline.CycleMessage(), "Still since generation 2");
    timeline.Paint(*w, cell, was[0], was[1], was[2]); // generation 0's world again
    EXPECT_EQ(timeline.CycleMessage(), "");
    step();
    EXPECT_EQ(timeline.CycleMessage(), "Still since generation 3");
}

// Past MaxStrokes the oldest stroke is forgotten with every generation before it: Step Back undoes the
// strokes kept and steps back to the forgotten stroke's world, which is then the start.
TEST(Strokes, PastTheirBoundForgetTheOldestWithTheGenerationsBeforeIt) {
    auto w = NewWorld();
    FillPictureLike(*w, 7);
    w->Rule = 2;
    Timeline timeline;
    timeline.Start(*w);
    constexpr int Strokes = static_cast<int>(Timeline::MaxStrokes) + 1;
    TWorld firstPainted{};
    for (int k = 0; k < Strokes; ++k) {
        ComputeNextGeneration(*w);
        timeline.Commit(*w);
        const int cell[] = {k};
        timeline.Paint(*w, cell, 9, 9, 9);
        timeline.EndStroke();
        if (k == 0)
            firstPainted = *w;
    }
    EXPECT_EQ(timeline.StrokeCount(), Timeline::MaxStrokes);
    int steps = 0;
    while (timeline.StepBack(*w))
        ++steps;
    EXPECT_EQ(steps, 2 * (Strokes - 1));
    EXPECT_EQ(timeline.Generation(), 1);
    EXPECT_TRUE(SamePlanes(*w, firstPainted));
}

// Past MaxStrokes on one generation the oldest stroke's paint stays with that generation's world, and
// Step Back still goes on to the generations before it, exact.
TEST(Strokes, PastTheirBoundOnOneGenerationKeepTheGenerationsBefore) {
    auto w = NewWorld();
    FillPictureLike(*w, 8);
    w->Rule = 2;
    Timeline timeline;
    timeline.Start(*w);
    const TWorld start = *w;
    constexpr int Generations = 3;
    for (int g = 1; g <= Generations; ++g) {
        ComputeNextGeneration(*w);
        timeline.Commit(*w);
    }
    constexpr int Strokes = static_cast<int>(Timeline::MaxStrokes) + 1;
    TWorld firstPainted{};
    for (int k = 0; k < Strokes; ++k) {
        const int cell[] = {k};
        timeline.Paint(*w, cell, 9, 9, 9);
        timeline.EndStroke();
        if (k == 0)
            firstPainted = *w;
    }
    ComputeNextGeneration(*w); // and one generation from the painted world, so its checkpoint is needed
    timeline.Commit(*w);
    ASSERT_TRUE(timeline.StepBack(*w));
    for (int k = 0; k < Strokes - 1; ++k)
        ASSERT_TRUE(timeline.StepBack(*w));
    EXPECT_EQ(timeline.Generation(), Generations);
    EXPECT_TRUE(SamePlanes(*w, firstPainted));
    int steps = 0;
    while (timeline.StepBack(*w))
        ++steps;
    EXPECT_EQ(steps, Generations);
    EXPECT_TRUE(SamePlanes(*w, start));
}
