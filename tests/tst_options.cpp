// SPDX-License-Identifier: MIT
// The readers the programs share (numbers, rules, divisors, axis values) on the inputs where one syntax
// differs from another, the runner's subcommand table and its help, and which failure gives which exit
// status. The messages each program makes of a fault are the runner's, the survey's and the window's
// tests.
#include "AxisValues.h"
#include "Divisors.h"
#include "ExitStatus.h"
#include "RuleFile.h"
#include "RuleValue.h"
#include "Subcommands.h"
#include "SurveyDescription.h"
#include "WholeNumber.h"
#include "WorldSizeValue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <new>
#include <string>

namespace {

using TFault = TNumber::TFault;
using S = TNumberSyntax;
constexpr std::int64_t Largest = std::numeric_limits<std::int64_t>::max();

struct NumberCase {
    const char* text;
    S syntax;
    std::int64_t low, high;
    TFault fault;
    std::int64_t value; // when fault is None
};

// Each syntax at the edges where it parts from the others, and at the range's ends.
TEST(WholeNumber, EachSyntaxTakesWhatItsProgramsHaveAlwaysTakenAndNothingElse) {
    const NumberCase cases[] = {
        {" 12 ", S::Loose, 0, 100, TFault::None, 12},
        {"+5", S::Loose, 0, 100, TFault::None, 5},
        {"-5", S::Loose, 1, 100, TFault::OutOfRange, 0},
        {"1e3", S::Loose, 0, 10000, TFault::NotANumber, 0},
        {"", S::Loose, 0, 100, TFault::NotANumber, 0},
        {"99999999999999999999", S::Loose, 0, Largest, TFault::NotANumber, 0},
        {" 12 ", S::Digits, 0, 100, TFault::None, 12},
        {"007", S::Digits, 0, 100, TFault::None, 7},
        {"+5", S::Digits, 0, 100, TFault::NotANumber, 0},
        {"-0", S::Digits, 0, 100, TFault::NotANumber, 0},
        {"9223372036854775807", S::Digits, 0, Largest, TFault::None, Largest},
        {"9223372036854775808", S::Digits, 0, Largest, TFault::NotANumber, 0},
        {"\u0661\u0662", S::Digits, 0, 100, TFault::NotANumber, 0},
        {" 1", S::BareDigits, 0, 3, TFault::NotANumber, 0},
        {"000000001", S::BareDigits, 0, 3, TFault::None, 1},
        {"0000000001", S::BareDigits, 0, 3, TFault::NotANumber, 0}, // nine digits at most
        {"4", S::BareDigits, 0, 3, TFault::OutOfRange, 0},
        {"-5", S::Signed, 1, 200, TFault::OutOfRange, 0},
        {"+5", S::Signed, 1, 200, TFault::NotANumber, 0},
        {" 5", S::Signed, 1, 200, TFault::NotANumber, 0},
        {"1", S::Signed, 1, 200, TFault::None, 1},
        {"200", S::Signed, 1, 200, TFault::None, 200},
        {"201", S::Signed, 1, 200, TFault::OutOfRange, 0},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\" syntax " + std::to_string(int(c.syntax)));
        const TNumber n = ReadWholeNumber(QString::fromUtf8(c.text), c.syntax, c.low, c.high);
        EXPECT_EQ(n.fault, c.fault);
        if (c.fault == TFault::None) {
            EXPECT_EQ(n.value, c.value);
        }
    }
}

using Z = TWorldSizeRead::TFault;

// A size at the limits of WorldSize.h and just past them, and the texts that are no size at all.
TEST(WorldSizeValue, IsWidthByHeightWithinTheLimitsOrThePicturesOwn) {
    const struct {
        const char* text;
        Z fault;
        int width, height; // when fault is None; 0 x 0 for "picture"
    } cases[] = {
        {"1920x1080", Z::None, 1920, 1080},
        {"9\u00D713", Z::None, 9, 13},
        {" 64X32 ", Z::None, 64, 32},
        {"8x16384", Z::None, 8, 16384},
        {"8192x8192", Z::None, 8192, 8192}, // exactly the cell limit
        {"picture", Z::None, 0, 0},
        {"7x7", Z::OutOfRange},
        {"0x5", Z::OutOfRange},
        {"16385x8", Z::OutOfRange},
        {"8193x8192", Z::OutOfRange},
        {"abc", Z::NotASize},
        {"200x", Z::NotASize},
        {"x200", Z::NotASize},
        {"-5x10", Z::NotASize},
        {"+5x10", Z::NotASize},
        {"5 x 10", Z::NotASize},
        {"5x10x2", Z::NotASize},
        {"9999999999x8", Z::NotASize},
        {"", Z::NotASize},
        {"Picture", Z::NotASize},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const TWorldSizeRead read = ReadWorldSize(QString::fromUtf8(c.text));
        EXPECT_EQ(read.fault, c.fault);
        if (c.fault == Z::None) {
            EXPECT_EQ(read.picture, c.width == 0);
            if (c.width != 0) {
                EXPECT_EQ(read.size, (WorldSize{c.width, c.height}));
            }
        }
    }
}

