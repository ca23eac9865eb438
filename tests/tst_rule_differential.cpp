// SPDX-License-Identifier: MIT
// Two thousand random rules of the whole language (every name, operator, function and offset, `=` and `+=`,
// constants at the edges of 32 bits, divisors of either sign and 0, and the shapes the compiler fuses
// or runs jointly), each compiled and run on one sweep path as the window runs it (computed, then
// committed), as the runner does (stepped) and as Run Fast does (the split stepper), against the
// per-cell evaluator. A share of them run too on byte worlds of a random small size, their columns
// split in random ranges; and some on byte worlds of the sizes at a world's edges, where at 200 x 200
// they give StepCustom's bytes. The seeds are fixed: the same rules every run.
#include "BytePlanes.h"
#include "CustomRule.h"
#include "CustomStep.h"
#include "Generation.h"
#include "PerCellRule.h"
#include "RuleLanguage.h"
#include "SplitStep.h"
#include "SweepPath.h"
#include "WorldFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <memory>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Fewer under the sanitizers, whose sweeps run many times slower.
#ifndef CHROMATA_RANDOM_RULES
#define CHROMATA_RANDOM_RULES 2000
#endif

// The path's name where a test names its parameter.
static void PrintTo(SweepPath path, std::ostream* os) {
    *os << SweepPathName(path);
}

namespace {

// An expression's text and how loosely it binds: 0 a conditional, 1 ||, 2 &&, 3 == !=, 4 < <= > >=,
// 5 + -, 6 * / %, 7 a unary operator, 8 an operand or a parenthesised expression.
struct Expr {
    std::string text;
    int level = 8;
};

const char* const ChannelNames[3] = {"red", "green", "blue"};

// Writes random rules, each a text the language accepts.
class RuleWriter {
public:
    explicit RuleWriter(std::uint32_t seed) : rng_(seed) {}

    std::string Rule() {
        std::string text;
        if (Chance(0.2))
            text += "name: Random rule " + std::to_string(Below(1000)) + "\n";
        if (Chance(0.1))
            text += "# a comment line\n\n";
        const int shape = static_cast<int>(Below(10));
        std::vector<int> order = {0, 1, 2};
        std::shuffle(order.begin(), order.end(), rng_);
        const std::size_t statements = Chance(0.1) ? Below(3) : 3;
        // Rules whose three channels have one fused shape counted from their own: the joint pass.
        const int joint = shape < 2 ? static_cast<int>(Below(4)) : -1;
        const std::array<int, 3> jointFrom = {static_cast<int>(Below(3)), static_cast<int>(Below(3)),
                                              static_cast<int>(Below(3))};
        const std::array<int, 2> jointOps = {static_cast<int>(Below(4)), static_cast<int>(Below(2))};
        std::vector<std::string> parts; // what later channels may share
        for (std::size_t s = 0; s < statements; ++s) {
            const int c = order[s];
            std::string expression;
            if (joint >= 0)
                expression = Joint(joint, c, jointFrom, jointOps);
            else if (Chance(0.1))
                expression = Pick<std::string>({"red", "green", "blue"}); // a plane as the whole value
            else if (Chance(0.3))
                expression = Fused(c);
            else if (!parts.empty() && Chance(0.3))
                expression = Binary(Pick<std::string>({"+", "-", "*", "/", "<", "max"}),
                                    Expr{"(" + parts[Below(parts.size())] + ")", 8}, Expression(2))
                                 .text;
            else
                expression = Expression(static_cast<int>(Below(5))).text;
            parts.push_back(expression);
            text += Pick<std::string>({"", " ", "\t"}) + ChannelNames[c] + Pick<std::string>({" ", ""}) +
                    (Chance(0.5) ? "=" : "+=") + Pick<std::string>({" ", "  ", ""}) + expression +
                    Pick<std::string>({"\n", "\r\n", "  # a comment\n", "\n\n"});
        }
        return text;
    }

    // A divisor for the world: small, large, negative or 0.
    std::int32_t Divisor() {
        return Pick<std::int32_t>(
            {1, 2, 3, 7, 8, 150, 185, 200, 255, 256, 32768, 65537, INT_MAX, 0, 0, -1, -3, -7, -256, INT_MIN});
    }

