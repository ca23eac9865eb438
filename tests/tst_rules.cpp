// SPDX-License-Identifier: MIT
// The rule language: the built-in rules written in it, its arithmetic against a per-cell evaluator,
// its errors, and custom rules in the history.
#include "CustomRule.h"
#include "Generation.h"
#include "History.h"
#include "Neighbours.h"
#include "RuleLanguage.h"
#include "SweepPath.h"
#include "WorldFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace {

// Reads a sample rule's whole text. A file that cannot be opened gives an empty string, and empty
// text compiles to a valid rule that adds nothing, so a wrong path shows up later as differing
// planes and not as a compile error.
std::string ReadSample(int rule) {
    std::ifstream in(std::string(CHROMATA_SOURCE_DIR) + "/samples/rules/rule" + std::to_string(rule) +
                     ".crule");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Reports a compile error as a test failure with the rule's text beside it, but still returns. The
// result is then null, so a caller that goes on to use the rule checks it with ASSERT_TRUE first.
std::shared_ptr<const CustomRule> Compiled(const std::string& text) {
    RuleCompilation c = CompileRule(text);
    EXPECT_FALSE(c.Error) << text << "\n" << (c.Error ? c.Error->Text() : "");
    return c.Rule;
}

// The sweep paths a loop over all of them could not run on this machine: once the rest has passed,
// the test says through GTEST_SKIP() which it did not test.
class MissingPaths {
public:
    // Forces `path`; false, and `path` noted, when this machine cannot run it.
    bool Force(SweepPath path) {
        // A forced path stays in force after this call. A loop that forces several therefore ends
        // by setting BestSweepPath() again, or later tests would run on the last one forced.
        if (ForceSweepPath(path))
            return true;
        // The names build up as a comma-separated list, so two refused paths read as one phrase in
        // the skip message.
        names_ += (names_.empty() ? "" : ", ") + std::string(SweepPathName(path));
        return false;
    }
    bool Any() const { return !names_.empty(); }
    const std::string& Names() const { return names_; }

private:
    // Empty as long as every path asked for could be forced; Any() relies on that and there is no
    // separate flag.
    std::string names_;
};

// One run of the comparison between a built-in rule and its text: which rule, the three channel
// divisors and the sweep path both worlds use.
struct BuiltInCase {
    int rule;
    std::int32_t red, green, blue;
    SweepPath path;
};

// Serves both as the value GoogleTest prints on a failure and, through the name generator below,
// as the test's name. It must therefore stay unique per case and use only letters, digits and
// underscores, as in Rule0_Divisors180_185_190_ followed by the path's name.
void PrintTo(const BuiltInCase& c, std::ostream* os) {
    *os << "Rule" << c.rule << "_Divisors" << c.red << "_" << c.green << "_" << c.blue << "_"
        << SweepPathName(c.path);
}

class BuiltInRuleInTheLanguage : public testing::TestWithParam<BuiltInCase> {};

// Both worlds step together; `reset` leaves the next planes zero before the first generation, as a
// reset does, else they hold the current values, as after a generation.
TEST_P(BuiltInRuleInTheLanguage, GivesTheBuiltInRulesPlanesAndFigures) {
    const BuiltInCase& c = GetParam();
    // Each case has a single path, so it can be skipped at once, unlike the tests that loop over
    // paths and collect the missing ones.
    if (!ForceSweepPath(c.path))
        GTEST_SKIP() << "no " << SweepPathName(c.path) << " here";
    const auto rule = Compiled(ReadSample(c.rule));
    ASSERT_TRUE(rule);
    // The two starts differ in what `+=` adds to in the first generation: zero planes, or next
    // planes that already hold the current values.
    for (const bool reset : {true, false}) {
        auto builtIn = NewWorld();
        auto custom = NewWorld();
        // Both worlds get the same seed, divisors and next planes, so the rule is the one setting
        // in which they differ.
        for (TWorld* w : {builtIn.get(), custom.get()}) {
            FillPictureLike(*w, 5);
            w->DivisorRed = c.red, w->DivisorGreen = c.green, w->DivisorBlue = c.blue;
            if (!reset) {
                w->NextRed = w->CurrentRed;
                w->NextGreen = w->CurrentGreen;
                w->NextBlue = w->CurrentBlue;
            }
        }
        builtIn->Rule = RuleChoice::BuiltIn(c.rule);
        custom->Rule = RuleChoice::Custom(rule);
        // Several generations are run because each world feeds on its own output: a small
        // difference in one cell spreads to its neighbours and cannot stay hidden.
        for (int generation = 1; generation <= 12; ++generation) {
            const WorldMeasure a = StepAndMeasure(*builtIn);
            const WorldMeasure b = StepAndMeasure(*custom);
            // The planes are compared before the figures, so a failure names the generation and
            // channel that went wrong first; the hash and counts would only say that something
            // did.
            ASSERT_EQ(custom->CurrentRed, builtIn->CurrentRed)
                << "generation " << generation << " reset " << reset;
            ASSERT_EQ(custom->CurrentGreen, builtIn->CurrentGreen) << "generation " << generation;
            ASSERT_EQ(custom->CurrentBlue, builtIn->CurrentBlue) << "generation " << generation;
            ASSERT_EQ(b.Hash, a.Hash);
            ASSERT_EQ(b.ChangedCells, a.ChangedCells);
            // The three channel sums are compared as one total. A mix-up between channels would
            // not show here, but the plane comparisons above already rule it out.
            ASSERT_EQ(b.SumRed + b.SumGreen + b.SumBlue, a.SumRed + a.SumGreen + a.SumBlue);
        }
    }
    ForceSweepPath(BestSweepPath());
}

// Gives each rule four cases, and between them each of the three paths. The divisors cover three
// unequal values, 1 (the quotient is the dividend itself), three equal values, and a mix that
// starts at 1, so a channel using another channel's divisor is noticed.
std::vector<BuiltInCase> BuiltInCases() {
    std::vector<BuiltInCase> cases;
    for (int rule = 0; rule < BuiltInRuleCount; ++rule) {
        cases.push_back({rule, 180, 185, 190, SweepPath::Baseline});
        cases.push_back({rule, 1, 1, 1, SweepPath::Avx2});
        cases.push_back({rule, 200, 200, 200, SweepPath::Avx512});
        cases.push_back({rule, 1, 97, 200, SweepPath::Baseline});
    }
    return cases;
}

// The generator reuses PrintTo, so the name in the test list and the value printed on failure are
// the same text.
INSTANTIATE_TEST_SUITE_P(EveryRule, BuiltInRuleInTheLanguage, testing::ValuesIn(BuiltInCases()),
                         [](const auto& info) {
                             std::ostringstream name;
                             PrintTo(info.param, &name);
                             return name.str();
                         });

// The per-cell evaluator: what `red = EXPR` must leave in the red next value of (x, y).
struct Cell {
    // A reference, not a copy: the world must outlive the Cell, and its current planes must still
    // be the ones the rule read when values are taken from it.
    const TWorld& w;
    int x, y;
    // Both coordinates are wrapped separately, so an offset past an edge reads from the opposite
    // side. The result is 64-bit, which lets the expected formulas add and multiply without
    // overflowing before Wrap cuts them to 32 bits.
    std::int64_t At(const Plane& p, int dx, int dy) const {
        return p[PlaneIndex(WrapIndex(x + dx), WrapIndex(y + dy))];
    }
    std::int64_t R(int dx = 0, int dy = 0) const { return At(w.CurrentRed, dx, dy); }
    std::int64_t G(int dx = 0, int dy = 0) const { return At(w.CurrentGreen, dx, dy); }
    std::int64_t B(int dx = 0, int dy = 0) const { return At(w.CurrentBlue, dx, dy); }
    // Adds the columns firstDx to lastDx over three rows, leaving out the cell itself. Columns -1
    // to 1 give the eight neighbours of `sum_`; -1 to 0 give the five cells of `left_`, and 0 to 1
    // the five of `right_`.
    std::int64_t Sum(const Plane& p, int firstDx, int lastDx) const {
        std::int64_t s = 0;
        for (int dx = firstDx; dx <= lastDx; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                if (dx != 0 || dy != 0)
                    s += At(p, dx, dy);
        return s;
    }
};

// Two's complement wrapping of an exact value, and truncating division with division by 0 giving 0.
std::int64_t Wrap(std::int64_t v) {
    // Keeps the low 32 bits and reads them as signed: 2147483648 becomes -2147483648, and
    // 4294967301 becomes 5. Going through unsigned types keeps the narrowing well defined for
    // negative values too.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)));
}
std::int64_t Quotient(std::int64_t a, std::int64_t b) {
    // The division is done in 64 bits, so -2147483648 / -1 gives 2147483648 without overflow, and
    // Wrap then turns it into -2147483648, the result the language is held to.
    return b == 0 ? 0 : Wrap(a / b);
}

// An expression in the rule language beside the same formula in C++. `value` may return an exact
// 64-bit result, since the test wraps it before comparing; a formula needs its own Wrap only where
// an intermediate result has to overflow first, as before a division.
struct ExpressionCase {
    const char* name;
    const char* expression;
    std::function<std::int64_t(const Cell&)> value;
};

void PrintTo(const ExpressionCase& c, std::ostream* os) {
    *os << c.name;
}

class Expression : public testing::TestWithParam<ExpressionCase> {};

TEST_P(Expression, GivesWhatThePerCellEvaluatorGives) {
    const ExpressionCase& c = GetParam();
    // The expression is set with `=`, so the old next value plays no part and the red plane shows
    // the expression's value alone.
    const auto rule = Compiled(std::string("red = ") + c.expression);
    ASSERT_TRUE(rule);
    // A path that cannot run must not end the test early, or the remaining paths would go
    // untested; it is noted here and reported after the loop.
    MissingPaths missing;
    for (const SweepPath path : {SweepPath::Baseline, SweepPath::Avx2, SweepPath::Avx512}) {
        if (!missing.Force(path))
            continue;
        auto w = NewWorld();
        FillRandom(*w, 3);
        // Three different kinds of divisor: an odd prime, a larger even number, and 1. Expressions
        // in the table build on these values, such as `dg - 151`, which is -1 here, so changing
        // them means changing the expected formulas.
        w->DivisorRed = 7, w->DivisorGreen = 150, w->DivisorBlue = 1;
        w->Rule = RuleChoice::Custom(rule);
        ComputeNextGeneration(*w);
        // Counts the cells whose value can be seen. Anything outside 0 to 255 is stored as 0, so
        // an expression that mostly falls outside would pass without showing much about its
        // arithmetic.
        int inRange = 0;
        for (int x = 0; x < GridSize; ++x)
            for (int y = 0; y < GridSize; ++y) {
                // Only the current planes are read here, and ComputeNextGeneration leaves those as
                // they were, so the expected value can be worked out after the run.
                const std::int64_t v = Wrap(c.value(Cell{*w, x, y}));
                inRange += v >= 0 && v <= 255;
                ASSERT_EQ(w->NextRed[PlaneIndex(x, y)], v >= 0 && v <= 255 ? v : 0)
                    << "cell " << x << ", " << y << " on " << SweepPathName(path);
            }
        // Demands that more than a quarter of the cells keep their value, so a new table entry has
        // to be scaled or shifted into 0 to 255, as the `+ 100` and `/ 8` terms do.
        EXPECT_GT(inRange, CellCount / 4) << "too few cells show the value";
    }
    ForceSweepPath(BestSweepPath());
    // A skip would hide which checks ran, so it is issued only once all available paths have
    // passed; a failure takes precedence over it.
    if (missing.Any() && !HasFailure())
        GTEST_SKIP() << "no " << missing.Names() << " here";
}

// Expressions are built so that a wrong intermediate result changes a visible value. In
// AdditionWraps with red 5, 2147483647 + 5 wraps to -2147483644, adding 1 gives -2147483643, and
// subtracting -2147483648 brings back 5. The smallest integer is written either as the literal
// -2147483648 or as -2147483647 - 1, while 2147483648 without its sign is an error. Factors such
// as `red * 0` bring a column into a value that is really constant.
const ExpressionCase ExpressionCases[] = {
    {"AdditionWraps", "2147483647 + red + 1 - -2147483648", [](const Cell& c) { return c.R(); }},
    {"MultiplicationWraps", "(red + 65536) * (65536 + green * 0) - red * 65536 + green",
     [](const Cell& c) { return c.G(); }},
    {"NegationOfIntMinIsIntMin", "(-(red - red - 2147483647 - 1) == -2147483648) * green",
     [](const Cell& c) { return c.G(); }},
    {"DivisionTruncatesTowardZero", "(0 - red) / 7 + 100", [](const Cell& c) { return -c.R() / 7 + 100; }},
    {"DivisionByAColumnTruncates", "(green - 255) / (red % 9 + 1) + 255",
     [](const Cell& c) { return (c.G() - 255) / (c.R() % 9 + 1) + 255; }},
    {"RemainderTakesTheDividendsSign", "(0 - red) % 7 + 10 + (red % -7) * 20",
     [](const Cell& c) { return -c.R() % 7 + 10 + (c.R() % 7) * 20; }},
    {"DivisionAndRemainderByZeroAreZero",
     "green / (red - red) + blue % (red * 0) + (green / (red % 3)) + red % 0",
     [](const Cell& c) { return Quotient(c.G(), c.R() % 3); }},
    {"IntMinOverMinusOneIsIntMin",
     "((red * 0 - 2147483647 - 1) / -1 == -2147483648) * 100 + ((red * 0 - 2147483647 - 1) / (red * 0 - 1) "
     "== -2147483648) * 50 + ((red * 0 - 2147483647 - 1) % (red * 0 - 1)) + ((red - 2147483647 - 1) % -1) + "
     "green / 8",
     [](const Cell& c) { return 150 + c.G() / 8; }},
    {"AbsOfIntMinIsIntMin", "(abs(red * 0 - 2147483647 - 1) < 0) * 200 + abs(red - 128) / 4",
     [](const Cell& c) { return 200 + std::abs(c.R() - 128) / 4; }},
    {"DivisionByTheDivisorsOfAnySign", "(red - 128) / dr + 128 + (green - 128) / (dg - 151) + blue / db / 4",
     [](const Cell& c) { return (c.R() - 128) / 7 + 128 + (c.G() - 128) / -1 + c.B() / 4; }},
    {"DivisionOfLargeValuesByTheDivisors",
     "(red * 8388608 + 8388607) / (dg + 8388458) + (0 - red * 16777216) / (dr * 2396745) / 2",
     [](const Cell& c) {
         // With dg 150 the first divisor is 8388608, and red 255 takes the dividend to exactly
         // 2147483647. With red 200 the second dividend, -3355443200, wraps to 939524096; divided
         // by 16777215 that is 56, then 28 after halving, and the first term is 200, so the cell
         // gets 228.
         return (c.R() * 8388608 + 8388607) / 8388608 + Wrap(-c.R() * 16777216) / (7 * 2396745) / 2;
     }},
    {"RemainderByADivisor", "(red - 128) % dr + (green % dg) / 2 + 8",
     [](const Cell& c) { return (c.R() - 128) % 7 + c.G() % 150 / 2 + 8; }},
    {"ProductsBeforeSumsBeforeComparisons", "2 + 3 * red % 7 - 8 / 2 * 2 + (1 + red < 100 == 1) * 9",
     [](const Cell& c) { return 2 + 3 * c.R() % 7 - 8 / 2 * 2 + (1 + c.R() < 100) * 9; }},
    {"AndBeforeOr", "(red > 100 || green > 100 && blue > 100) * 100 + (red && 0 || 1) * 3",
     [](const Cell& c) { return (c.R() > 100 || (c.G() > 100 && c.B() > 100)) * 100 + 3; }},
    {"ConditionalIsRightAssociative", "red < 50 ? 1 : red < 100 ? 2 : 3",
     [](const Cell& c) { return c.R() < 50    ? 1
                                : c.R() < 100 ? 2
                                              : 3; }},
    {"ConditionalBindsLoosest", "red > 128 || green > 128 ? blue : 255 - blue",
     [](const Cell& c) { return c.R() > 128 || c.G() > 128 ? c.B() : 255 - c.B(); }},
    {"UnaryOperatorsBindTightest", "-red + 255 + !red * 7 + !!green - -1",
     [](const Cell& c) { return -c.R() + 255 + (c.R() == 0) * 7 + (c.G() != 0) + 1; }},
    {"LogicGivesZeroOrOne",
     "(red && green) + (red || 0) * 2 + (green >= 100) * 4 + (blue != 5) * 8 + (red <= green) * 16",
     [](const Cell& c) {
         // Each term has its own power of two, so the sum shows which comparison was wrong. With
         // red 0, green 120 and blue 5 it is 0 + 0 + 4 + 0 + 16 = 20.
         return (c.R() && c.G()) + (c.R() != 0) * 2 + (c.G() >= 100) * 4 + (c.B() != 5) * 8 +
                (c.R() <= c.G()) * 16;
     }},
    {"Functions", "clamp(red - 100, 0, 50) + min(green, 3) + max(blue, 250) - 250 + abs(red - 128) / 4",
     [](const Cell& c) {
         // The explicit template argument is needed because the literals are int while the cell
         // values are 64-bit. With red 120, green 9 and blue 100 the terms are 20 + 3 + 250 - 250
         // + 2 = 25.
         return std::min<std::int64_t>(std::max<std::int64_t>(c.R() - 100, 0), 50) +
                std::min<std::int64_t>(c.G(), 3) + std::max<std::int64_t>(c.B(), 250) - 250 +
                std::abs(c.R() - 128) / 4;
     }},
    {"OffsetsWrapAtTheTorussEdges",
     "(red(-3, -3) + green(3, 2) + blue(0, -1) + red(3, 3) + green(-1, +3)) / 5",
     [](const Cell& c) { return (c.R(-3, -3) + c.G(3, 2) + c.B(0, -1) + c.R(3, 3) + c.G(-1, 3)) / 5; }},
    {"NeighbourSumsAndBlocks",
     "sum_green / 8 + (left_red - right_blue) / 40 - sum_blue / 80 + left_blue / 100 - right_red / 120",
     [](const Cell& c) {
         // The difference of the two blocks can be negative, so its division by 40 has to truncate
         // toward zero. Both blocks include the cell's own column but not the cell itself.
         return c.Sum(c.w.CurrentGreen, -1, 1) / 8 +
                (c.Sum(c.w.CurrentRed, -1, 0) - c.Sum(c.w.CurrentBlue, 0, 1)) / 40 -
                c.Sum(c.w.CurrentBlue, -1, 1) / 80 + c.Sum(c.w.CurrentBlue, -1, 0) / 100 -
                c.Sum(c.w.CurrentRed, 0, 1) / 120;
     }},
    {"Coordinates", "x + y / 4 - (x > 150) * 151 + left_green * 0 + right_green * 0 + sum_red * 0",
     [](const Cell& c) { return c.x + c.y / 4 - (c.x > 150) * 151; }},
    // Blocks of columns whose dividends are all below 2^15 and blocks with larger or negative ones.
    {"DivisionOfSmallAndLargeDividendsByTheDivisors",
     "(red * 100 + (x > 100) * 20000 - (x < 30) * 20000) / dr / 32 + (green * 120 + (x < 50) * 30000) % dg / "
     "2 "
     "+ (blue * 2) / (dg - 160) + blue / db / 8",
     [](const Cell& c) {
         // In columns 30 to 100 the red dividend stays within 0 to 25500; to the right it gains
         // 20000 and to the left it loses 20000, turning negative where red is below 200. At x 120
         // with red 200 it is 40000, and 40000 / 7 / 32 gives 178. The -10 is `dg - 160`.
         return (c.R() * 100 + (c.x > 100) * 20000 - (c.x < 30) * 20000) / 7 / 32 +
                (c.G() * 120 + (c.x < 50) * 30000) % 150 / 2 + (c.B() * 2) / -10 + c.B() / 8;
     }},
    // A channel's last instruction on neighbour reads alone: a quotient of a sum or a product by one value,
    // of a sum and a block, with a factor that takes dividends past 2^15.
    {"QuotientOfASumAndABlockByADivisor", "(sum_green + left_blue) / dr",
     [](const Cell& c) { return (c.Sum(c.w.CurrentGreen, -1, 1) + c.Sum(c.w.CurrentBlue, -1, 0)) / 7; }},
    {"QuotientOfABlockByADivisor", "3 * left_green / dg",
     [](const Cell& c) { return 3 * c.Sum(c.w.CurrentGreen, -1, 0) / 150; }},
    {"WideQuotientOfASumByADivisor", "sum_blue * 20 / dg",
     [](const Cell& c) { return c.Sum(c.w.CurrentBlue, -1, 1) * 20 / 150; }},
    // Pairs of comparisons sharing a side, which the compiler joins into one comparison with min or max.
    {"JoinedComparisons",
     "(red < green || red < blue) + (red > green && red > blue) * 2 + (green <= red || blue <= red) * 4 + "
     "(green >= red && blue >= red) * 8 + (red < 100 || red < green) * 16 + (red > blue && 200 > blue) * 32 "
     "+ "
     "(red >= -2147483648 && red <= 2147483647) * 64 + (red < green || green < blue) * 128",
     [](const Cell& c) {
         // The eight terms weigh 1 to 128, so the sum stays between 64 and 255 and is never
         // dropped. The comparison with both ends of the 32-bit range holds for any value, hence
         // the plain 64. With red 10, green 20 and blue 30 the sum is 1 + 8 + 16 + 64 + 128 = 217.
         const std::int64_t r = c.R(), g = c.G(), b = c.B();
         return (r < g || r < b) + (r > g && r > b) * 2 + (g <= r || b <= r) * 4 + (g >= r && b >= r) * 8 +
                (r < 100 || r < g) * 16 + (r > b && 200 > b) * 32 + 64 + (r < g || g < b) * 128;
     }},
    // Selects between constants on a comparison with min or max, which the compiler runs as one step.
    {"SelectsOnComparisonsWithMinOrMax",
     "(red < max(green, blue) ? 1 : 0) + (min(green, x) <= red ? 2 : 0) + (red > min(blue, y) ? 4 : 0) + "
     "(max(blue, x) >= red ? 8 : 0) + (y < max(x, green) ? 16 : 0) + (red >= min(blue, 100) ? 32 : 0) + "
     "(green < red || blue < red ? 64 : 128) - 64 + (max(red, y) < green ? 128 : 0) + (min(red, blue) > "
     "green ? "
     "128 : 0)",
     [](const Cell& c) {
         // The last two terms both weigh 128 but cannot both hold: one needs red below green, the
         // other red above it. The select between 64 and 128 adds 0 or 64 after the subtraction,
         // so the whole sum still fits in 0 to 255.
         const std::int64_t r = c.R(), g = c.G(), b = c.B(), x = c.x, y = c.y;
         return (r < std::max(g, b)) + (std::min(g, x) <= r) * 2 + (r > std::min(b, y)) * 4 +
                (std::max(b, x) >= r) * 8 + (y < std::max(x, g)) * 16 +
                (r >= std::min<std::int64_t>(b, 100)) * 32 + (g < r || b < r ? 64 : 128) - 64 +
                (std::max(r, y) < g) * 128 + (std::min(r, b) > g) * 128;
     }},
};

INSTANTIATE_TEST_SUITE_P(Table, Expression, testing::ValuesIn(ExpressionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// `start` under `rule` on every sweep path there is, computed and stepped: the next planes, and once
// stepped the current ones too, are `expected`. The test is skipped, once, naming the paths it could
// not run, when nothing failed.
void ExpectOnEveryPath(const TWorld& start, const CustomRule& rule, const Plane (&expected)[3],
                       const std::string& note) {
    // Shared by all the worlds below, so a path this machine lacks is listed once although it
    // would have been used for both computing and stepping.
    MissingPaths missing;
    for (const SweepPath path : {SweepPath::Baseline, SweepPath::Avx2, SweepPath::Avx512}) {
        if (!missing.Force(path))
            continue;
        // Computing checks the next planes while the current ones stay put; stepping also makes
        // the new values current, which would expose a channel that overwrites values another
        // channel still has to read.
        for (const bool step : {false, true}) {
            // A fresh copy for each run, because a run changes its world and the next one has to
            // begin from the same planes and divisors.
            auto w = NewWorld();
            *w = start;
            // Takes a second owning pointer from the reference, which works only if the rule is
            // already held by a shared_ptr, as rules returned by Compiled are.
            w->Rule = RuleChoice::Custom(rule.shared_from_this());
            if (step)
                StepGeneration(*w);
            else
                ComputeNextGeneration(*w);
            const std::string where =
                std::string(SweepPathName(path)) + (step ? ", stepped" : ", computed") + note;
            // Non-fatal checks let the remaining planes, modes and paths be compared as well, so
            // one run shows whether a fault belongs to a single path.
            EXPECT_EQ(w->NextRed, expected[0]) << where;
            EXPECT_EQ(w->NextGreen, expected[1]) << where;
            EXPECT_EQ(w->NextBlue, expected[2]) << where;
            if (step) {
                EXPECT_EQ(w->CurrentRed, expected[0]) << where;
                EXPECT_EQ(w->CurrentGreen, expected[1]) << where;
                EXPECT_EQ(w->CurrentBlue, expected[2]) << where;
            }
        }
    }
    ForceSweepPath(BestSweepPath());
    // GTEST_SKIP() returns from this function only, so a caller that loops over several rules
    // comes back here; the IsSkipped() test keeps the message from being repeated for each of
    // them.
    if (missing.Any() && !testing::Test::HasFailure() && !testing::Test::IsSkipped())
        GTEST_SKIP() << "no " << missing.Names() << " here";
}

// Channels that share parts written in either order, one adding and two setting, reading three columns
// either side across the blocks the sweep works in: computed, and stepped on every path, each against
// the per-cell evaluator.
// Which rule a choice is: every built-in number, the numbers just outside them and a missing custom rule
// (none, as the rule list with no entry chosen), and a custom rule, which is the same rule as another of
// its text.
TEST(RuleChoices, SayWhichRuleTheyAreAndAreEqualWhenTheyRunTheSameRule) {
    const auto swirl = Compiled("name: Swirl\nred += sum_green / dr\n");
    // The expected number and custom flag describe a choice completely: what the other queries
    // must answer, and which choices are equal, is derived from these two.
    struct Case {
        std::string name;
        RuleChoice choice;
        int number; // -1: not built-in
        bool custom;
    };
    // Four of these entries are expected to be the same choice as None(), among them both numbers
    // just outside the range and a null custom rule. The default choice equals built-in rule 0.
    std::vector<Case> cases = {{"Default", RuleChoice(), 0, false},
                               {"None", RuleChoice::None(), -1, false},
                               {"BelowTheFirst", RuleChoice::BuiltIn(-2), -1, false},
                               {"PastTheLast", RuleChoice::BuiltIn(BuiltInRuleCount), -1, false},
                               {"NoCustomRule", RuleChoice::Custom(nullptr), -1, false},
                               {"Custom", RuleChoice::Custom(swirl), -1, true}};
    for (int rule = 0; rule < BuiltInRuleCount; ++rule)
        cases.push_back({"BuiltIn" + std::to_string(rule), RuleChoice::BuiltIn(rule), rule, false});
    // Exactly one of built-in, custom and none must hold for each case.
    for (const Case& c : cases) {
        EXPECT_EQ(c.choice.Number(), c.number) << c.name;
        EXPECT_EQ(c.choice.IsBuiltIn(), c.number >= 0) << c.name;
        EXPECT_EQ(c.choice.IsCustom(), c.custom) << c.name;
        EXPECT_EQ(c.choice.IsNone(), c.number < 0 && !c.custom) << c.name;
        // Compares addresses: the choice has to hand out the very rule it was given, and null when
        // it holds no custom rule.
        EXPECT_EQ(c.choice.Compiled(), c.custom ? swirl.get() : nullptr) << c.name;
        // Each ordered pair is tried, an entry with itself included, so equality is checked in
        // both directions.
        for (const Case& other : cases) {
            const bool same = other.number == c.number && other.custom == c.custom;
            EXPECT_EQ(c.choice == other.choice, same) << c.name << " and " << other.name;
        }
    }
    // Another compile of the same text is the same rule, one of another text is not.
    EXPECT_EQ(RuleChoice::Custom(swirl), RuleChoice::Custom(Compiled(swirl->Text())));
    // The added statement changes what the rule does while its name stays the same, so equality
    // cannot rest on the name.
    EXPECT_NE(RuleChoice::Custom(swirl), RuleChoice::Custom(Compiled(swirl->Text() + "blue += 1\n")));
    EXPECT_NE(RuleChoice::Custom(Compiled("")), RuleChoice::None()); // the empty rule is a rule
}

TEST(CustomRule, SharedPartsAndFarOffsetsGiveThePerCellValuesOnEveryPath) {
    // Red and green add the same two reads in opposite order, so a shared result has to serve
    // both. The blue condition uses those reads again, one by one, in comparisons with a common
    // left side.
    const auto rule =
        Compiled("red = (red(3, -2) + green(-3, 1)) / 2\n"
                 "green += (green(-3, 1) + red(3, -2)) / 4 - 40\n"
                 "blue = blue(2, 3) < red(3, -2) || blue(2, 3) < green(-3, 1) ? x : y + sum_blue % 7\n");
    ASSERT_TRUE(rule);
    auto start = NewWorld();
    FillRandom(*start, 11);
    // Gives the green `+=` a base other than zero, so that losing the old next value would show.
    start->NextGreen = start->CurrentGreen;
    Plane expected[3] = {};
    // Names the three planes of the array by reference, so writing through red, green and blue
    // fills `expected` itself.
    auto& [red, green, blue] = expected;
    for (int x = 0; x < GridSize; ++x)
        for (int y = 0; y < GridSize; ++y) {
            const Cell c{*start, x, y};
            // Both reads lie within 0 to 255, so the sum is at most 510 and red's half at most
            // 255. Red therefore needs no range check, unlike green, which runs from -40 to 342.
            const std::int64_t shared = c.R(3, -2) + c.G(-3, 1);
            const std::int64_t g = c.G() + shared / 4 - 40;
            const std::int64_t b = c.B(2, 3) < c.R(3, -2) || c.B(2, 3) < c.G(-3, 1)
                                       ? x
                                       : y + c.Sum(start->CurrentBlue, -1, 1) % 7;
            const int at = PlaneIndex(x, y);
            red[at] = static_cast<std::int32_t>(shared / 2);
            green[at] = g >= 0 && g <= 255 ? static_cast<std::int32_t>(g) : 0;
            blue[at] = static_cast<std::int32_t>(b);
        }
    ExpectOnEveryPath(*start, *rule, expected, "");
}

// Channels whose whole value is a current plane, an earlier channel's, a later one's or their own,
// beside one that writes its next values straight from a fused quotient: stepped as computed, each
// reading the current values and never a channel's new ones.
TEST(CustomRule, AChannelWhoseValueIsAPlaneReadsItsCurrentValuesOnEveryPath) {
    struct Case {
        const char* text;
        std::array<int, 3> from; // the plane each channel's value is, -1 for `+= 0`, 3 for sum_red / dr
        // True where the channel is written with `=`, false for `+=` and for a channel with no
        // statement.
        std::array<bool, 3> sets;
    };
    // `red = green` with `green = red` is the telling case: a cell with red 10 and green 20 must
    // end with red 20 and green 10. Were green to read the new red, it would stay 20.
    const Case cases[] = {
        {"green = red\n", {-1, 0, -1}, {false, true, false}},
        {"blue = green\n", {-1, -1, 1}, {false, false, true}},
        {"green = red\nblue = green\n", {-1, 0, 1}, {false, true, true}},
        {"red = green\ngreen = red\n", {1, 0, -1}, {true, true, false}},
        {"blue += red\nred = blue\n", {2, -1, 0}, {true, false, false}},
        {"red += red\ngreen = green\nblue += blue\n", {0, 1, 2}, {false, true, false}},
        {"red = sum_red / dr\ngreen += red\nblue = red\n", {3, 0, 0}, {true, false, true}},
    };
    auto start = NewWorld();
    FillRandom(*start, 5);
    // Each next plane starts as another channel's current plane, so the base of a `+=` differs
    // from the channel's own current values and mixing the two up gives a wrong result.
    start->NextRed = start->CurrentBlue;
    start->NextGreen = start->CurrentRed;
    start->NextBlue = start->CurrentGreen;
    for (const Case& c : cases) {
        const auto rule = Compiled(c.text);
        ASSERT_TRUE(rule);
        // These point into `start`, which stays unchanged because the runs work on copies; the
        // expected values thus come from the values before the generation.
        const Plane* current[3] = {&start->CurrentRed, &start->CurrentGreen, &start->CurrentBlue};
        const Plane* next[3] = {&start->NextRed, &start->NextGreen, &start->NextBlue};
        Plane expected[3] = {};
        for (int x = 0; x < GridSize; ++x)
            for (int y = 0; y < GridSize; ++y) {
                const int at = PlaneIndex(x, y);
                for (std::size_t ch = 0; ch < 3; ++ch) {
                    const int from = c.from[ch];
                    const std::int64_t v =
                        from < 0    ? 0
                        : from == 3 ? Cell{*start, x, y}.Sum(start->CurrentRed, -1, 1) / start->DivisorRed
                                    : (*current[from])[at];
                    // A channel without a statement has v 0 and does not set, so it keeps its old
                    // next value. A sum above 255 becomes 0: `red += red` with an old next value
                    // of 200 and red 100 gives 300, hence 0.
                    const std::int64_t n = c.sets[ch] ? v : (*next[ch])[at] + v;
                    expected[ch][at] = n >= 0 && n <= 255 ? static_cast<std::int32_t>(n) : 0;
                }
            }
        ExpectOnEveryPath(*start, *rule, expected, std::string(", ") + c.text);
    }
}

// Quotients of neighbour reads fused one channel each (their shapes differ, so not jointly), on a world
// with columns of large and negative values, where a 32-bit division would go wrong: every path.
TEST(CustomRule, FusedQuotientsOfOneChannelDivideExactlyPastSmallValues) {
    const auto rule = Compiled("red = (sum_green + left_blue) / dr\n"
                               "green += 3 * right_red / dg\n");
    ASSERT_TRUE(rule);
    // Makes sure the rule still takes the one-channel route this test is about; if it began to run
    // jointly, the checks below would pass while covering something else.
    EXPECT_FALSE(RunsJointly(rule->Program()));
    auto start = NewWorld();
    FillRandom(*start, 23);
    start->DivisorRed = 7, start->DivisorGreen = -3;
    // Within this band, odd columns hold green up to 255000 and even ones down to -1785, while red
    // gains 70000. The columns outside keep ordinary values, so one sweep meets both kinds and the
    // border between them.
    for (int x = 30; x < 50; ++x)
        for (int y = 0; y < GridSize; ++y) {
            start->CurrentGreen[PlaneIndex(x, y)] *= x % 2 ? 1000 : -7;
            start->CurrentRed[PlaneIndex(x, y)] += 70000;
        }
    start->NextGreen = start->CurrentBlue;
    start->NextBlue = start->CurrentGreen;
    Plane expected[3] = {};
    // The rule for storing a result: 0 to 255 is kept as it is, anything else becomes 0 and is not
    // clamped to the nearer end.
    const auto kept = [](std::int64_t v) { return v >= 0 && v <= 255 ? static_cast<std::int32_t>(v) : 0; };
    for (int x = 0; x < GridSize; ++x)
        for (int y = 0; y < GridSize; ++y) {
            const Cell c{*start, x, y};
            const int at = PlaneIndex(x, y);
            const std::int64_t red =
                Quotient(Wrap(c.Sum(start->CurrentGreen, -1, 1) + c.Sum(start->CurrentBlue, -1, 0)), 7);
            // The divisor is -3, so a right-hand sum of 50 gives 150 / -3 = -50, and an old next
            // value of 200 becomes 150. In the raised columns the amount is far below zero and the
            // stored value is 0.
            const std::int64_t green = Quotient(Wrap(3 * c.Sum(start->CurrentRed, 0, 1)), -3);
            expected[0][at] = kept(red);
            expected[1][at] = kept(Wrap(start->NextGreen[at] + green));
            // Blue has no statement, which counts as adding 0, so its old next value comes
            // through.
            expected[2][at] = kept(start->NextBlue[at]);
        }
    ExpectOnEveryPath(*start, *rule, expected, "");
}

// Rules whose three channels' last instructions run together (RunsJointly), each channel's value as the
// per-cell evaluator gives it.
struct JointCase {
    const char* name;
    const char* text;
    // Whether each channel replaces its next value (`=`) or adds to it (`+=`), in the order red,
    // green, blue; it has to agree with the operators in `text`.
    std::array<bool, 3> sets;
    // Gives the right-hand sides only, before any adding. The old next value is added in the test,
    // according to `sets`.
    std::function<std::array<std::int64_t, 3>(const Cell&)> values;
};

void PrintTo(const JointCase& c, std::ostream* os) {
    *os << c.name;
}

class JointChannels : public testing::TestWithParam<JointCase> {};

// Divisors of either sign and 0; worlds of values in 0..255 and with columns of large and negative ones
// (dividends past 2^15); computed and stepped on every path.
TEST_P(JointChannels, GiveThePerCellValuesOnEveryPath) {
    const JointCase& c = GetParam();
    const auto rule = Compiled(c.text);
    ASSERT_TRUE(rule);
    // Guards the purpose of the table: an entry whose channels no longer run jointly would still
    // give correct values, so this has to be asked separately.
    EXPECT_TRUE(RunsJointly(rule->Program()));
    for (const bool large : {false, true}) {
        auto start = NewWorld();
        FillRandom(*start, large ? 21 : 17);
        // These must match Divisors and DivisorOf below, from which the expected values are worked
        // out. Blue's divisor is 0 in the world with large values, so that division by zero meets
        // large dividends as well.
        start->DivisorRed = 7, start->DivisorGreen = -3, start->DivisorBlue = large ? 0 : 150;
        if (large)
            for (int x = 20; x < 60; ++x)
                for (int y = 0; y < GridSize; ++y) {
                    // Odd columns reach 255000, well past 2^15, and even ones fall to as low as
                    // -1785. Blue, lowered by 300, is negative throughout the band.
                    start->CurrentRed[PlaneIndex(x, y)] *= x % 2 ? 1000 : -7;
                    start->CurrentBlue[PlaneIndex(x, y)] -= 300;
                }
        start->NextRed = start->CurrentGreen;
        start->NextGreen = start->CurrentBlue;
        start->NextBlue = start->CurrentRed;
        Plane expected[3] = {};
        // The planes a `+=` adds to, taken from `start`, so they are still the old ones when the
        // expected values are formed.
        const Plane* before[3] = {&start->NextRed, &start->NextGreen, &start->NextBlue};
        for (int x = 0; x < GridSize; ++x)
            for (int y = 0; y < GridSize; ++y) {
                const std::array<std::int64_t, 3> v = c.values(Cell{*start, x, y});
                const int at = PlaneIndex(x, y);
                for (std::size_t ch = 0; ch < 3; ++ch) {
                    // The amount is wrapped before it is added and the sum wrapped again, as
                    // 32-bit addition would do. Only after that does the range test decide whether
                    // the value is stored or becomes 0.
                    const std::int64_t n = Wrap(c.sets[ch] ? v[ch] : (*before[ch])[at] + Wrap(v[ch]));
                    expected[ch][at] = n >= 0 && n <= 255 ? static_cast<std::int32_t>(n) : 0;
                }
            }
        ExpectOnEveryPath(*start, *rule, expected, large ? ", large values" : "");
    }
}

// Channels are numbered 0 red, 1 green, 2 blue, so the formulas below can reach another channel by
// counting modulo 3.
std::int64_t SumOf(const Cell& c, int channel) {
    const Plane* planes[3] = {&c.w.CurrentRed, &c.w.CurrentGreen, &c.w.CurrentBlue};
    return c.Sum(*planes[channel], -1, 1);
}
// The five cells in the column of the cell and the one beside it, on the chosen side, without the
// cell itself.
std::int64_t BlockOf(const Cell& c, int channel, bool left) {
    const Plane* planes[3] = {&c.w.CurrentRed, &c.w.CurrentGreen, &c.w.CurrentBlue};
    return left ? c.Sum(*planes[channel], -1, 0) : c.Sum(*planes[channel], 0, 1);
}
const std::int64_t Divisors[3] = {7, -3, 150};
// Blue is the one channel whose divisor differs between the two worlds, so only it is looked up in
// the world. A 0 passed on from here makes Quotient return 0.
std::int64_t DivisorOf(const Cell& c, int channel) {
    return channel == 2 && c.w.DivisorBlue == 0 ? 0 : Divisors[channel];
}

// The first four entries end in quotients and the last two in selects on comparisons. In each, the
// three channels have the same shape with the channels permuted, and several write their operands
// in another order or on the other side of the comparison, which must not keep them from running
// jointly.
const JointCase JointCases[] = {
    {"QuotientsOfTheOtherTwoSums",
     "red += (sum_green + sum_blue) / dr\ngreen = (sum_blue + sum_red) / dg\nblue += (sum_red + sum_green) / "
     "db",
     {false, true, false},
     [](const Cell& c) {
         // For channel ch the other two are (ch + 1) % 3 and (ch + 2) % 3: for blue, 2, these are
         // 0 and 1, the red and green sums of its statement.
         std::array<std::int64_t, 3> v{};
         for (int ch = 0; ch < 3; ++ch)
             v[static_cast<std::size_t>(ch)] =
                 Quotient(Wrap(SumOf(c, (ch + 1) % 3) + SumOf(c, (ch + 2) % 3)), DivisorOf(c, ch));
         return v;
     }},
    {"QuotientsOfItsOwnAndTheNextSum",
     "red = (sum_red + sum_green) / dr\ngreen = (sum_blue + sum_green) / dg\nblue = (sum_blue + sum_red) / "
     "db",
     {true, true, true},
     [](const Cell& c) {
         // The second operand is the next channel round the circle, so blue, 2, pairs with red, 0.
         // The text writes green's two operands the other way about, which leaves the sum
         // unchanged.
         std::array<std::int64_t, 3> v{};
         for (int ch = 0; ch < 3; ++ch)
             v[static_cast<std::size_t>(ch)] =
                 Quotient(Wrap(SumOf(c, ch) + SumOf(c, (ch + 1) % 3)), DivisorOf(c, ch));
         return v;
     }},
    {"ProductsOfThePreviousSum",
     "red += 3 * sum_blue / dr\ngreen += sum_red * 20 / dg\nblue = sum_green / db",
     {false, false, true},
     [](const Cell& c) {
         // (ch + 2) % 3 is the channel before: blue for red, red for green, green for blue. Blue's
         // statement has no factor, which the formula treats as multiplying by 1.
         const std::int64_t factor[3] = {3, 20, 1};
         std::array<std::int64_t, 3> v{};
         for (int ch = 0; ch < 3; ++ch)
             v[static_cast<std::size_t>(ch)] =
                 Quotient(Wrap(factor[ch] * SumOf(c, (ch + 2) % 3)), DivisorOf(c, ch));
         return v;
     }},
    {"ProductsOfItsOwnBlocks",
     "red += 2 * left_red / dr\ngreen += 2 * right_green / dg\nblue += left_blue / db",
     {false, false, false},
     [](const Cell& c) {
         // `ch != 1` picks the left block for red and blue and the right one for green, so the
         // channels differ in side as well as in factor.
         const std::int64_t factor[3] = {2, 2, 1};
         std::array<std::int64_t, 3> v{};
         for (int ch = 0; ch < 3; ++ch)
             v[static_cast<std::size_t>(ch)] =
                 Quotient(Wrap(factor[ch] * BlockOf(c, ch, ch != 1)), DivisorOf(c, ch));
         return v;
     }},
    {"GuardsOnSums",
     "red += (sum_red <= sum_green && sum_red <= sum_blue) ? 5 : 250\ngreen = min(sum_blue, sum_red) >= "
     "sum_green ? 6 : 1\nblue += sum_blue <= min(sum_red, sum_green) ? 2 : 3",
     {false, true, false},
     [](const Cell& c) {
         // Two comparisons joined by && are the same as one against the smaller value, so one form
         // covers all three spellings. With sums 700, 800 and 900, red gets 5, green 1 and blue 3.
         const std::int64_t r = SumOf(c, 0), g = SumOf(c, 1), b = SumOf(c, 2);
         return std::array<std::int64_t, 3>{r <= std::min(g, b) ? 5 : 250, g <= std::min(b, r) ? 6 : 1,
                                            b <= std::min(r, g) ? 2 : 3};
     }},
    {"GuardsOnBlocksOfEitherSide",
     "red += max(left_green, left_blue) < left_red ? 9 : 0\ngreen += (right_green > right_blue && "
     "right_green > right_red) ? 4 : 200\nblue = left_blue > max(left_red, left_green) ? 60 : 70",
     {false, false, true},
     [](const Cell& c) {
         // The comparisons are strict, so a block equal to the larger of the other two takes the
         // second value. Green compares right-hand blocks while red and blue compare left-hand
         // ones.
         const auto l = [&](int ch) { return BlockOf(c, ch, true); };
         const auto rt = [&](int ch) { return BlockOf(c, ch, false); };
         return std::array<std::int64_t, 3>{l(0) > std::max(l(1), l(2)) ? 9 : 0,
                                            rt(1) > std::max(rt(2), rt(0)) ? 4 : 200,
                                            l(2) > std::max(l(0), l(1)) ? 60 : 70};
     }},
};

INSTANTIATE_TEST_SUITE_P(Table, JointChannels, testing::ValuesIn(JointCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CustomRule, AddsToTheNextValueAndDropsValuesOutside0To255) {
    // One channel adds a positive amount, one an amount that is negative for any cell value, and
    // blue has no statement, which covers both ends of the range and the untouched case.
    const auto rule = Compiled("red += 100\ngreen += green - 300\n");
    auto w = NewWorld();
    FillRandom(*w, 9);
    // Red starts from its current values, while the green next plane is left at zero.
    w->NextRed = w->CurrentRed;
    w->NextBlue = w->CurrentBlue;
    const Plane before = w->CurrentRed;
    const Plane blue = w->CurrentBlue;
    w->Rule = RuleChoice::Custom(rule);
    ComputeNextGeneration(*w);
    for (int i = 0; i < CellCount; ++i) {
        // The sum is dropped, not clamped: 155 + 100 = 255 is kept, but 156 + 100 = 256 is stored
        // as 0.
        ASSERT_EQ(w->NextRed[i], before[i] + 100 > 255 ? 0 : before[i] + 100);
        ASSERT_EQ(w->NextGreen[i], 0);      // a reset's 0 plus a negative amount
        ASSERT_EQ(w->NextBlue[i], blue[i]); // no statement: += 0
    }
}

struct ErrorCase {
    const char* name;
    // A std::string and not a C string, because one of the texts holds a NUL byte and its length
    // must survive.
    std::string text;
    std::string message;
};

void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << c.name;
}

class RuleErrors : public testing::TestWithParam<ErrorCase> {};

// A failed compile must give an error and no rule. The whole message is compared, so its wording,
// line and column are all part of what is tested.
TEST_P(RuleErrors, NameThePlaceAndWhatWasExpected) {
    const RuleCompilation c = CompileRule(GetParam().text);
    EXPECT_FALSE(c.Rule);
    ASSERT_TRUE(c.Error);
    EXPECT_EQ(c.Error->Text(), GetParam().message);
}

// Repeats whole strings, not single characters, so it also works for two-byte letters and for
// pairs such as "1+".
std::string Repeated(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// Lines and columns count from 1, and a column is a character, not a byte. In NestedTooDeeply,
// `red = ` fills six columns, so column 208 is the 202nd opening parenthesis. The oversized text
// is 9 bytes over the limit, with all the excess in a comment, so size alone can fail it. Some
// literals are split before a digit because a hexadecimal escape would otherwise take that digit
// in.
const ErrorCase ErrorCases[] = {
    {"UnknownNameWithASuggestion", "red += 1\ngreen += 1 + sumred\n",
     "line 2, column 14: unknown name \"sumred\" (did you mean \"sum_red\"?)"},
    {"UnknownNameFarFromAnyName", "red += zebra", "line 1, column 8: unknown name \"zebra\""},
    {"MissingParenthesis", "green += 1\nblue += 2\nred=(x+y", "line 3, column 9: expected \")\""},
    {"ChannelSetTwice", "name: Twice\nred += 1\ngreen += 2\nred = 3", "line 4: \"red\" is set twice"},
    {"OffsetOutOfRange", "red += 1\nblue += green(0, 7)",
     "line 2, column 18: the offset must be a constant from -3 to 3"},
    {"OffsetNotAConstant", "red += red(x, 0)",
     "line 1, column 12: the offset must be a constant from -3 to 3"},
    {"TooManyOperations", "red += " + Repeated("1+", 4097) + "1",
     "the rule is too long (more than 4,096 operations)"},
    {"TextOver64KiB", "red += 1\n" + std::string(64 * 1024, '#'), "the rule is larger than 64 KiB"},
    {"InvalidUtf8", "red += 1 # caf\xC3\n", "line 1, column 15: the text is not valid UTF-8"},
    {"NameOver40Characters", "name: " + Repeated("\xC3\xA9", 41),
     "line 1, column 1: the name is longer than 40 characters"},
    {"NameAfterAStatement", "red += 1\n  name: Late",
     "line 2, column 3: \"name:\" must be the first statement"},
    {"NestedTooDeeply", "red = " + Repeated("(", 300) + "1" + Repeated(")", 300),
     "line 1, column 208: the expression is nested too deeply"},
    {"NumberTooLarge", "red += 2147483648", "line 1, column 8: the number is larger than 2147483647"},
    {"UnknownChannel", "alpha += 1", "line 1, column 1: expected \"red\", \"green\" or \"blue\""},
    {"MissingAssignment", "red 1", "line 1, column 5: expected \"+=\" or \"=\""},
    {"StrayCharacter", "red += 1 @ 2", "line 1, column 10: unexpected character \"@\""},
    {"StrayVisibleLetter", "red += 1 \xC3\xA9", "line 1, column 10: unexpected character \"\xC3\xA9\""},
    // Characters that show nothing of themselves are quoted by number; a NUL cuts nothing short.
    {"Nul", std::string("red += 1\0 + 2\n", 13), "line 1, column 9: unexpected character U+0000"},
    {"Escape", "red \x1B[31m+= 1", "line 1, column 5: unexpected character U+001B"},
    {"Delete", "red += 1\x7F", "line 1, column 9: unexpected character U+007F"},
    {"C1Control", "red += \xC2\x85", "line 1, column 8: unexpected character U+0085"},
    {"NoBreakSpace",
     "red +=\xC2\xA0"
     "1",
     "line 1, column 7: unexpected character U+00A0"},
    {"SoftHyphen", "red += 1\xC2\xAD", "line 1, column 9: unexpected character U+00AD"},
    {"ZeroWidthSpace", "green += 1\nred \xE2\x80\x8B+= 1", "line 2, column 5: unexpected character U+200B"},
    {"RightToLeftOverride",
     "red += \xE2\x80\xAE"
     "1",
     "line 1, column 8: unexpected character U+202E"},
    {"LineSeparator", "red += 1\xE2\x80\xA8", "line 1, column 9: unexpected character U+2028"},
    {"IdeographicSpace",
     "red +=\xE3\x80\x80"
     "1",
     "line 1, column 7: unexpected character U+3000"},
    {"ByteOrderMarkAfterTheStart", "red += 1\xEF\xBB\xBF", "line 1, column 9: unexpected character U+FEFF"},
    {"SecondByteOrderMark", "\xEF\xBB\xBF\xEF\xBB\xBFred += 1",
     "line 1, column 1: unexpected character U+FEFF"},
    {"TagCharacter", "red += 1\xF3\xA0\x80\x81", "line 1, column 9: unexpected character U+E0001"},
    // A leading byte-order mark is no part of the rule: the place is counted as without it.
    {"AfterAByteOrderMark", "\xEF\xBB\xBFred += 1 @ 2", "line 1, column 10: unexpected character \"@\""},
    {"NameAfterAByteOrderMarkAndAStatement", "\xEF\xBB\xBFred += 1\nname: Late",
     "line 2, column 1: \"name:\" must be the first statement"},
    {"TrailingTokens", "red += 1 2", "line 1, column 10: expected the end of the line"},
    {"MissingColonOfAConditional", "red += 1 ? 2", "line 1, column 13: expected \":\""},
};

INSTANTIATE_TEST_SUITE_P(Table, RuleErrors, testing::ValuesIn(ErrorCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RuleLanguage, ReadsNamesCommentsAndTheLargestRules) {
    // The name is 40 letters but 80 bytes, so it passes only if characters are counted. The spaces
    // around it, the comment after it and the carriage return must all be left out of the name.
    const auto named =
        Compiled("# a comment\n\nname:  " + Repeated("\xC3\xA9", 40) + "  # not the name\r\nred += 1\r\n");
    ASSERT_TRUE(named);
    EXPECT_EQ(named->Name(), Repeated("\xC3\xA9", 40));
    // Empty text is a valid rule, and a rule that does not name itself gets this default.
    EXPECT_EQ(Compiled("")->Name(), "Custom rule");
    // A leading byte-order mark, as editors write it: the rule as without it, its text unchanged.
    const auto marked = Compiled("\xEF\xBB\xBFname: Marked\nred = 7\n");
    ASSERT_TRUE(marked);
    EXPECT_EQ(marked->Name(), "Marked");
    // The text keeps its mark, unlike the name, which has to come out without it.
    EXPECT_EQ(marked->Text(), "\xEF\xBB\xBFname: Marked\nred = 7\n");
    EXPECT_TRUE(Compiled("\xEF\xBB\xBF"));
    EXPECT_TRUE(Compiled("\xEF\xBB\xBFred += 1"));
    // Together with the error case of 4,097 additions, this pins the limit from both sides.
    EXPECT_TRUE(Compiled("red += " + Repeated("1+", 4096) + "1")); // 4,096 operations
    EXPECT_TRUE(Compiled("red = " + Repeated("(", 190) + "1" + Repeated(")", 190)));
}

// Step Back across a change of rule recomputes with the rule each generation was made with, which the
// history keeps alive after its owner let it go.
TEST(CustomRule, StepBackAcrossAChangeOfRuleReturnsToTheEarlierWorld) {
    // Six generations are made: two with the starting rule, two with the custom rule and two with
    // built-in rule 2, so stepping back crosses both changes.
    auto w = NewWorld();
    FillPictureLike(*w, 2);
    History history;
    // The history has to know the starting world before the first step; from then on Record
    // follows each step.
    history.Start(*w);
    std::vector<std::unique_ptr<TWorld>> seen;
    // `% 256` keeps blue in range instead of letting it drop to 0: 200 + 100 = 300 is stored as
    // 44. Green has no statement, so only red and blue are changed by this rule.
    auto rule =
        Compiled("name: Swirl\nred += (sum_green + green(1, -2)) / dr\nblue = (blue + red(-1, 1)) % 256");
    for (int g = 0; g < 6; ++g) {
        if (g == 2)
            w->Rule = RuleChoice::Custom(rule);
        if (g == 4)
            w->Rule = RuleChoice::BuiltIn(2);
        // The copy is taken after any change of rule and before the step, so seen[g] holds the
        // planes of generation g together with the settings that make generation g + 1.
        seen.push_back(std::make_unique<TWorld>(*w));
        StepGeneration(*w);
        history.Record(*w);
    }
    // Generation 3 was made from generation 2, hence the settings of seen[2], the first copy that
    // carries the custom rule.
    EXPECT_EQ(history.SettingsAt(3), SettingsOf(*seen[2]));
    EXPECT_EQ(history.SettingsAt(3),
              (RuleSettings{RuleChoice::Custom(Compiled(rule->Text())), 180, 185, 190}));
    // Generation 2 was still made with the starting rule, so the change lies between these two
    // entries.
    EXPECT_NE(history.SettingsAt(3), history.SettingsAt(2));
    // Gives up this test's own pointer before stepping back, so recomputing cannot depend on it.
    rule.reset();
    // The world stands at generation 6, so the first step back must give seen[5] and the sixth the
    // starting world, seen[0].
    for (int g = 5; g >= 0; --g) {
        ASSERT_TRUE(history.StepBack(*w));
        ASSERT_EQ(w->CurrentRed, seen[static_cast<std::size_t>(g)]->CurrentRed) << "generation " << g;
        ASSERT_EQ(w->CurrentBlue, seen[static_cast<std::size_t>(g)]->CurrentBlue) << "generation " << g;
    }
}

} // namespace