using A = TAxisValues::TFault;

struct AxisCase {
    TAxis axis;
    const char* text;
    TValuesSyntax syntax;
    A fault;
    const char* part;         // the part at fault, as given
    std::vector<int> numbers; // the values read (before the fault), -1 for a rule file
};

// The two syntaxes part where a rule list holds a file and a ':', and in what a value may be.
TEST(AxisValues, ListsRangesAndRuleFilesAreReadAsEachSyntaxHasThem) {
    const TValuesSyntax L = TValuesSyntax::Loose, T = TValuesSyntax::Strict;
    const AxisCase cases[] = {
        {TAxis::Red, "20:200:60", T, A::None, "", {20, 80, 140, 200}},
        {TAxis::Red, "1:200:200", L, A::None, "", {1}},
        {TAxis::Rule, "0:3:4", T, A::None, "", {0}},
        {TAxis::Rule, "0:3:5", T, A::BadStep, "5", {}},
        {TAxis::Red, "1:200:0", L, A::BadStep, "0", {}},
        {TAxis::Red, "1:2:3:4", T, A::RangeShape, "", {}},
        {TAxis::Red, "1:", L, A::BadValue, "", {}},
        {TAxis::Red, "5:3", T, A::Backwards, "", {}},
        {TAxis::Red, "", L, A::Empty, "", {}},
        {TAxis::Red, "1,,2", T, A::EmptyItem, "", {1}},
        {TAxis::Red, "1, ,2", L, A::EmptyItem, "", {1}},
        {TAxis::Red, "1, 2 ", L, A::None, "", {1, 2}},
        {TAxis::Red, "0,1", T, A::BadValue, "0", {}},
        {TAxis::Red, "-1", T, A::BadValue, "-1", {}},
        {TAxis::Red, "x.crule", L, A::BadValue, "x.crule", {}}, // only the rule axis names files
        {TAxis::Rule, "x.CRULE,2", T, A::None, "", {-1, 2}},
        {TAxis::Rule, "a.crule,x", L, A::BadValue, "x", {-1}},
        // With a file in it, the survey's rule list is a list; the atlas's is a range from its ':'.
        {TAxis::Rule, "0:3,a.crule", T, A::BadValue, "0:3", {}},
        {TAxis::Rule, "0:3,a.crule", L, A::BadValue, "3,a.crule", {}},
        {TAxis::Rule, "1.5", T, A::BadValue, "1.5", {}},
    };
    for (const AxisCase& c : cases) {
        SCOPED_TRACE(std::string(AxisNames[std::size_t(c.axis)]) + "=" + c.text +
                     (c.syntax == L ? " loose" : " strict"));
        const TAxisValues read = ReadAxisValues(c.axis, QString::fromUtf8(c.text), c.syntax);
        EXPECT_EQ(read.fault, c.fault);
        EXPECT_EQ(read.part, QString::fromUtf8(c.part));
        std::vector<int> numbers;
        for (const TRuleValue& v : read.values)
            numbers.push_back(v.IsFile() ? -1 : v.number);
        EXPECT_EQ(numbers, c.numbers);
    }
}