    std::uint32_t Below(std::size_t n) { return static_cast<std::uint32_t>(rng_() % n); }

private:
    bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }
    template <class T> T Pick(std::initializer_list<T> values) {
        return values.begin()[Below(values.size())];
    }

    std::string Space() { return Pick<std::string>({" ", " ", "", "\t"}); }

    static Expr Bound(Expr e, int level) {
        if (e.level >= level)
            return e;
        return {"(" + e.text + ")", 8};
    }
    // Left-associative: the right operand binds tighter.
    Expr Binary(const std::string& op, const Expr& a, const Expr& b) {
        if (op == "min" || op == "max")
            return {op + "(" + a.text + "," + Space() + b.text + ")", 8};
        static const std::pair<const char*, int> levels[] = {
            {"||", 1}, {"&&", 2}, {"==", 3}, {"!=", 3}, {"<", 4}, {"<=", 4}, {">", 4},
            {">=", 4}, {"+", 5},  {"-", 5},  {"*", 6},  {"/", 6}, {"%", 6}};
        int level = 0;
        for (const auto& [name, l] : levels)
            if (op == name)
                level = l;
        const std::string space = Space();
        return {Bound(a, level).text + space + op + space + Bound(b, level + 1).text, level};
    }

    std::string Constant() {
        if (Chance(0.4))
            return std::to_string(Below(300));
        if (Chance(0.05))
            return "00" + std::to_string(Below(300)); // leading zeros
        const std::int64_t v = Pick<std::int64_t>({0,           1,
                                                   -1,          2,
                                                   3,           7,
                                                   15,          16,
                                                   255,         256,
                                                   -255,        -256,
                                                   32767,       32768,
                                                   65535,       65536,
                                                   -65536,      16777216,
                                                   1073741824,  2147483647,
                                                   -2147483647, -2147483648LL});
        return std::to_string(v); // a negative one is a unary minus, or -2147483648 itself
    }
    std::string Neighbour(int channel) {
        return Pick<std::string>({"sum_", "sum_", "left_", "right_"}) + ChannelNames[channel];
    }
    std::string Offset() {
        const auto one = [&] {
            const int v = static_cast<int>(Below(7)) - 3;
            return (v > 0 && Chance(0.3) ? "+" : "") + std::to_string(v);
        };
        return std::string(ChannelNames[Below(3)]) + "(" + one() + "," + Space() + one() + ")";
    }

    Expr Leaf() {
        const std::uint32_t kind = Below(10);
        if (kind < 3) {
            const std::string c = Constant();
            return {c, c[0] == '-' ? 7 : 8};
        }
        if (kind < 5)
            return {Pick<std::string>({"red", "green", "blue", "x", "y", "dr", "dg", "db"}), 8};
        if (kind < 8)
            return {Neighbour(static_cast<int>(Below(3))), 8};
        return {Offset(), 8};
    }

    Expr Expression(int depth) {
        if (depth <= 0 || Chance(0.15))
            return Leaf();
        const std::uint32_t kind = Below(20);
        if (kind < 2) {
            const std::string op = Pick<std::string>({"-", "!"});
            return {op + Bound(Expression(depth - 1), 7).text, 7};
        }
        if (kind < 3)
            return {"abs(" + Expression(depth - 1).text + ")", 8};
        if (kind < 4)
            return {"clamp(" + Expression(depth - 1).text + "," + Space() + Expression(depth - 1).text + "," +
                        Space() + Expression(depth - 1).text + ")",
                    8};
        if (kind < 6) {
            const Expr condition = Bound(Expression(depth - 1), 1);
            return {condition.text + Space() + "?" + Space() + Expression(depth - 1).text + Space() + ":" +
                        Space() + Expression(depth - 1).text,
                    0};
        }
        if (kind < 7)
            return {"(" + Expression(depth - 1).text + ")", 8};
        const std::string op = Pick<std::string>({"+", "-", "*", "/", "%", "==", "!=", "<", "<=", ">",
                                                  ">=", "&&", "||", "min", "max", "/", "%", "+"});
        return Binary(op, Expression(depth - 1), Expression(depth - 1));
    }

