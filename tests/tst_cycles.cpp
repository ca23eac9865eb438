// SPDX-License-Identifier: MIT
// The cycle detector against worlds whose fate we know: G and P at the first repeat, confirmed
// against the earlier world, found exactly for periods longer than its window, within its bounds of
// waiting matches and of generations recomputed per commit.
#include "CycleDetector.h"
#include "Generation.h"
#include "HistoryFixtures.h"
#include "SizedWorldFixtures.h"
#include "Timeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

struct CycleCase {
    const char* name;
    std::uint32_t uniform; // 0xRRGGBB for a uniform world, or a picture-like world when 0x1000000
    bool grey;             // make the picture-like world grey
    bool zeroNext;         // start as after a reset (next planes 0) rather than as after a commit
    std::vector<Change> changes;
    int generations;
    CycleState found; // from generation `from` on; none before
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

// Runs the case through a timeline, checking what it found after every generation. Even generations are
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
        ASSERT_EQ(timeline.Cycle(), g < c.from ? CycleState{} : c.found) << "generation " << g;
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
     {CycleKind::AllBlack, 1, 1},
     2},
    // Rule -1 adds nothing: from the change on, the world keeps generation 5.
    {"NoRuleKeepsItStill",
     0x1000000,
     false,
     true,
     {{1, {0, 180, 185, 190}}, {6, {-1, 180, 185, 190}}},
     9,
     {CycleKind::Still, 5, 1},
     6},
    {"Rule2Repeats60",
     0xFF0000,
     false,
     false,
     {{1, {2, 180, 185, 190}}},
     65,
     {CycleKind::Repeats, 0, 60},
     60},
    {"Rule2Repeats20AfterATail",
     0x010000,
     false,
     false,
     {{1, {2, 180, 185, 190}}},
     60,
     {CycleKind::Repeats, 37, 20},
     57},
    // A divisor change starts afresh from the world before it (rule 2 reads no divisor, so the world
    // goes on as before; the detection does not).
    {"DivisorChangeStartsAfresh",
     0xFF0000,
     false,
     false,
     {{1, {2, 180, 185, 190}}, {30, {2, 1, 185, 190}}},
     95,
     {CycleKind::Repeats, 29, 60},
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
        EXPECT_EQ(c.found.Since, since);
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
    w->Rule = RuleChoice::BuiltIn(2);
    Timeline timeline;
    timeline.Start(*w);
    for (int g = 1; g <= 57; ++g) {
        ComputeNextGeneration(*w);
        timeline.Commit(*w);
    }
    ASSERT_EQ(timeline.Cycle(), c.found);
    ASSERT_TRUE(timeline.StepBack(*w));
    EXPECT_EQ(timeline.Cycle(), CycleState{});
    for (int g = 57; g <= 76; ++g) {
        ComputeNextGeneration(*w);
        timeline.Commit(*w);
        ASSERT_EQ(timeline.Cycle(), g < 76 ? CycleState{} : (CycleState{CycleKind::Repeats, 56, 20})) << g;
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
    const RuleSettings other{RuleChoice::BuiltIn(1), 180, 185, 190};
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

// Worlds of other sizes: the same detection over a ByteWorld's timeline, its repeats confirmed against
// the earlier world as the history recomputes it.
namespace {

struct SizedCycleCase {
    const char* name;
    int uniform; // 0xRRGGBB for a uniform world, -1 for a busy one
    int rule;
    bool cleared; // started as after a reset
    int generations;
    CycleState found; // from generation `from` on; none before
    int from;
};

// Uniform worlds follow the same colours at every size: the cases of the window's world above.
const SizedCycleCase SizedCycleCases[] = {
    {"Rule2Repeats60", 0xFF0000, 2, false, 65, {CycleKind::Repeats, 0, 60}, 60},
    {"Rule2Repeats20AfterATail", 0x010000, 2, false, 60, {CycleKind::Repeats, 37, 20}, 57},
    {"NoRuleKeepsItStill", -1, -1, false, 3, {CycleKind::Still, 0, 1}, 1},
    // Black after a reset is black after a step: generation 0 is a candidate too.
    {"BlackAfterAReset", 0, -1, true, 3, {CycleKind::AllBlack, 0, 1}, 1},
    // A busy world after a reset: generation 0 leads elsewhere (to black: rule -1 adds nothing to 0) than
    // the same world would after a step.
    {"BusyAfterAResetNoRuleGoesBlack", -1, -1, true, 4, {CycleKind::AllBlack, 1, 1}, 2},
    {"BusyUnderRule0", -1, 0, false, 40, {}, 0},
};

void PrintTo(const SizedCycleCase& c, std::ostream* os) {
    *os << c.name;
}

ReferenceWorld SizedCaseWorld(const SizedCycleCase& c, SizedCase size) {
    ReferenceWorld w(size.width, size.height);
    if (c.uniform >= 0)
        FillUniform(w, c.uniform >> 16, c.uniform >> 8 & 0xFF, c.uniform & 0xFF);
    else
        FillBusy(w, 5);
    SetNext(w, c.cleared);
    w.Rule = c.rule;
    return w;
}

// The first repeat of the whole world (current and next planes), walked cell by cell: the generation
// it is seen at, and the state.
std::pair<int, CycleState> BruteForce(ReferenceWorld w, int generations) {
    std::map<std::vector<std::int32_t>, int> seen;
    for (int g = 0; g <= generations; ++g) {
        std::vector<std::int32_t> key;
        for (int c = 0; c < 3; ++c) {
            key.insert(key.end(), w.Current[c].begin(), w.Current[c].end());
            key.insert(key.end(), w.Next[c].begin(), w.Next[c].end());
        }
        const bool black = std::all_of(key.begin(), key.end(), [](std::int32_t v) { return v == 0; });
        if (auto [it, added] = seen.emplace(std::move(key), g); !added) {
            const std::int64_t period = g - it->second;
            return {g,
                    {period != 1 ? CycleKind::Repeats
                     : black     ? CycleKind::AllBlack
                                 : CycleKind::Still,
                     it->second, period}};
        }
        ReferenceStep(w);
    }
    return {0, {}};
}

std::uint64_t CollidingByteHash(const ByteWorld&) {
    return 42;
}

void RunSizedCase(const SizedCycleCase& c, SizedCase size, std::uint64_t (*hash)(const ByteWorld&)) {
    const ReferenceWorld start = SizedCaseWorld(c, size);
    ByteWorld world({size.width, size.height});
    ASSERT_TRUE(LoadReference(world, start, c.cleared));
    SizedTimeline timeline(hash);
    timeline.Start(world, c.cleared);
    for (int g = 1; g <= c.generations; ++g) {
        timeline.Step(world);
        ASSERT_EQ(timeline.Cycle(), g < c.from || c.from == 0 ? CycleState{} : c.found) << "generation " << g;
    }
}

class SizedCycles : public testing::TestWithParam<std::tuple<SizedCase, SizedCycleCase>> {};

// At the very generation of the first repeat, with its first generation and period, as the per-cell
// walk of the same world finds them.
TEST_P(SizedCycles, GiveTheMessageAtTheFirstRepeat) {
    const auto& [size, c] = GetParam();
    const auto [from, found] = BruteForce(SizedCaseWorld(c, size), c.generations);
    ASSERT_EQ(from, c.from);
    ASSERT_EQ(found, c.found);
    RunSizedCase(c, size, nullptr);
}

std::string SizedCycleName(const testing::TestParamInfo<std::tuple<SizedCase, SizedCycleCase>>& info) {
    const SizedCase size = std::get<0>(info.param);
    return std::to_string(size.width) + "x" + std::to_string(size.height) + "_" +
           std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Worlds, SizedCycles,
                         testing::Combine(testing::ValuesIn(SizedCases), testing::ValuesIn(SizedCycleCases)),
                         SizedCycleName);

} // namespace

// Every world hashes alike: each match is checked against the earlier world, and only real repeats are
// told (none in the busy world's 40 generations).
TEST(SizedCycles, AForcedHashCollisionGivesNoFalseMessage) {
    for (const SizedCase size : SizedCases)
        for (const SizedCycleCase& c : SizedCycleCases) {
            if (c.generations > 40)
                continue; // matches by the thousand: the comparisons would trail the run
            SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << " " << c.name);
            RunSizedCase(c, size, &CollidingByteHash);
        }
}

// Uniform worlds with long periods (found by brute force on the reference, checked here), some kept
// still by rule -1 for a while first: with the history's bound for 40 x 200 each is told at its first
// repeat. Under a bound of three checkpoints (a span of 512 to 767 generations) the first repeat of
// period 740 from the start comes while generation 21 is still held and is told the same; the others
// come when their first generation is forgotten, and the timeline tells nothing rather than a later
// start (for the one kept still, later repeats compare worlds still held: Since would be 512).
TEST(SizedCycles, APeriodLongerThanTheHistoryHoldsIsNotToldWithALaterStart) {
    struct Long {
        int colour, rule, divisors[3];
        int stillFor; // generations under rule -1 first
        CycleState found;
        bool held; // under three checkpoints
    };
    const Long cases[] = {{0x6FE2D7, 2, {72, 147, 130}, 0, {CycleKind::Repeats, 21, 740}, true},
                          {0x6FE2D7, 2, {72, 147, 130}, 300, {CycleKind::Repeats, 321, 740}, false},
                          {0xB214FE, 3, {94, 147, 5}, 0, {CycleKind::Repeats, 112, 888}, false}};
    for (const Long& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "rule " << c.rule << ", period " << c.found.Period << ", still for " << c.stillFor);
        const SizedCycleCase uniform{"", c.colour, c.rule, false, 0, {}, 0};
        const int from = static_cast<int>(c.found.Since + c.found.Period);
        ReferenceWorld small = SizedCaseWorld(uniform, {9, 13});
        std::copy(std::begin(c.divisors), std::end(c.divisors), small.Divisor);
        const CycleState fromStart{c.found.Kind, c.found.Since - c.stillFor, c.found.Period};
        ASSERT_EQ(BruteForce(small, from), std::make_pair(from - c.stillFor, fromStart));
        for (const bool forced : {false, true}) {
            SCOPED_TRACE(forced ? "three checkpoints" : "its own bound");
            ReferenceWorld start = SizedCaseWorld(uniform, {40, 200});
            std::copy(std::begin(c.divisors), std::end(c.divisors), start.Divisor);
            ByteWorld world({40, 200});
            ASSERT_TRUE(LoadReference(world, start, false));
            if (c.stillFor > 0) {
                ASSERT_TRUE(world.SetRule(-1, 1, 1, 1));
            }
            SizedTimeline timeline(nullptr, forced ? 200'000 : 0, forced ? 16 : History::MaxSettingChanges);
            timeline.Start(world);
            ASSERT_EQ(timeline.GetHistory().CheckpointRoom() <= 3, forced);
            for (int g = 1; g <= from + 600; ++g) {
                if (g == c.stillFor + 1) {
                    ASSERT_TRUE(world.SetRule(c.rule, c.divisors[0], c.divisors[1], c.divisors[2]));
                }
                timeline.Step(world);
                const CycleState want = g <= c.stillFor                   ? CycleState{CycleKind::Still, 0, 1}
                                        : g < from || (forced && !c.held) ? CycleState{}
                                                                          : c.found;
                ASSERT_EQ(timeline.Cycle(), want) << "generation " << g;
            }
            EXPECT_EQ(timeline.ForgotOlder(), forced);
            EXPECT_EQ(timeline.GetHistory().Oldest() > c.found.Since, forced);
        }
    }
}