TEST(DivisorsAndRules, AreThreeChannelsInOrderAndANumberOrAFileName) {
    const struct {
        const char* text;
        TDivisorsRead::TFault fault;
        int channel;
        const char* part;
    } divisors[] = {
        {"1,2", TDivisorsRead::TFault::NotThree, 0, ""},
        {"1,2,3,4", TDivisorsRead::TFault::NotThree, 0, ""},
        {"", TDivisorsRead::TFault::NotThree, 0, ""},
        {"1,0,300", TDivisorsRead::TFault::BadValue, 1, "0"},
        {"1,2,x", TDivisorsRead::TFault::BadValue, 2, "x"},
    };
    for (const auto& c : divisors) {
        SCOPED_TRACE(c.text);
        const TDivisorsRead read = ReadDivisors(QString::fromUtf8(c.text), S::Loose);
        EXPECT_EQ(read.fault, c.fault);
        EXPECT_EQ(read.channel, c.channel);
        EXPECT_EQ(read.part, QString::fromUtf8(c.part));
    }
    EXPECT_EQ(ReadDivisors(" 40 ,97,200", S::Loose).values, (std::array<int, 3>{40, 97, 200}));
    EXPECT_EQ(ReadDivisors(" 40,97,200", S::BareDigits).fault, TDivisorsRead::TFault::BadValue);

    const TRuleValueRead file = ReadRuleValue(" swirl.Crule ", S::BareDigits);
    EXPECT_TRUE(file.Ok());
    EXPECT_EQ(file.value.file, " swirl.Crule "); // as given: opening it trims it
    EXPECT_EQ(ReadRuleValue("4", S::Loose).fault, TFault::OutOfRange);
    EXPECT_EQ(ReadRuleValue("x", S::Loose).fault, TFault::NotANumber);
    EXPECT_EQ(ReadRuleValue(" 3", S::Loose).value.number, 3);
}

// Bad usage and a rule file that holds no rule give 2, whatever else fails 1: a rule file's error is a
// platform error too, and must not be taken for one.
TEST(ExitStatus, EachFailureGivesItsStatus) {
    const auto of = [](auto failure) { return ExitStatusOf(std::make_exception_ptr(failure)); };
    EXPECT_EQ(ExitStatusOf(nullptr), ExitSuccess);
    EXPECT_EQ(of(EUsageError{"wrong"}), ExitBadUsage);
    EXPECT_EQ(of(ESurveyUsage("wrong")), ExitBadUsage);
    EXPECT_EQ(of(ERuleFileError("x.crule: line 1, column 1: wrong")), ExitBadUsage);
    EXPECT_EQ(of(EPlatformError("Cannot read \"x\"")), ExitFileFailure);
    EXPECT_EQ(of(ESurveyFileError("Cannot read \"x\"")), ExitFileFailure);
    EXPECT_EQ(of(std::bad_alloc()), ExitFileFailure);
}

// Each row runs its own subcommand: its --help is that subcommand's, printed with nothing else done.
TEST(Subcommands, EachRowRunsItsOwnSubcommand) {
    ASSERT_EQ(Subcommands().size(), 3u);
    for (const TSubcommand& row : Subcommands()) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FindSubcommand(QString::fromLatin1(row.name)), &row);
        testing::internal::CaptureStdout();
        const int status = row.entry({"chromata-run", row.name, "--help"}, nullptr);
        const std::string help = testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, ExitSuccess);
        EXPECT_EQ(help.rfind("Usage: chromata-run ", 0), 0u) << help;
        EXPECT_NE(help.find(std::string("chromata-run ") + row.name + " "), std::string::npos) << help;
    }
    EXPECT_EQ(FindSubcommand("Survey"), nullptr);
    EXPECT_EQ(FindSubcommand(""), nullptr);
}

// The list in `chromata-run --help` (and so in its manual page) as it has always been laid out: the
// synopsis going on under the name, the help in the options' column.
TEST(Subcommands, TheHelpListsEveryRowInTheColumnsOfTheOptions) {
    EXPECT_EQ(SubcommandNames(), "survey|survey-merge|survey-map");
    EXPECT_EQ(
        SubcommandsHelp().toStdString(),
        "Subcommands (each lists its options with --help):\n"
        "  chromata-run survey PICTURE -n N [--rules VALUES] [--red VALUES] [--green VALUES] [--blue "
        "VALUES]\n"
        "      [--fit] [--shard I/K | --shard auto] [--shards K] [-j THREADS] [-q] -o OUT.csv\n"
        "                          one CSV row per run of a survey of the rules and divisors: its class\n"
        "                          (black, still, cycle, open) and its last world's measures; restartable, "
        "and\n"
        "                          split into shards for a cluster\n"
        "  chromata-run survey-merge -o SURVEY.csv SHARD.csv... | --check SHARD.csv...\n"
        "                          the shards of one survey as one CSV, every run once, in run order; with\n"
        "                          --check, the shards missing and the sbatch line that computes them\n"
        "  chromata-run survey-map SURVEY.csv --x AXIS --y AXIS [--where AXIS=VALUE,...] [--scale S] -o "
        "MAP.png\n"
        "                          a survey's slice drawn as a map, a square per run coloured by its "
        "class\n");
}

} // namespace