    std::string Divides() {
        return Pick<std::string>(
            {"dr", "dg", "db", "dr", "dg", "db", Constant(), "(dr - 7)", "(db * -1)", "(dg % 5)"});
    }
    std::string Compare() { return Pick<std::string>({"<", "<=", ">", ">="}); }

    // One channel's value of a shape the compiler fuses: a quotient of neighbour reads by one value, or
    // a choice between constants on a comparison with min or max.
    std::string Fused(int c) {
        const auto n = [&] { return Neighbour(static_cast<int>(Below(3))); };
        const std::string k1 = Constant(), k2 = Constant();
        switch (Below(6)) {
        case 0:
            return "(" + n() + " + " + n() + ") / " + Divides();
        case 1:
            return std::to_string(Below(20)) + " * " + n() + " / " + Divides();
        case 2:
            return n() + " * " + Constant() + " / " + Divides();
        case 3:
            return n() + " / " + Divides();
        case 4: {
            const std::string a = Neighbour(c), join = Pick<std::string>({"||", "&&"}), op = Compare();
            return "(" + a + " " + op + " " + n() + " " + join + " " + a + " " + op + " " + n() + ") ? " +
                   k1 + " : " + k2;
        }
        default:
            return Pick<std::string>({"min", "max"}) + "(" + n() + ", " + n() + ") " + Compare() + " " + n() +
                   " ? " + k1 + " : " + k2;
        }
    }

    // Channel c's value of one shape on the channels counted from its own (from[k] after it).
    std::string Joint(int shape, int c, const std::array<int, 3>& from, const std::array<int, 2>& ops) {
        const auto ch = [&](int k) { return (c + from[static_cast<std::size_t>(k)]) % 3; };
        const char* compare[4] = {"<", "<=", ">", ">="};
        const std::string k1 = Constant(), k2 = Constant();
        switch (shape) {
        case 0:
            return "(sum_" + std::string(ChannelNames[ch(0)]) + " + sum_" + ChannelNames[ch(1)] + ") / " +
                   Divides();
        case 1:
            return std::to_string(Below(17)) + " * sum_" + ChannelNames[ch(0)] + " / " + Divides();
        case 2: {
            const std::string side = ops[1] ? "left_" : "right_";
            const std::string a = side + ChannelNames[c], op = compare[ops[0]];
            return "(" + a + " " + op + " " + side + ChannelNames[ch(1)] + " || " + a + " " + op + " " +
                   side + ChannelNames[ch(2)] + ") ? " + k1 + " : " + k2;
        }
        default:
            return std::string(ops[1] ? "min" : "max") + "(sum_" + ChannelNames[ch(1)] + ", sum_" +
                   ChannelNames[ch(2)] + ") " + compare[ops[0]] + " sum_" + ChannelNames[c] + " ? " + k1 +
                   " : " + k2;
        }
    }

    std::mt19937 rng_;
};

// The worlds the rules start from: values of 0..255, of 0..3 (where comparisons tie), a picture's, and
// one with columns of large and negative values and of the ends of 32 bits; every next plane random.
std::vector<std::unique_ptr<TWorld>> StartWorlds() {
    std::vector<std::unique_ptr<TWorld>> worlds;
    for (int k = 0; k < 4; ++k) {
        auto w = NewWorld();
        if (k == 2)
            FillPictureLike(*w, 31);
        else
            FillRandom(*w, 40 + static_cast<std::uint32_t>(k));
        std::mt19937 rng(50 + static_cast<std::uint32_t>(k));
        for (Plane* p : {&w->NextRed, &w->NextGreen, &w->NextBlue})
            for (std::int32_t& v : *p)
                v = static_cast<std::int32_t>(rng() % 300);
        if (k == 1)
            for (Plane* p : {&w->CurrentRed, &w->CurrentGreen, &w->CurrentBlue})
                for (std::int32_t& v : *p)
                    v %= 4;
        if (k == 3)
            for (int x = 20; x < 60; ++x)
                for (int y = 0; y < GridSize; ++y) {
                    const int at = PlaneIndex(x, y);
                    w->CurrentRed[static_cast<std::size_t>(at)] *= x % 2 ? 1000 : -7;
                    w->CurrentGreen[static_cast<std::size_t>(at)] += 70000;
                    w->CurrentBlue[static_cast<std::size_t>(at)] = x == 40   ? INT_MAX
                                                                   : x == 41 ? INT_MIN
                                                                             : -300;
                }
        worlds.push_back(std::move(w));
    }
    return worlds;
}

// The first cell where `planes` differ from `expected`, as a line; empty where none does.
std::string FirstDifference(const char* which, const Plane* const (&planes)[3],
                            const std::array<std::vector<std::int32_t>, 3>& expected) {
    for (std::size_t c = 0; c < 3; ++c) {
        if (std::equal(planes[c]->begin(), planes[c]->end(), expected[c].begin()))
            continue;
        for (int i = 0; i < CellCount; ++i)
            if ((*planes[c])[static_cast<std::size_t>(i)] != expected[c][static_cast<std::size_t>(i)]) {
                std::ostringstream out;
                out << which << " " << ChannelNames[c] << " of cell (" << i / GridSize << ", " << i % GridSize
                    << ") is " << (*planes[c])[static_cast<std::size_t>(i)] << ", the per-cell evaluator's "
                    << expected[c][static_cast<std::size_t>(i)];
                return out.str();
            }
    }
    return {};
}

// A world of any size in byte planes as the sweep takes them (BytePlanes.h): each column with a copy
// of its last row before it and of its first after it, and a few bytes more of stride that nothing
// writes. The next planes start as Unwritten.
constexpr std::uint8_t Unwritten = 0xA5;
struct ByteCells {
    int width, height, stride;
    std::array<std::vector<std::uint8_t>, 3> current, next;

    ByteCells(int w, int h, std::uint32_t seed) : width(w), height(h), stride(h + 5) {
        std::mt19937 rng(seed);
        const bool few = seed % 3 == 0; // values of 0..3, where comparisons tie
        for (std::size_t c = 0; c < 3; ++c) {
            current[c].assign(static_cast<std::size_t>(width * stride), 0);
            for (int x = 0; x < width; ++x) {
                std::uint8_t* column = current[c].data() + x * stride;
                for (int y = 1; y <= height; ++y)
                    column[y] = static_cast<std::uint8_t>(few ? rng() % 4 : rng() % 256);
                column[0] = column[height];
                column[height + 1] = column[1];
            }
            next[c].assign(current[c].size(), Unwritten);
        }
    }
    BytePlanes Planes() {
        return {{current[0].data(), current[1].data(), current[2].data()},
                {next[0].data(), next[1].data(), next[2].data()},
                width,
                height,
                stride};
    }
    // The world as the per-cell evaluator reads it, with the values `+=` adds to: the current ones, or
    // 0 just after a reset.
    SizedCells Cells(bool fromZero, const std::array<std::int32_t, 3>& divisors) const {
        SizedCells cells;
        cells.width = width;
        cells.height = height;
        for (std::size_t c = 0; c < 3; ++c) {
            cells.divisors[c] = divisors[c];
            for (int x = 0; x < width; ++x)
                for (int y = 0; y < height; ++y)
                    cells.current[c].push_back(current[c][static_cast<std::size_t>(x * stride + 1 + y)]);
            cells.next[c] =
                fromZero ? std::vector<std::int32_t>(cells.current[c].size(), 0) : cells.current[c];
        }
        return cells;
    }
};

// One generation of `rule` on `world`, its columns in the ranges between `cuts` (ascending, 0 and the
// width at the ends), each range swept apart (with `threads`, all at once, each on a thread); then the first
// cell where the next planes differ from `expected` (column by column), or where a byte outside the rows was
// written, as a line.
std::string SweepBytes(ByteCells& world, const CustomRule& rule, const std::array<std::int32_t, 3>& divisors,
                       bool fromZero, const std::vector<int>& cuts,
                       const std::array<std::vector<std::int32_t>, 3>& expected, bool threads = false) {
    const BytePlanes planes = world.Planes();
    const std::int32_t d[3] = {divisors[0], divisors[1], divisors[2]};
    std::vector<std::thread> running;
    for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
        const auto range = [&, k] { StepCustomBytes(planes, rule, d, fromZero, cuts[k], cuts[k + 1]); };
        if (threads)
            running.emplace_back(range);
        else
            range();
    }
    for (std::thread& t : running)
        t.join();
    for (std::size_t c = 0; c < 3; ++c)
        for (int x = 0; x < world.width; ++x)
            for (int i = 0; i < world.stride; ++i) {
                const int y = i - 1;
                const int value = world.next[c][static_cast<std::size_t>(x * world.stride + i)];
                const int wanted = y < 0 || y >= world.height
                                       ? Unwritten
                                       : expected[c][static_cast<std::size_t>(x * world.height + y)];
                if (value == wanted)
                    continue;
                std::ostringstream out;
                out << world.width << " x " << world.height << (fromZero ? " from zero" : "")
                    << ", columns cut at";
                for (const int cut : cuts)
                    out << " " << cut;
                out << ": the next " << ChannelNames[c] << " of (" << x << ", " << y << ") is " << value
                    << ", not " << wanted;
                return out.str();
            }
    return {};
}

// Cuts of 0..width into one to four ranges at random columns, any of them empty.
std::vector<int> RandomCuts(int width, std::mt19937& rng) {
    std::vector<int> cuts = {0, width};
    for (std::uint32_t n = rng() % 4; n > 0; --n)
        cuts.push_back(static_cast<int>(rng() % static_cast<std::uint32_t>(width + 1)));
    std::sort(cuts.begin(), cuts.end());
    return cuts;
}

class RandomRules : public testing::TestWithParam<SweepPath> {};

TEST_P(RandomRules, GiveThePerCellValuesComputedSteppedAndSplit) {
    const SweepPath path = GetParam();
    if (!ForceSweepPath(path))
        GTEST_SKIP() << "the " << SweepPathName(path) << " path: not on this machine or in this build";
    const std::vector<std::unique_ptr<TWorld>> starts = StartWorlds();
    SplitStepper stepper;
    RuleWriter writer(20270103);
    std::mt19937 sizes(20270104); // the byte worlds' own: the rules are the same with them or not
    auto w = NewWorld();
    int failures = 0, fused = 0, joint = 0;
    for (int k = 0; k < CHROMATA_RANDOM_RULES && failures < 5; ++k) {
        const std::string text = writer.Rule();
        const RuleCompilation compiled = CompileRule(text);
        ASSERT_TRUE(compiled.Rule) << text << "\n" << (compiled.Error ? compiled.Error->Text() : "");
        std::string why;
        const std::optional<PerCellRule> reference = PerCellRule::Read(text, &why);
        ASSERT_TRUE(reference) << text << "\nthe per-cell evaluator: " << why;
        const CustomRuleProgram& program = compiled.Rule->Program();
        joint += RunsJointly(program);
        for (const int last : program.Final)
            fused += last >= 0 &&
                     (program.ColumnProgram[static_cast<std::size_t>(last)].op == ColumnOp::SumQuotient ||
                      program.ColumnProgram[static_cast<std::size_t>(last)].op == ColumnOp::ProductQuotient ||
                      program.ColumnProgram[static_cast<std::size_t>(last)].op == ColumnOp::Guard);
        const TWorld& start = *starts[static_cast<std::size_t>(k) % starts.size()];
        const std::array<std::int32_t, 3> divisors = {writer.Divisor(), writer.Divisor(), writer.Divisor()};
        const auto run = [&] {
            *w = start;
            w->DivisorRed = divisors[0], w->DivisorGreen = divisors[1], w->DivisorBlue = divisors[2];
            w->Rule = RuleChoice::Custom(compiled.Rule);
        };
        run();
        const auto values = reference->Next(*w);
        for (const char* how : {"computed", "computed and committed", "stepped", "split"}) {
            run();
            const std::string mode = how;
            if (mode == "stepped")
                StepGeneration(*w);
            else if (mode == "split")
                stepper.Step(*w);
            else
                ComputeNextGeneration(*w);
            if (mode == "computed and committed")
                CommitGeneration(*w);
            std::string difference =
                FirstDifference("the next", {&w->NextRed, &w->NextGreen, &w->NextBlue}, values);
            if (difference.empty() && mode != "computed")
                difference = FirstDifference("the current",
                                             {&w->CurrentRed, &w->CurrentGreen, &w->CurrentBlue}, values);
            if (difference.empty() && mode == "computed" &&
                (w->CurrentRed != start.CurrentRed || w->CurrentGreen != start.CurrentGreen ||
                 w->CurrentBlue != start.CurrentBlue))
                difference = "the current planes changed";
            if (!difference.empty()) {
                ADD_FAILURE() << "rule " << k << " on the " << SweepPathName(path) << " path, " << how
                              << ", divisors " << divisors[0] << ", " << divisors[1] << ", " << divisors[2]
                              << ": " << difference << "\n"
                              << text;
                ++failures;
                break;
            }
        }
        if (k % 4 != 0)
            continue;
        ByteCells bytes(8 + static_cast<int>(sizes() % 41), 8 + static_cast<int>(sizes() % 41), sizes());
        const bool fromZero = sizes() % 2 == 0;
        const std::string difference =
            SweepBytes(bytes, *compiled.Rule, divisors, fromZero, RandomCuts(bytes.width, sizes),
                       reference->Next(bytes.Cells(fromZero, divisors)));
        if (!difference.empty()) {
            ADD_FAILURE() << "rule " << k << " on the " << SweepPathName(path) << " path, bytes, divisors "
                          << divisors[0] << ", " << divisors[1] << ", " << divisors[2] << ": " << difference
                          << "\n"
                          << text;
            ++failures;
        }
    }
    // The rules reach the shapes the compiler fuses and runs jointly, not only the general code.
    EXPECT_GT(fused, CHROMATA_RANDOM_RULES / 10);
    EXPECT_GT(joint, CHROMATA_RANDOM_RULES / 50);
    ForceSweepPath(BestSweepPath());
}

INSTANTIATE_TEST_SUITE_P(EveryPath, RandomRules,
                         testing::Values(SweepPath::Baseline, SweepPath::Avx2, SweepPath::Avx512),
                         [](const auto& info) { return std::string(SweepPathName(info.param)); });

// Byte planes of a size outside the bounds, or columns outside the world, are left as they are.
TEST(ByteRules, ChangeNothingOutsideTheirBounds) {
    const RuleCompilation compiled = CompileRule("red = 7\ngreen += sum_blue\nblue = x + y\n");
    ASSERT_TRUE(compiled.Rule);
    const std::int32_t divisors[3] = {180, 185, 190};
    struct Case {
        const char* what;
        int width, height, stride, x0, x1;
    };
    const Case cases[] = {{"a range past the last column", 16, 12, 14, 8, 17},
                          {"a range before the first", 16, 12, 14, -1, 4},
                          {"a stride without the rows' copies", 16, 12, 13, 0, 16},
                          {"too few rows", 16, 7, 9, 0, 16},
                          {"too few columns", 7, 12, 14, 0, 7},
                          {"too many rows", 8, MaxWorldSide + 1, MaxWorldSide + 3, 0, 8}};
    for (const Case& c : cases) {
        ByteCells bytes(8, 8, 1);
        const std::size_t size = static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.stride);
        for (std::size_t k = 0; k < 3; ++k) {
            bytes.current[k].assign(size, 1);
            bytes.next[k].assign(size, Unwritten);
        }
        BytePlanes planes = bytes.Planes();
        planes.width = c.width, planes.height = c.height, planes.stride = c.stride;
        StepCustomBytes(planes, *compiled.Rule, divisors, false, c.x0, c.x1);
        for (std::size_t k = 0; k < 3; ++k)
            EXPECT_EQ(std::count(bytes.next[k].begin(), bytes.next[k].end(), Unwritten),
                      static_cast<std::ptrdiff_t>(size))
                << c.what;
    }
}

// The sizes at a byte world's edges: the least, rows and columns that fill no tile and no block, a
// wide world of the fewest rows, TWorld's, and columns of several tiles (of 200 rows) and a few rows more.
// Every rule in a random split of the columns, a quarter of them with each range on a thread of its own.
struct ByteSize {
    int width, height;
};
void PrintTo(const ByteSize& size, std::ostream* os) {
    *os << size.width << " x " << size.height;
}
class ByteRules : public testing::TestWithParam<std::tuple<SweepPath, ByteSize>> {};

TEST_P(ByteRules, GiveThePerCellValuesInAnySplitOfTheColumns) {
    const auto [path, size] = GetParam();
    if (!ForceSweepPath(path))
        GTEST_SKIP() << "the " << SweepPathName(path) << " path: not on this machine or in this build";
    RuleWriter writer(20270105);
    std::mt19937 rng(static_cast<std::uint32_t>(size.width * 20000 + size.height));
    const int rules = std::max(8, CHROMATA_RANDOM_RULES / 40);
    int failures = 0;
    for (int k = 0; k < rules && failures < 3; ++k) {
        const std::string text = writer.Rule();
        const RuleCompilation compiled = CompileRule(text);
        ASSERT_TRUE(compiled.Rule) << text;
        const std::optional<PerCellRule> reference = PerCellRule::Read(text);
        ASSERT_TRUE(reference) << text;
        const std::array<std::int32_t, 3> divisors = {writer.Divisor(), writer.Divisor(), writer.Divisor()};
        const bool fromZero = k % 2 == 1;
        ByteCells bytes(size.width, size.height, rng());
        const auto expected = reference->Next(bytes.Cells(fromZero, divisors));
        std::string difference = SweepBytes(bytes, *compiled.Rule, divisors, fromZero,
                                            RandomCuts(size.width, rng), expected, k % 4 == 3);
        if (difference.empty() && size.width == GridSize && size.height == GridSize) {
            // TWorld's sweep of the same world, its next planes as a step or a reset leaves them.
            auto w = NewWorld();
            Plane* current[3] = {&w->CurrentRed, &w->CurrentGreen, &w->CurrentBlue};
            Plane* next[3] = {&w->NextRed, &w->NextGreen, &w->NextBlue};
            const SizedCells cells = bytes.Cells(fromZero, divisors);
            for (std::size_t c = 0; c < 3; ++c) {
                std::copy(cells.current[c].begin(), cells.current[c].end(), current[c]->begin());
                std::copy(cells.next[c].begin(), cells.next[c].end(), next[c]->begin());
            }
            w->DivisorRed = divisors[0], w->DivisorGreen = divisors[1], w->DivisorBlue = divisors[2];
            w->Rule = RuleChoice::Custom(compiled.Rule);
            ComputeCustomNext(*w);
            for (std::size_t c = 0; c < 3 && difference.empty(); ++c)
                for (int x = 0; x < GridSize && difference.empty(); ++x)
                    for (int y = 0; y < GridSize; ++y)
                        if ((*next[c])[static_cast<std::size_t>(PlaneIndex(x, y))] !=
                            bytes.next[c][static_cast<std::size_t>(x * bytes.stride + 1 + y)]) {
                            difference = "StepCustom's next " + std::string(ChannelNames[c]) + " of (" +
                                         std::to_string(x) + ", " + std::to_string(y) + ") differs";
                            break;
                        }
        }
        if (!difference.empty()) {
            ADD_FAILURE() << "rule " << k << ", divisors " << divisors[0] << ", " << divisors[1] << ", "
                          << divisors[2] << ": " << difference << "\n"
                          << text;
            ++failures;
        }
    }
    ForceSweepPath(BestSweepPath());
}

INSTANTIATE_TEST_SUITE_P(
    EveryPathAndSize, ByteRules,
    testing::Combine(testing::Values(SweepPath::Baseline, SweepPath::Avx2, SweepPath::Avx512),
                     testing::Values(ByteSize{8, 8}, ByteSize{9, 13}, ByteSize{1000, 8}, ByteSize{257, 129},
                                     ByteSize{200, 200}, ByteSize{13, 457})),
    [](const auto& info) {
        const ByteSize size = std::get<1>(info.param);
        return std::string(SweepPathName(std::get<0>(info.param))) + "_" + std::to_string(size.width) + "x" +
               std::to_string(size.height);
    });

} // namespace
