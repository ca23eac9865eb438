// SPDX-License-Identifier: MIT
// The survey: each run's class and measures against a reference that keeps every world, the rows and
// their order, shards, threads, the resume file, the merge, and every bad input with its exit status.
#include "BmpWriter.h"
#include "FileSizeLimit.h"
#include "PerCellRule.h"
#include "ReferenceGeneration.h"
#include "RuleFile.h"
#include "ShellWord.h"
#include "SurveyCheck.h"
#include "SurveyChecksum.h"
#include "SurveyCommand.h"
#include "SurveyFile.h"
#include "SurveyOptions.h"
#include "SurveyPart.h"
#include "SurveyRun.h"
#include "TableSettings.h"

#include "Generation.h"
#include "Neighbours.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <vector>

namespace {

// Starting worlds made here: every cell one grey, four colours in diagonal stripes, or all black; and
// the stripes with next planes neither cleared nor equal to the current ones, which the byte world does
// not take (the runs step the full world).
enum class TStart { Grey, Stripes, Black, StripesOwnNext };

std::unique_ptr<TWorld> StartWorld(TStart kind) {
    auto w = std::make_unique<TWorld>();
    static const int stripes[4][3] = {{40, 200, 90}, {220, 10, 130}, {0, 0, 0}, {120, 60, 250}};
    for (int x = 0; x < GridSize; ++x)
        for (int y = 0; y < GridSize; ++y) {
            const int* c = stripes[(x + 2 * y) % 4];
            const int grey = kind == TStart::Grey ? 128 : 0;
            const bool flat = kind != TStart::Stripes && kind != TStart::StripesOwnNext;
            w->CurrentRed[PlaneIndex(x, y)] = flat ? grey : c[0];
            w->CurrentGreen[PlaneIndex(x, y)] = flat ? grey : c[1];
            w->CurrentBlue[PlaneIndex(x, y)] = flat ? grey : c[2];
        }
    ClearNextPlanes(*w);
    if (kind == TStart::StripesOwnNext)
        for (int i = 0; i < CellCount; ++i)
            w->NextGreen[i] = i % 3;
    return w;
}

// The run the slow way: every generation by the per-cell walk, every world kept, the first world
// (from generation 1) equal to an earlier one found by comparing it with all of them.
TRunResult ReferenceRun(const TWorld& start, const RuleSettings& s, std::int64_t n) {
    // Steps a copy, so the caller's start world stays as it was and can be given to the runner
    // under test as well.
    auto w = std::make_unique<TWorld>(start);
    // The settings must be in the world before the first step, since the steps below take nothing
    // but the world.
    ApplySettings(s, *w);
    using Cells = std::vector<std::int32_t>;
    // Lays the three planes end to end, so cell i has its red at i, its green at CellCount + i and
    // its blue at 2 * CellCount + i. The measures below index by this layout.
    const auto cells = [](const TWorld& x) {
        Cells c(x.CurrentRed.begin(), x.CurrentRed.end());
        c.insert(c.end(), x.CurrentGreen.begin(), x.CurrentGreen.end());
        c.insert(c.end(), x.CurrentBlue.begin(), x.CurrentBlue.end());
        return c;
    };
    // Element 0 is the starting world, which makes worlds[g] the world of generation g.
    std::vector<Cells> worlds{cells(*w)};
    TRunResult r;
    for (std::int64_t g = 1; g <= n; ++g) {
        ReferenceComputeNextGeneration(*w);
        // The snapshot on the next line reads the Current planes, so it has to come after the
        // commit.
        CommitGeneration(*w);
        worlds.push_back(cells(*w));
        // Starting at 1 leaves generation 0 out: a return to the starting world itself does not
        // close the run. Once a match sets the class, this search stops for good, while the outer
        // loop still steps on to n for the measures. Worlds before the first repeat are all
        // different, so at most one e can match, and the values found are the smallest. With Since
        // 112 and Period 14 the match comes at g = 126.
        for (std::int64_t e = 1; e < g && r.Class == TRunClass::Open; ++e)
            if (worlds[e] == worlds[g]) {
                r.Since = e;
                r.Period = g - e;
                // Black is told from Still by all three planes being zero, and is asked about
                // after the period: a cycle that passes through a black world is still a Cycle.
                const bool black =
                    std::all_of(worlds[g].begin(), worlds[g].end(), [](int v) { return v == 0; });
                r.Class = r.Period > 1 ? TRunClass::Cycle : black ? TRunClass::Black : TRunClass::Still;
            }
    }
    // The measures describe generation n, wherever the repeat was found; with n = 0 this is the
    // starting world.
    const Cells& last = worlds.back();
    std::map<std::int32_t, int> colours;
    for (int i = 0; i < CellCount; ++i) {
        r.SumRed += last[i];
        r.SumGreen += last[CellCount + i];
        r.SumBlue += last[2 * CellCount + i];
        // Packs a colour into one integer, red in the low byte, then green, then blue, so {40,
        // 200, 90} becomes 40 + 200 * 256 + 90 * 65536 = 5949480. Different colours get different
        // keys as long as channels stay within 0..255. The map serves as a set: its size is the
        // result and the stored 1 is not read.
        colours[last[i] | last[CellCount + i] << 8 | last[2 * CellCount + i] << 16] = 1;
        // Generation 0 has no world before it, so worlds[n - 1] may be read only from generation 1
        // on.
        if (n > 0)
            for (int p = 0; p < 3; ++p)
                if (worlds[n - 1][p * CellCount + i] != last[p * CellCount + i]) {
                    // Changed counts cells, not channels: the break keeps a cell whose red and
                    // blue both changed from counting twice.
                    ++r.Changed;
                    break;
                }
    }
    r.Colours = static_cast<std::int64_t>(colours.size());
    return r;
}

struct TClassCase {
    const char* name;
    TStart start;
    TableSettings settings;
    std::int64_t n;
    TRunClass expected;
    std::int64_t since, period;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TClassCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const TClassCase& c, std::ostream* os) {
    *os << c.name;
}

class SurveyClasses : public testing::TestWithParam<TClassCase> {};

// The class, G, P and every measure of W(N), as the reference has them; the early stop never changes
// what is reported, at N before, at and after G + P.
TEST_P(SurveyClasses, MatchTheReferenceThatKeepsEveryWorld) {
    const TClassCase& c = GetParam();
    const auto start = StartWorld(c.start);
    TSurveyRunner runner(*start);
    // The expected class, since and period are checked against the literals of the case as well as
    // against the reference, so an error shared by runner and reference would still show.
    const TRunResult got = runner.Run(c.settings, c.n);
    TRunResult want = ReferenceRun(*start, c.settings, c.n);
    EXPECT_EQ(got.Class, c.expected);
    EXPECT_EQ(got.Since, c.since);
    EXPECT_EQ(got.Period, c.period);
    // The reference does not fill in Stepped, so it is copied across to take that one field out of
    // the whole-struct comparison.
    want.Stepped = got.Stepped;
    EXPECT_EQ(got, want);
    // A runner reused for another run forgets the one before.
    EXPECT_EQ(runner.Run(c.settings, c.n), got);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, SurveyClasses,
    testing::Values(
        TClassCase{"NoGenerations", TStart::Stripes, {1, 40, 97, 200}, 0, TRunClass::Open, 0, 0},
        // W(1) = W(0) here, but the cycle starts at generation 1 at the earliest: black only from N = 2.
        TClassCase{"BlackPictureOneGeneration", TStart::Black, {0, 180, 185, 190}, 1, TRunClass::Open, 0, 0},
        TClassCase{
            "BlackPictureTwoGenerations", TStart::Black, {0, 180, 185, 190}, 2, TRunClass::Black, 1, 1},
        TClassCase{"BlackFromGenerationOneNeedsTwo", TStart::Grey, {2, 1, 50, 190}, 1, TRunClass::Open, 0, 0},
        TClassCase{"BlackFromGenerationOne", TStart::Grey, {2, 1, 50, 190}, 2, TRunClass::Black, 1, 1},
        TClassCase{"StillOneGenerationEarly", TStart::Grey, {1, 8, 50, 190}, 87, TRunClass::Open, 0, 0},
        TClassCase{"StillAtGPlusP", TStart::Grey, {1, 8, 50, 190}, 88, TRunClass::Still, 87, 1},
        TClassCase{"CycleOneGenerationEarly", TStart::Grey, {1, 1, 50, 190}, 125, TRunClass::Open, 0, 0},
        TClassCase{"CycleAtGPlusP", TStart::Grey, {1, 1, 50, 190}, 126, TRunClass::Cycle, 112, 14},
        TClassCase{"CycleEndingMidPeriod", TStart::Grey, {1, 1, 50, 190}, 200, TRunClass::Cycle, 112, 14},
        TClassCase{"StripesCycle", TStart::Stripes, {0, 27, 50, 190}, 300, TRunClass::Cycle, 157, 30},
        TClassCase{"StripesOpen", TStart::Stripes, {3, 40, 120, 190}, 60, TRunClass::Open, 0, 0},
        TClassCase{
            "OwnNextPlanesCycle", TStart::StripesOwnNext, {0, 27, 50, 190}, 300, TRunClass::Cycle, 157, 30},
        TClassCase{
            "OwnNextPlanesOpen", TStart::StripesOwnNext, {3, 40, 120, 190}, 60, TRunClass::Open, 0, 0}),
    [](const testing::TestParamInfo<TClassCase>& info) { return std::string(info.param.name); });

// A run's rule in its row: each built-in rule by its number, a rule file by its name, which the row
// reads back as the run's axis value, whose rule is the run's again.
TEST(SurveyRows, TheRuleColumnComesBackAsTheRunsRule) {
    // The last rule, the file, then the others.
    std::string rules = std::to_string(BuiltInRuleCount - 1) + ",swirl.crule";
    for (int rule = 0; rule + 1 < BuiltInRuleCount; ++rule)
        rules += "," + std::to_string(rule);
    TSurveyDescription d;
    d.Axes = {ParseSurveyAxis(TAxis::Rule, rules), DefaultSurveyAxis(TAxis::Red),
              DefaultSurveyAxis(TAxis::Green), DefaultSurveyAxis(TAxis::Blue)};
    const auto swirl = CompileRule("name: Swirl\nred += 1\n").Rule;
    d.UseRules({swirl});
    ASSERT_EQ(d.Runs(), BuiltInRuleCount + 1);
    for (std::int64_t run = 0; run < d.Runs(); ++run) {
        const int value = d.ValuesOf(run)[0];
        const RuleSettings settings = d.SettingsOf(run);
        TRunResult result;
        result.Colours = 1;
        const std::string text = SurveyRowText(run, settings, result, d.Axes[0].ValueName(value));
        const std::size_t comma = text.find(',');
        const std::string column = text.substr(comma + 1, text.find(',', comma + 1) - comma - 1);
        if (value < FirstRuleFileValue) {
            EXPECT_EQ(settings.Rule, RuleChoice::BuiltIn(value)) << text;
            EXPECT_EQ(column, std::to_string(value));
        } else {
            EXPECT_EQ(settings.Rule, RuleChoice::Custom(swirl)) << text;
            EXPECT_EQ(column, "swirl.crule");
        }
        TSurveyRow row;
        ASSERT_TRUE(ParseSurveyRow(text, row, d.Axes[0].Files)) << text;
        EXPECT_EQ(row.Rule, value) << text;
    }
}

TEST(SurveyRows, AreFormattedInTheCLocaleWithHalvesRoundedUp) {
    TRunResult open;
    open.SumRed = 20;   // 0.0005 -> 0.001
    open.SumGreen = 19; // 0.000475 -> 0.000
    open.SumBlue = 255 * 40000;
    open.Changed = 2; // 0.00005 -> 0.0001
    open.Colours = 7;
    EXPECT_EQ(SurveyRowText(12, {RuleChoice::BuiltIn(3), 1, 200, 7}, open),
              "12,3,1,200,7,open,,,0.001,0.000,255.000,0.0001,7");
    TRunResult cycle = open;
    cycle.Class = TRunClass::Cycle;
    cycle.Since = 9;
    cycle.Period = 4;
    cycle.Changed = 40000;
    EXPECT_EQ(SurveyRowText(0, {RuleChoice::BuiltIn(0), 180, 185, 190}, cycle),
              "0,0,180,185,190,cycle,9,4,0.001,0.000,255.000,1.0000,7");
    TSurveyRow row;
    ASSERT_TRUE(ParseSurveyRow(SurveyRowText(0, {RuleChoice::BuiltIn(0), 180, 185, 190}, cycle), row));
    EXPECT_EQ(row.Class, TRunClass::Cycle);
    EXPECT_EQ(row.Period, 4);
    EXPECT_DOUBLE_EQ(row.MeanBlue, 255.0);
}

TSurveyDescription Description(const char* rules, const char* red, const char* green, const char* blue) {
    TSurveyDescription d;
    d.Picture = "0123456789abcdef";
    d.Generations = 30;
    const char* texts[4] = {rules, red, green, blue};
    for (int a = 0; a < 4; ++a)
        d.Axes[a] = ParseSurveyAxis(TAxis(a), texts[a]);
    return d;
}

TEST(SurveyDescription, NumbersRunsInNestedLoopsInTheOrderTheValuesAreGiven) {
    const TSurveyDescription d = Description("2,0", "20:60:20", "7", "9,3");
    ASSERT_EQ(d.Runs(), 12);
    const std::array<int, 4> expected[] = {{2, 20, 7, 9}, {2, 20, 7, 3}, {2, 40, 7, 9}, {2, 40, 7, 3},
                                           {2, 60, 7, 9}, {2, 60, 7, 3}, {0, 20, 7, 9}, {0, 20, 7, 3},
                                           {0, 40, 7, 9}, {0, 40, 7, 3}, {0, 60, 7, 9}, {0, 60, 7, 3}};
    for (int run = 0; run < 12; ++run) {
        const auto [rule, red, green, blue] = expected[run];
        EXPECT_EQ(d.SettingsOf(run), (RuleSettings{RuleChoice::BuiltIn(rule), red, green, blue}))
            << "run " << run;
    }
}

TEST(SurveyDescription, ComesBackFromItsLineAndItsSidecar) {
    TSurveyDescription d = Description("0:3", "1,200", "185", "190");
    d.Fit = true;
    d.ShardIndex = 2;
    d.ShardCount = 5;
    // Byte for byte the line surveys of built-in rules always had, so their resume files still resume.
    EXPECT_EQ(d.Line(), "chromata-survey picture=0123456789abcdef n=30 rule=0:3 red=1,200 green=185 blue=190 "
                        "fit=1 shard=2/5");
    EXPECT_EQ(ParseSurveyLine(d.Line()), d);
    EXPECT_EQ(ParseSidecarJson(SidecarJson(d)), d);
    EXPECT_THROW(ParseSurveyLine(d.Line() + " more=1"), ESurveyFileError);
    std::string wrongCount = SidecarJson(d);
    wrongCount.replace(wrongCount.find("\"runs\": 8"), 9, "\"runs\": 9");
    EXPECT_THROW(ParseSidecarJson(wrongCount), ESurveyFileError);

    // Rule files: one value each, however often named, and each one's text hash.
    TSurveyDescription files = Description(" swirl.crule, 2,b.CRULE,swirl.crule", "1", "185", "190");
    EXPECT_EQ(files.Axes[0].Text, "swirl.crule,2,b.CRULE,swirl.crule");
    EXPECT_EQ(files.Axes[0].Values, (std::vector<int>{4, 2, 5, 4}));
    EXPECT_EQ(files.Axes[0].ValueName(5), "b.CRULE");
    files.RuleHashes = {RuleTextHash("red += 1\n"), RuleTextHash("")};
    EXPECT_EQ(files.RuleHashes[1], "cbf29ce484222325"); // FNV-1a 64's offset basis: no bytes
    EXPECT_NE(files.Line().find(" fit=0 rulehash=" + files.RuleHashes[0] + ",cbf29ce484222325 shard=0/1"),
              std::string::npos);
    EXPECT_EQ(ParseSurveyLine(files.Line()), files);
    EXPECT_EQ(ParseSidecarJson(SidecarJson(files)), files);
    TSurveyDescription edited = files;
    edited.RuleHashes[0] = RuleTextHash("red += 2\n");
    EXPECT_NE(edited.SurveyText(), files.SurveyText());
    std::string noHashes = files.Line();
    noHashes.erase(noHashes.find(" rulehash="), 10 + 16 + 1 + 16);
    EXPECT_THROW(ParseSurveyLine(noHashes), ESurveyFileError);
    for (const char* name : {"my rule.crule", "a\"b.crule", "c:d.crule", "e\\f.crule", "g\x01.crule"})
        EXPECT_THROW(ParseSurveyAxis(TAxis::Rule, std::string("0,") + name), ESurveyUsage) << name;
}

// A world of another size is another survey: its size in the line (before the rule files' hashes), in
// the sidecar and in the difference that names it; the window's world keeps the line it always had.
TEST(SurveyDescription, NamesTheWorldsSizeWhenItIsNotTheWindows) {
    TSurveyDescription d = Description("0,swirl.crule", "1", "185", "190");
    d.RuleHashes = {RuleTextHash("red += 1\n")};
    TSurveyDescription window = d;
    d.Size = {1920, 1080};
    EXPECT_NE(d.Line().find(" fit=0 size=1920x1080 rulehash=" + d.RuleHashes[0] + " shard=0/1"),
              std::string::npos)
        << d.Line();
    EXPECT_EQ(window.Line().find("size"), std::string::npos);
    EXPECT_EQ(SidecarJson(window).find("size"), std::string::npos);
    EXPECT_NE(SidecarJson(d).find("\n  \"size\": \"1920x1080\",\n"), std::string::npos) << SidecarJson(d);
    EXPECT_EQ(ParseSurveyLine(d.Line()), d);
    EXPECT_EQ(ParseSidecarJson(SidecarJson(d)), d);
    EXPECT_NE(ParseSurveyLine(d.Line()), window);
    // Named before the picture's hash, which differs with the size.
    window.Picture = "fedcba9876543210";
    EXPECT_EQ(SurveyDifference(d, "A", window, "B"), "size is 1920x1080 in A, 200x200 in B");
    d.Size = {9, 13};
    EXPECT_EQ(ParseSurveyLine(d.Line()).Size, (WorldSize{9, 13}));
    for (const char* bad :
         {"7x7", "0x5", "16385x8", "8193x8192", "abc", "200x", "x200", "-5x10", "9X13", " 9x13"}) {
        std::string line = d.Line();
        line.replace(line.find("size=9x13"), 9, std::string("size=") + bad);
        EXPECT_THROW(ParseSurveyLine(line), ESurveyFileError) << bad;
        std::string json = SidecarJson(d);
        json.replace(json.find("\"9x13\""), 6, std::string("\"") + bad + "\"");
        EXPECT_THROW(ParseSidecarJson(json), ESurveyFileError) << bad;
    }
}

// The picture's file name, as given, in the line (last) and the sidecar, each byte a shell, a word of the
// line or JSON would change as %XX; not part of what the survey is, so a line or a sidecar without it (an
// older file) or with another name is the same survey.
TEST(SurveyDescription, CarriesThePicturesNameWithoutMakingItAnotherSurvey) {
    TSurveyDescription d = Description("0:3", "1,200", "185", "190");
    d.ShardIndex = 1;
    d.ShardCount = 2;
    const TSurveyDescription unnamed = d;
    d.PictureName = "shots/my wall's 100%\"\\.jpg";
    EXPECT_EQ(d.Line(), unnamed.Line() + " file=shots/my%20wall%27s%20100%25%22%5C.jpg");
    EXPECT_NE(SidecarJson(d).find("\n  \"picture_file\": \"shots/my%20wall%27s%20100%25%22%5C.jpg\",\n"),
              std::string::npos)
        << SidecarJson(d);
    EXPECT_EQ(ParseSurveyLine(d.Line()).PictureName, d.PictureName);
    EXPECT_EQ(ParseSidecarJson(SidecarJson(d)).PictureName, d.PictureName);
    EXPECT_EQ(ParseSurveyLine(unnamed.Line()), d);
    EXPECT_EQ(ParseSidecarJson(SidecarJson(unnamed)), d);
    EXPECT_EQ(ParseSurveyLine(unnamed.Line()).PictureName, "");
    EXPECT_TRUE(IsLineOf(unnamed.Line(), d));
    EXPECT_FALSE(IsLineOf(Description("0:3", "1,200", "185", "191").Line(), d));
    for (const char* bad : {"a%2", "a%zz", "a%", "", "a b", "a\"b"}) {
        EXPECT_THROW(ParseSurveyLine(unnamed.Line() + " file=" + bad), ESurveyFileError) << bad;
        std::string json = SidecarJson(d);
        json.replace(json.find("shots/"), PictureNameText(d.PictureName).size(), bad);
        EXPECT_THROW(ParseSidecarJson(json), ESurveyFileError) << bad;
    }
}

// What --check prints to resubmit: Slurm's --array list, runs of ids as ranges, and the survey's options
// as the shell reads them back (the picture unknown to an older sidecar).
TEST(SurveyCheck, PrintsTheArrayAndTheSurveysOptions) {
    const struct {
        std::set<std::int64_t> indices;
        const char* array;
    } cases[] = {
        {{17}, "17"}, {{1, 2}, "1,2"}, {{1, 2, 3}, "1-3"}, {{0, 5, 6, 7, 9, 11, 12}, "0,5-7,9,11,12"}};
    for (const auto& c : cases)
        EXPECT_EQ(ArrayIndices(c.indices), c.array);
    TSurveyDescription d = Description("0,my.crule", "1:200:40", "185", "190");
    d.Fit = true;
    d.Size = {40, 24};
    EXPECT_EQ(SurveyArguments(d),
              "PICTURE -n 30 --rules 0,my.crule --red 1:200:40 --green 185 --blue 190 --fit --size 40x24");
    d.PictureName = "a b.png";
    EXPECT_EQ(SurveyArguments(d).substr(0, 10), "'a b.png' ");
}

TEST(SurveyPart, GoesOnAfterTheLastCompleteRowOfItsOwnSurvey) {
    TSurveyDescription d = Description("0:3", "5", "6", "7");
    d.ShardIndex = 1;
    d.ShardCount = 2; // runs 1 and 3
    const std::string start = PartFileStart(d);
    const std::string plain1 = "1,1,5,6,7,open,,,1.000,2.000,3.000,0.5000,4";
    const std::string row1 = PartRowText(plain1) + '\n';
    const std::string row3 = PartRowText("3,3,5,6,7,black,1,1,0.000,0.000,0.000,0.0000,1") + '\n';
    const struct {
        std::string text;
        std::size_t bytes;
        std::int64_t rows;
        bool fresh = false;
    } cases[] = {
        {start, start.size(), 0},
        {start + row1, start.size() + row1.size(), 1},
        {start + row1 + row3.substr(0, 20), start.size() + row1.size(), 1}, // torn last line
        {start + row1 + row1, start.size() + row1.size(), 1},               // not the next run
        {start + row1 + row3, start.size() + row1.size() + row3.size(), 2},
        {start.substr(0, start.find('\n') + 1) + "run,ru", start.find('\n') + 1, 0}, // torn header
        // Rows without their checksum, as an older resume file has them: not trusted, computed again.
        {start + plain1 + '\n' + row3, start.size(), 0},
        // Whose it is cannot be told, and it holds no rows: begun afresh.
        {"", 0, 0, true},
        {start.substr(0, 30), 0, 0, true},
    };
    for (const auto& c : cases) {
        const TResumePoint p = ResumePoint(c.text, d);
        EXPECT_EQ(p.Bytes, c.bytes) << c.text;
        EXPECT_EQ(p.Rows, c.rows) << c.text;
        EXPECT_EQ(p.Fresh, c.fresh) << c.text;
    }
    TSurveyDescription other = d;
    other.Generations = 31;
    EXPECT_THROW(ResumePoint(start + row1, other), ESurveyOtherSurvey);
    EXPECT_THROW(ResumePoint(std::string(MaxSidecarBytes + 1, 'x') + '\n', d), ESurveyOtherSurvey);
}

// A row of the resume file changed to other plausible values, or damaged past any row's length, is
// refused with its run: it is not carried into the survey.
TEST(SurveyPart, RefusesARowThatIsNotTheOneWritten) {
    TSurveyDescription d = Description("0:3", "5", "6", "7");
    const std::string start = PartFileStart(d);
    const std::string row0 = PartRowText("0,0,5,6,7,open,,,1.000,2.000,3.000,0.5000,4") + '\n';
    const std::string row1 = PartRowText("1,1,5,6,7,cycle,4,2,1.000,2.000,3.000,0.5000,4") + '\n';
    const struct {
        const char* name;
        std::string from, to;
    } changes[] = {
        {"Class", "cycle,4,2", "still,4,1"},
        {"Mean", "2.000", "2.001"},
        {"Colours", ",4,", ",5,"},
        {"Checksum", ",", ","}, // replaced below: one hex digit of the checksum
    };
    for (const auto& c : changes) {
        std::string faked = row1;
        if (std::string(c.name) == "Checksum")
            faked[faked.size() - 2] = faked[faked.size() - 2] == '0' ? '1' : '0';
        else
            faked.replace(faked.find(c.from), c.from.size(), c.to);
        try {
            ResumePoint(start + row0 + faked, d);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const ESurveyFileError& e) {
            EXPECT_STREQ(e.what(), "run 1 does not match its checksum") << c.name;
        }
    }
    try {
        ResumePoint(start + row0 + std::string(MaxPartLineBytes + 1, '1') + '\n', d);
        ADD_FAILURE() << "a long line accepted";
    } catch (const ESurveyFileError& e) {
        EXPECT_NE(std::string(e.what()).find("run 1 is damaged"), std::string::npos) << e.what();
    }
}

// --shard auto under each scheduler, and what it refuses with the variable's name.
TEST(SurveyShards, AutoReadsTheSchedulersVariables) {
    using TEnv = std::map<std::string, std::string>;
    const struct {
        const char* name;
        TEnv env;
        std::optional<std::int64_t> shards;
        std::int64_t index, count; // -1: refused
        const char* named;
    } cases[] = {
        {"Slurm",
         {{"SLURM_ARRAY_TASK_ID", "7"}, {"SLURM_ARRAY_TASK_MIN", "5"}, {"SLURM_ARRAY_TASK_COUNT", "4"}},
         {},
         2,
         4,
         ""},
        {"SlurmNoCount",
         {{"SLURM_ARRAY_TASK_ID", "7"}, {"SLURM_ARRAY_TASK_MIN", "5"}},
         {},
         -1,
         0,
         "SLURM_ARRAY_TASK_COUNT"},
        {"SlurmPastCount",
         {{"SLURM_ARRAY_TASK_ID", "9"}, {"SLURM_ARRAY_TASK_MIN", "5"}, {"SLURM_ARRAY_TASK_COUNT", "4"}},
         {},
         -1,
         0,
         "SLURM_ARRAY_TASK_ID"},
        // A resubmission of some of the array's ids: the task's id is its shard of the K given.
        {"SlurmShardsOption",
         {{"SLURM_ARRAY_TASK_ID", "1"}, {"SLURM_ARRAY_TASK_MIN", "0"}, {"SLURM_ARRAY_TASK_COUNT", "4"}},
         5,
         1,
         5,
         ""},
        {"SlurmResubmittedWithShardsVariable",
         {{"SLURM_ARRAY_TASK_ID", "17"},
          {"SLURM_ARRAY_TASK_MIN", "17"},
          {"SLURM_ARRAY_TASK_COUNT", "1"},
          {"CHROMATA_SHARDS", "100"}},
         {},
         17,
         100,
         ""},
        {"SlurmIdPastShards",
         {{"SLURM_ARRAY_TASK_ID", "100"}, {"CHROMATA_SHARDS", "100"}},
         {},
         -1,
         0,
         "SLURM_ARRAY_TASK_ID gives shard 100 of 100"},
        {"SlurmBadShardsVariable",
         {{"SLURM_ARRAY_TASK_ID", "3"}, {"CHROMATA_SHARDS", "many"}},
         {},
         -1,
         0,
         "CHROMATA_SHARDS must be a whole number"},
        {"Kubernetes", {{"JOB_COMPLETION_INDEX", "3"}, {"CHROMATA_SHARDS", "10"}}, {}, 3, 10, ""},
        {"KubernetesShardsOption", {{"JOB_COMPLETION_INDEX", "0"}}, 2, 0, 2, ""},
        {"KubernetesNoCount", {{"JOB_COMPLETION_INDEX", "0"}}, {}, -1, 0, "CHROMATA_SHARDS"},
        {"KubernetesNotANumber",
         {{"JOB_COMPLETION_INDEX", "x"}, {"CHROMATA_SHARDS", "2"}},
         {},
         -1,
         0,
         "JOB_COMPLETION_INDEX"},
        {"Parallel", {{"PARALLEL_SEQ", "4"}}, 4, 3, 4, ""},
        {"ParallelPastShards", {{"PARALLEL_SEQ", "5"}}, 4, -1, 0, "PARALLEL_SEQ"},
        {"Nothing", {}, 4, -1, 0, "SLURM_ARRAY_TASK_ID"},
    };
    for (const auto& c : cases) {
        const TEnvironment env = [&](const char* name) -> std::optional<std::string> {
            const auto it = c.env.find(name);
            return it == c.env.end() ? std::nullopt : std::optional<std::string>(it->second);
        };
        TSurveyDescription d;
        if (c.index < 0) {
            try {
                AutoShard(env, c.shards, d);
                ADD_FAILURE() << c.name << ": accepted";
            } catch (const ESurveyUsage& e) {
                EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos)
                    << c.name << ": " << e.what();
            }
            continue;
        }
        AutoShard(env, c.shards, d);
        EXPECT_EQ(d.ShardIndex, c.index) << c.name;
        EXPECT_EQ(d.ShardCount, c.count) << c.name;
    }
}

// The rows of runs as one thread, two threads and a restart in the middle make them: byte for byte the same.
// Rule files too: their compiled rule is shared by every thread.
TEST(SurveyThreads, GiveTheSameRowsForAnyNumberOfThreadsAndRestarts) {
    const auto start = StartWorld(TStart::Stripes);
    for (const char* rules : {"0:3", "swirl.crule,1"}) {
        SCOPED_TRACE(rules);
        TSurveyDescription d = Description(rules, "20:200:60", "50", "190");
        if (!d.Axes[0].Files.empty()) {
            d.UseRules({CompileRule("red += (sum_green + 3 * sum_blue) / dr\nblue = red(1, -2)\n").Rule});
            ASSERT_NE(d.Rules[0], nullptr);
        }
        d.Generations = 40;
        const auto rows = [&](int jobs, std::int64_t first, std::int64_t count) {
            std::string text;
            ComputeSurveyRows(d, *start, first, count, jobs,
                              [&](const std::string& row) { text += row + '\n'; });
            return text;
        };
        const std::string one = rows(1, 0, d.ShardRuns());
        EXPECT_EQ(rows(2, 0, d.ShardRuns()), one);
        EXPECT_EQ(rows(2, 0, 5) + rows(1, 5, d.ShardRuns() - 5), one);
        std::string reference;
        TSurveyRunner runner(*start);
        for (std::int64_t run = 0; run < d.Runs(); ++run)
            reference += SurveyRowText(run, d.SettingsOf(run), runner.Run(d.SettingsOf(run), d.Generations),
                                       d.Axes[0].ValueName(d.ValuesOf(run)[0])) +
                         '\n';
        EXPECT_EQ(one, reference);
        EXPECT_EQ(one.find(",swirl.crule,") != std::string::npos, !d.Rules.empty());
    }
}

// A survey on a world of another size, the slow way: every world of the run kept, from the per-cell
// walk of the built-in rules and the per-cell reading of a rule's text, its class from the first world
// that repeats one before it; then the row.
std::string ReferenceSizedRow(const ReferenceWorld& start, const TSurveyDescription& d, std::int64_t run,
                              const std::string& text) {
    const RuleSettings s = d.SettingsOf(run);
    const std::optional<PerCellRule> reading = s.Rule.IsBuiltIn() ? std::nullopt : PerCellRule::Read(text);
    ReferenceWorld w = start;
    w.Rule = s.Rule.IsBuiltIn() ? s.Rule.Number() : 0;
    w.Divisor[0] = s.DivisorRed, w.Divisor[1] = s.DivisorGreen, w.Divisor[2] = s.DivisorBlue;
    SizedCells cells{w.Width, w.Height, {}, {}, {s.DivisorRed, s.DivisorGreen, s.DivisorBlue}};
    for (std::size_t c = 0; c < 3; ++c) {
        cells.current[c] = w.Current[c];
        cells.next[c].assign(w.Current[c].size(), 0);
    }
    using Cells = std::vector<std::int32_t>;
    const auto whole = [](const std::array<Cells, 3>& p) {
        Cells all = p[0];
        all.insert(all.end(), p[1].begin(), p[1].end());
        all.insert(all.end(), p[2].begin(), p[2].end());
        return all;
    };
    std::vector<Cells> worlds{whole({w.Current[0], w.Current[1], w.Current[2]})};
    std::map<Cells, std::int64_t> seen{{worlds[0], 0}};
    TRunResult r;
    for (std::int64_t g = 1; g <= d.Generations; ++g) {
        if (reading) {
            std::array<Cells, 3> next = reading->Next(cells);
            for (std::size_t c = 0; c < 3; ++c) {
                for (std::int32_t& v : next[c])
                    v = v < 0 || v > 255 ? 0 : v;
                cells.current[c] = cells.next[c] = next[c];
            }
            worlds.push_back(whole(cells.current));
        } else {
            ReferenceStep(w);
            worlds.push_back(whole({w.Current[0], w.Current[1], w.Current[2]}));
        }
        const auto [at, fresh] = seen.emplace(worlds.back(), g);
        // W(0), a reset's world, is never part of a cycle: the next planes it has are not a step's.
        if (!fresh && at->second > 0 && r.Class == TRunClass::Open) {
            r.Since = at->second;
            r.Period = g - at->second;
            const bool black = std::all_of(worlds[g].begin(), worlds[g].end(), [](int v) { return v == 0; });
            r.Class = r.Period > 1 ? TRunClass::Cycle : black ? TRunClass::Black : TRunClass::Still;
        }
        if (!fresh && at->second == 0)
            at->second = g;
    }
    const std::size_t n = worlds[0].size() / 3;
    const Cells& last = worlds.back();
    std::set<std::int32_t> colours;
    for (std::size_t i = 0; i < n; ++i) {
        r.SumRed += last[i];
        r.SumGreen += last[n + i];
        r.SumBlue += last[2 * n + i];
        colours.insert(last[i] | last[n + i] << 8 | last[2 * n + i] << 16);
        if (d.Generations > 0)
            for (std::size_t p = 0; p < 3; ++p)
                if (worlds[worlds.size() - 2][p * n + i] != last[p * n + i]) {
                    ++r.Changed;
                    break;
                }
    }
    r.Colours = static_cast<std::int64_t>(colours.size());
    return SurveyRowText(run, s, r, d.Axes[0].ValueName(d.ValuesOf(run)[0]), static_cast<std::int64_t>(n));
}

// Cells as a sized start holds them: row by row, three bytes a cell.
std::vector<std::uint8_t> RowsOf(const ReferenceWorld& w) {
    std::vector<std::uint8_t> rgb;
    for (int y = 0; y < w.Height; ++y)
        for (int x = 0; x < w.Width; ++x)
            for (int c = 0; c < 3; ++c)
                rgb.push_back(
                    static_cast<std::uint8_t>(w.Current[c][static_cast<std::size_t>(x * w.Height + y)]));
    return rgb;
}

// Every row of surveys on worlds of other sizes than 200 x 200, the built-in rules and a rule of the
// user's own that reaches across the edges, as the slow reference has them; the same on one thread and
// on three.
TEST(SurveySizes, GiveTheRowsOfTheReferenceThatKeepsEveryWorld) {
    // Under large divisors it fades to black: green loses 1 a generation once red is gone.
    const std::string text =
        "red = (green(1, -2) + sum_blue) / dr\ngreen += red(-1, 3) * 2 / dg - 1\nblue = sum_red / db\n";
    struct TCase {
        int width, height;
        std::int64_t n;
    };
    std::map<std::string, int> classes;
    for (const TCase c : {TCase{9, 13, 300}, TCase{257, 129, 30}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        ReferenceWorld start(c.width, c.height);
        for (int x = 0; x < c.width; ++x)
            for (int y = 0; y < c.height; ++y)
                for (int k = 0; k < 3; ++k)
                    start.At(k, x, y) = (x / 3 + y / 2) % 3 == 0 ? 0 : (37 * x + 11 * y + 71 * k) % 256;
        TSurveyDescription d = Description("0,1,2,3,own.crule", "1,8,200", "1,2,185", "190");
        d.Generations = c.n;
        d.Size = {c.width, c.height};
        d.UseRules({CompileRule(text).Rule});
        ASSERT_NE(d.Rules[0], nullptr);
        const TSurveyStart sized = TSurveyStart::OfCells(d.Size, RowsOf(start));
        const auto rows = [&](int jobs) {
            std::string all;
            ComputeSurveyRows(d, sized, 0, d.Runs(), jobs,
                              [&](const std::string& row) { all += row + '\n'; });
            return all;
        };
        const std::string one = rows(1);
        std::string reference;
        for (std::int64_t run = 0; run < d.Runs(); ++run)
            reference += ReferenceSizedRow(start, d, run, text) + '\n';
        EXPECT_EQ(one, reference);
        EXPECT_EQ(rows(3), one);
        for (const char* name : {",black,", ",still,", ",cycle,", ",open,"})
            classes[name] += one.find(name) != std::string::npos;
        // A start of another size is refused, not run.
        TSurveyDescription other = d;
        other.Size = {c.height, c.width};
        EXPECT_THROW(ComputeSurveyRows(other, sized, 0, 1, 1, [](const std::string&) {}),
                     std::invalid_argument);
    }
    for (const auto& [name, count] : classes)
        EXPECT_GT(count, 0) << name;
    EXPECT_EQ(classes.size(), 4u);
}

// chromata-run itself, on a grey picture made here.
std::string ShellWordOf(const QString& word) {
    return ShellWord(QFile::encodeName(word).toStdString());
}

class SurveyCommand : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.isValid());
        picture_ = Path("grey.bmp");
        ASSERT_TRUE(BmpWriter::WriteBmp(picture_, BmpWriter::MakePicture(200, 200, [](int x, int y) {
                                            return qRgb(128, 100 + (x * y) % 7, 128);
                                        })));
    }
    QString Path(const QString& name) const { return folder_.filePath(name); }
    struct TFinished {
        int status = -1;
        QString err;
        QString out;
    };
    TFinished Run(QStringList arguments,
                  const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
        QProcess process;
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(folder_.path()); // rule files by their bare names
        if (arguments.value(0) == QStringLiteral("survey"))
            arguments.insert(1, QStringLiteral("-q"));
        process.start(QStringLiteral(CHROMATA_RUN), arguments);
        if (!process.waitForFinished(wait_)) {
            process.kill();
            ADD_FAILURE() << "chromata-run did not finish";
            return {};
        }
        return {process.exitCode(), QString::fromLocal8Bit(process.readAllStandardError()),
                QString::fromLocal8Bit(process.readAllStandardOutput())};
    }
    QStringList Survey(const QString& out, QStringList more = {}) {
        return QStringList{QStringLiteral("survey"),  picture_,
                           QStringLiteral("-n"),      QStringLiteral("60"),
                           QStringLiteral("--rules"), QStringLiteral("0:3"),
                           QStringLiteral("--red"),   QStringLiteral("1:200:40"),
                           QStringLiteral("--blue"),  QStringLiteral("50,190"),
                           QStringLiteral("-o"),      Path(out)} +
               more;
    }
    static QByteArray Read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Built-in rule `rule` written in the rule language, as `name` in the folder.
    QByteArray WriteRule(int rule, const QString& name, const QByteArray& more = {}) {
        const QByteArray text =
            Read(QStringLiteral(CHROMATA_SOURCE_DIR "/samples/rules/rule%1.crule").arg(rule)) + more;
        EXPECT_FALSE(text.isEmpty());
        EXPECT_TRUE(BmpWriter::WriteFile(Path(name), text));
        return text;
    }
    // The description line of survey `out`, finished: a resume file's first line.
    QByteArray LineOf(const QString& out) const {
        return QByteArray::fromStdString(ReadSurveyFile(Path(out).toStdString()).Description.Line()) + '\n';
    }
    QTemporaryDir folder_;
    QString picture_;
    int wait_ = 120000; // ms a run may take before the test gives up on it
};

TEST_F(SurveyCommand, ShardsMergedAndRestartsGiveTheOneProcessFile) {
    ASSERT_EQ(Run(Survey("one.csv")).status, 0);
    const QByteArray one = Read(Path("one.csv"));
    EXPECT_TRUE(one.startsWith(SurveyCsvHeader));
    EXPECT_EQ(one.count('\n'), 4 * 5 * 2 + 1);
    EXPECT_FALSE(QFile::exists(Path("one.csv.part")));
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(
            Run(Survey(QStringLiteral("s%1.csv").arg(i), {"--shard", QStringLiteral("%1/3").arg(i)})).status,
            0);
    // The shards are named out of order on purpose: the merged rows must follow the run numbers,
    // not the command line. The merged sidecar must also match that of the unsharded survey.
    ASSERT_EQ(Run({"survey-merge", "-o", Path("merged.csv"), Path("s2.csv"), Path("s0.csv"), Path("s1.csv")})
                  .status,
              0);
    EXPECT_EQ(Read(Path("merged.csv")), one);
    EXPECT_EQ(Read(Path("merged.csv.json")), Read(Path("one.csv.json")));

    // A restart after a crash that left half a row: the torn line is dropped and the rest computed.
    const QByteArray s1 = Read(Path("s1.csv"));
    TSurveyFile shard = ReadSurveyFile(Path("s1.csv").toStdString());
    // A finished CSV does not carry the survey line that a part file starts with, so it is rebuilt
    // from the description.
    const QByteArray line = QByteArray::fromStdString(shard.Description.Line()) + '\n';
    // Finds the third newline, which ends the second row after the header, and goes 8 bytes on.
    // The part file thus holds the header, two complete rows and the first 7 characters of the
    // third.
    const qsizetype cut = s1.indexOf('\n', s1.indexOf('\n', s1.indexOf('\n') + 1) + 1) + 8;
    ASSERT_TRUE(BmpWriter::WriteFile(Path("s1.csv.part"), line + s1.left(cut)));
    // Without the old output, the comparison below can succeed only if the restart wrote the file
    // anew.
    QFile::remove(Path("s1.csv"));
    ASSERT_EQ(Run(Survey("s1.csv", {"--shard", "1/3"})).status, 0);
    EXPECT_EQ(Read(Path("s1.csv")), s1);
    EXPECT_FALSE(QFile::exists(Path("s1.csv.part")));
}

// A resubmitted Slurm task: with CHROMATA_SHARDS its array id is its shard, whatever the array's size;
// a shard cut another way than the finished shards beside it (of the same survey) is refused before it
// runs, naming them, as is one already in another file. The whole survey and other surveys are no
// neighbours.
TEST_F(SurveyCommand, AResubmittedShardIsItsIdAndRefusesToBeCutAnotherWay) {
    ASSERT_EQ(Run(Survey("one.csv")).status, 0);
    for (int i : {0, 1, 3})
        ASSERT_EQ(
            Run(Survey(QStringLiteral("s%1.csv").arg(i), {"--shard", QStringLiteral("%1/4").arg(i)})).status,
            0);
    ASSERT_EQ(Run(Survey("other.csv", {"--green", "7", "--shard", "0/2"})).status, 0);

    const TFinished otherCut = Run(Survey("s2.csv", {"--shard", "0/1"}));
    EXPECT_EQ(otherCut.status, 2) << otherCut.err.toStdString();
    EXPECT_TRUE(otherCut.err.contains(
        "shard 0/1 of this survey does not fit the shards beside it: s0.csv (0/4), s1.csv (1/4) and s3.csv "
        "(3/4) are shards of the same survey in 4 (give --shards 4 or set CHROMATA_SHARDS=4)"))
        << otherCut.err.toStdString();
    const TFinished twice = Run(Survey("again.csv", {"--shard", "1/4"}));
    EXPECT_EQ(twice.status, 2);
    EXPECT_TRUE(twice.err.contains("shard 1/4 of this survey is in s1.csv (1/4) already"))
        << twice.err.toStdString();
    for (const char* left : {"s2.csv", "s2.csv.part", "again.csv", "again.csv.part"})
        EXPECT_FALSE(QFile::exists(Path(left))) << left;

    // Slurm's resubmission of task 2 alone: an array of one task, from 2.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("SLURM_ARRAY_TASK_ID", "2");
    env.insert("SLURM_ARRAY_TASK_MIN", "2");
    env.insert("SLURM_ARRAY_TASK_COUNT", "1");
    env.insert("CHROMATA_SHARDS", "4");
    ASSERT_EQ(Run(Survey("s2.csv", {"--shard", "auto"}), env).status, 0);
    ASSERT_EQ(Run({"survey-merge", "-o", Path("merged.csv"), Path("s0.csv"), Path("s1.csv"), Path("s2.csv"),
                   Path("s3.csv")})
                  .status,
              0);
    EXPECT_EQ(Read(Path("merged.csv")), Read(Path("one.csv")));
}

// After failed tasks: --check lists the shards missing (or damaged, saying why) by index and prints the
// sbatch line that computes exactly those, the picture by the name it was given, quoted for the shell;
// once they are there it says every shard is finished. It writes nothing.
TEST_F(SurveyCommand, CheckNamesTheMissingShardsAndTheLineThatComputesThem) {
    ASSERT_TRUE(QFile::copy(picture_, Path("my wall.bmp")));
    picture_ = QStringLiteral("my wall.bmp"); // as given, from the folder the runs start in
    for (int i : {0, 1, 3, 5})
        ASSERT_EQ(
            Run(Survey(QStringLiteral("s%1.csv").arg(i), {"--shard", QStringLiteral("%1/7").arg(i)})).status,
            0);
    QByteArray cut = Read(Path("s5.csv"));
    cut.chop(10);
    ASSERT_TRUE(BmpWriter::WriteFile(Path("s5.csv"), cut));
    const QStringList check{"survey-merge", "--check",      Path("s0.csv"),
                            Path("s1.csv"), Path("s3.csv"), Path("s5.csv")};
    const TFinished missing = Run(check);
    EXPECT_EQ(missing.status, 1) << missing.err.toStdString();
    EXPECT_EQ(missing.out.toStdString(),
              "4 of the survey's 7 shards are missing or unfinished: 2, 4-6\n"
              "compute them on Slurm with:\n  SURVEY_DIR=" +
                  ShellWordOf(folder_.path()) +
                  " CHROMATA_SHARDS=7 sbatch --array=2,4-6 scripts/slurm/survey.sbatch 'my wall.bmp' -n 60 "
                  "--rules 0:3 --red 1:200:40 --green 185 --blue 50,190\n");
    EXPECT_TRUE(missing.err.contains(Path("s5.csv"))) << missing.err.toStdString();
    EXPECT_EQ(Run({"survey-merge", "--check", "-o", Path("m.csv"), Path("s0.csv")}).status, 2);
    EXPECT_FALSE(QFile::exists(Path("m.csv")));

    for (int i : {2, 4, 5, 6})
        ASSERT_EQ(
            Run(Survey(QStringLiteral("s%1.csv").arg(i), {"--shard", QStringLiteral("%1/7").arg(i)})).status,
            0);
    const TFinished done = Run(check + QStringList{Path("s2.csv"), Path("s4.csv"), Path("s6.csv")});
    EXPECT_EQ(done.status, 0) << done.err.toStdString();
    EXPECT_EQ(done.out, "every shard of the survey is finished: 7 shards, 40 runs\n");
}

// A resume file and a sidecar written before surveys named their picture are this survey's still: the
// one resumes, the other is complete and merges.
TEST_F(SurveyCommand, FilesWithoutThePicturesNameResumeAndMerge) {
    ASSERT_EQ(Run(Survey("one.csv")).status, 0);
    ASSERT_EQ(Run(Survey("s0.csv", {"--shard", "0/2"})).status, 0);
    const QByteArray s0 = Read(Path("s0.csv"));
    QByteArray line = LineOf("s0.csv");
    ASSERT_TRUE(line.contains(" file="));
    line = line.left(line.indexOf(" file=")) + '\n';
    const qsizetype cut = s0.indexOf('\n', s0.indexOf('\n', s0.indexOf('\n') + 1) + 1) + 1;
    ASSERT_TRUE(BmpWriter::WriteFile(Path("s0.csv.part"), line + s0.left(cut)));
    QFile::remove(Path("s0.csv"));
    const TFinished resumed = Run(Survey("s0.csv", {"--shard", "0/2"}));
    ASSERT_EQ(resumed.status, 0) << resumed.err.toStdString();
    EXPECT_EQ(Read(Path("s0.csv")), s0);

    ASSERT_EQ(Run(Survey("s1.csv", {"--shard", "1/2"})).status, 0);
    QByteArray sidecar = Read(Path("s1.csv.json"));
    const qsizetype name = sidecar.indexOf("  \"picture_file\"");
    ASSERT_GE(name, 0);
    sidecar.remove(name, sidecar.indexOf('\n', name) + 1 - name);
    ASSERT_TRUE(BmpWriter::WriteFile(Path("s1.csv.json"), sidecar));
    EXPECT_TRUE(Run(Survey("s1.csv", {"--shard", "1/2"})).err.contains("already complete"));
    ASSERT_EQ(Run({"survey-merge", "-o", Path("merged.csv"), Path("s1.csv"), Path("s0.csv")}).status, 0);
    EXPECT_EQ(Read(Path("merged.csv")), Read(Path("one.csv")));
}

// --size: the rows of worlds of that size, the same file for any number of threads, the size in the
// description and the sidecar; shards of one size merge, shards of two sizes never do. A 200 x 200
// picture at its own size is the survey without --size, byte for byte.
TEST_F(SurveyCommand, ASizedSurveyNamesItsSizeAndMergesOnlyWithItsOwnSize) {
    ASSERT_EQ(Run(Survey("one.csv", {"--size", "40x24", "-j", "1"})).status, 0);
    ASSERT_EQ(Run(Survey("three.csv", {"--size", "40\u00D724", "-j", "3"})).status, 0);
    const QByteArray one = Read(Path("one.csv"));
    EXPECT_EQ(one.count('\n'), 4 * 5 * 2 + 1);
    EXPECT_EQ(Read(Path("three.csv")), one);
    EXPECT_EQ(Read(Path("three.csv.json")), Read(Path("one.csv.json")));
    EXPECT_TRUE(Read(Path("one.csv.json")).contains("\n  \"fit\": false,\n  \"size\": \"40x24\",\n"));
    EXPECT_TRUE(LineOf("one.csv").contains(" fit=0 size=40x24 shard=0/1 file="))
        << LineOf("one.csv").toStdString();

    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(Run(Survey(QStringLiteral("s%1.csv").arg(i),
                             {"--size", "40x24", "--shard", QStringLiteral("%1/2").arg(i)}))
                      .status,
                  0);
    ASSERT_EQ(Run({"survey-merge", "-o", Path("merged.csv"), Path("s1.csv"), Path("s0.csv")}).status, 0);
    EXPECT_EQ(Read(Path("merged.csv")), one);
    EXPECT_EQ(Read(Path("merged.csv.json")), Read(Path("one.csv.json")));
    ASSERT_EQ(Run(Survey("w1.csv", {"--shard", "1/2"})).status, 0);
    const TFinished mixed = Run({"survey-merge", "-o", Path("mixed.csv"), Path("s0.csv"), Path("w1.csv")});
    EXPECT_EQ(mixed.status, 1);
    EXPECT_TRUE(mixed.err.contains("\"" + Path("w1.csv") + "\" is a shard of another survey than \"" +
                                   Path("s0.csv") + "\": size is 200x200 in w1.csv, 40x24 in s0.csv"))
        << mixed.err.toStdString();
    EXPECT_FALSE(QFile::exists(Path("mixed.csv")));

    ASSERT_EQ(Run(Survey("window.csv")).status, 0);
    ASSERT_EQ(Run(Survey("own.csv", {"--size", "picture"})).status, 0);
    EXPECT_EQ(Read(Path("own.csv")), Read(Path("window.csv")));
    EXPECT_EQ(Read(Path("own.csv.json")), Read(Path("window.csv.json")));

    // The map of a sized survey opens its runs at that size.
    const TFinished map = Run({"survey-map", Path("one.csv"), "--x", "red", "--y", "blue", "--where",
                               "rule=2", "-o", Path("map.png")});
    ASSERT_EQ(map.status, 0) << map.err.toStdString();
    EXPECT_EQ(QImage(Path("map.png")).text("Chromata.Command"),
              "chromata --size 40x24 --rule 2 --divisors RED,185,BLUE " + picture_);
}

// A picture smaller than the worlds: refused as a single run of that size refuses it, nothing written;
// with --fit it covers them.
TEST_F(SurveyCommand, APictureSmallerThanTheWorldsIsRefusedWithoutFit) {
    const TFinished f = Run(Survey("out.csv", {"--size", "300x100"}));
    EXPECT_EQ(f.status, 1);
    EXPECT_EQ(f.err,
              "chromata-run: " + picture_ +
                  " is 200 \u00D7 200 pixels, smaller than a world of 300 \u00D7 100 cells (use --fit or "
                  "--size picture)\n");
    EXPECT_TRUE(QDir(folder_.path()).entryList(QDir::Files).filter("out.csv").isEmpty());
    ASSERT_EQ(Run(Survey("fit.csv", {"--size", "300x100", "--fit"})).status, 0);
    EXPECT_TRUE(LineOf("fit.csv").contains(" fit=1 size=300x100 "));
}

TEST_F(SurveyCommand, RefusesAnotherSurveysResumeFile) {
    ASSERT_EQ(Run(Survey("a.csv", {"--shard", "0/2"})).status, 0);
    TSurveyFile a = ReadSurveyFile(Path("a.csv").toStdString());
    // The line differs from the expected one in the shard alone, 0/2 against 1/2, and that is
    // enough to count as another survey.
    const QByteArray part = QByteArray::fromStdString(a.Description.Line()) + '\n';
    ASSERT_TRUE(BmpWriter::WriteFile(Path("b.csv.part"), part));
    const TFinished f = Run(Survey("b.csv", {"--shard", "1/2"}));
    EXPECT_EQ(f.status, 1);
    EXPECT_TRUE(f.err.contains(Path("b.csv.part") + " belongs to another survey")) << f.err.toStdString();
    EXPECT_FALSE(QFile::exists(Path("b.csv")));
    // The refused file must be left byte for byte as it was, so that the survey it belongs to can
    // still resume from it.
    EXPECT_EQ(Read(Path("b.csv.part")), part);
}

// A rule file that is a built-in rule written in the language gives that rule's rows, named by the file;
// the map of its slice names it too, and its command opens it in the window.
TEST_F(SurveyCommand, ARuleFileGivesTheRowsOfTheBuiltInRuleItWrites) {
    const QByteArray text = WriteRule(0, "rule0.crule");
    WriteRule(1, "rule1.crule");
    ASSERT_EQ(Run(Survey("f.csv", {"--green", "185"})
                      .replaceInStrings(QRegularExpression("^0:3$"), "rule0.crule,rule1.crule,0,1"))
                  .status,
              0);
    const QList<QByteArray> lines = Read(Path("f.csv")).split('\n');
    ASSERT_EQ(lines.size(), 4 * 5 * 2 + 2); // the header, the rows, the empty end
    bool rulesDiffer = false;
    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE(run);
        QList<QByteArray> file = lines[1 + run].split(','), builtIn = lines[21 + run].split(',');
        EXPECT_EQ(file[1], run < 10 ? "rule0.crule" : "rule1.crule");
        EXPECT_EQ(builtIn[1], run < 10 ? "0" : "1");
        EXPECT_EQ(file.mid(2), builtIn.mid(2));
        rulesDiffer |= run < 10 && lines[1 + run].split(',').mid(2) != lines[11 + run].split(',').mid(2);
    }
    EXPECT_TRUE(rulesDiffer); // so that a file run as another rule would show
    const TSurveyFile survey = ReadSurveyFile(Path("f.csv").toStdString());
    EXPECT_EQ(survey.Description.RuleHashes[0], RuleTextHash(text.toStdString()));
    EXPECT_TRUE(
        Read(Path("f.csv.json")).contains("\"rule_hashes\": \"" + RuleTextHash(text.toStdString()) + ","));

    ASSERT_EQ(Run({"survey-map", Path("f.csv"), "--x", "red", "--y", "blue", "--where", "rule=rule0.crule",
                   "-o", Path("map.png")})
                  .status,
              0);
    const QImage map(Path("map.png"));
    EXPECT_EQ(map.text("Chromata.Slice"), "x=red y=blue rule=rule0.crule green=185");
    EXPECT_EQ(map.text("Chromata.Command"),
              "chromata --rule rule0.crule --divisors RED,185,BLUE " + picture_);
    EXPECT_EQ(map.text("Chromata.Survey").toStdString(), survey.Description.Line());
    const TFinished across = Run({"survey-map", Path("f.csv"), "--x", "rule", "--y", "red", "--where",
                                  "blue=50", "-o", Path("rules.png")});
    EXPECT_EQ(across.status, 0) << across.err.toStdString();
    EXPECT_EQ(QImage(Path("rules.png")).text("Chromata.Command"),
              "chromata --rule RULE --divisors RED,185,50 " + picture_);
    const TFinished unknown = Run({"survey-map", Path("f.csv"), "--x", "red", "--y", "blue", "--where",
                                   "rule=other.crule", "-o", Path("other.png")});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_TRUE(unknown.err.contains(
        "the survey has no rule file \"other.crule\" (its rule files: rule0.crule, rule1.crule)"))
        << unknown.err.toStdString();
    EXPECT_FALSE(QFile::exists(Path("other.png")));
}

// An edited rule file is another survey: its restart is refused, its shards do not merge with the
// unedited one's; the same text again goes on from where it stopped.
TEST_F(SurveyCommand, AnEditedRuleFileIsAnotherSurvey) {
    const QStringList rules{"--rules", "swirl.crule,2", "--red", "40", "--green", "185", "--blue", "50,190"};
    const auto shard = [&](const QString& out, int i) {
        return QStringList{"survey", picture_,  "-n",      "30",
                           "-o",     Path(out), "--shard", QStringLiteral("%1/2").arg(i)} +
               rules;
    };
    WriteRule(0, "swirl.crule");
    ASSERT_EQ(Run(shard("s0.csv", 0)).status, 0);
    ASSERT_EQ(Run(shard("s1.csv", 1)).status, 0);
    TSurveyDescription d = ReadSurveyFile(Path("s1.csv").toStdString()).Description;
    const QByteArray s1 = Read(Path("s1.csv"));
    const QByteArray part = QByteArray::fromStdString(d.Line()) + '\n' + s1.left(s1.indexOf('\n') + 1);
    ASSERT_TRUE(QFile::remove(Path("s1.csv")));
    ASSERT_TRUE(BmpWriter::WriteFile(Path("s1.csv.part"), part));

    WriteRule(0, "swirl.crule", "# edited\n");
    const TFinished refused = Run(shard("s1.csv", 1));
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.err.contains("s1.csv.part belongs to another survey")) << refused.err.toStdString();
    EXPECT_EQ(Read(Path("s1.csv.part")), part);
    ASSERT_EQ(Run(shard("edited.csv", 1)).status, 0);
    const TFinished merge = Run({"survey-merge", "-o", Path("m.csv"), Path("s0.csv"), Path("edited.csv")});
    EXPECT_EQ(merge.status, 1);
    EXPECT_TRUE(merge.err.contains("another survey")) << merge.err.toStdString();
    EXPECT_FALSE(QFile::exists(Path("m.csv")));

    WriteRule(0, "swirl.crule");
    ASSERT_EQ(Run(shard("s1.csv", 1)).status, 0);
    EXPECT_EQ(Read(Path("s1.csv")), s1);
    EXPECT_EQ(Run({"survey-merge", "-o", Path("m.csv"), Path("s0.csv"), Path("s1.csv")}).status, 0);
}

// What the survey reads that is not a regular file, or is larger than any survey file is, is refused at
// once with the file and the reason: never a wait on a named pipe, never a device read without end.
TEST_F(SurveyCommand, RefusesFilesThatAreNotRegularOrTooLargeAtOnce) {
    wait_ = 20000;
    ASSERT_EQ(Run(Survey("s.csv")).status, 0);
    const QByteArray sidecar = Read(Path("s.csv.json"));
    const auto fifo = [&](const QString& name) {
        ASSERT_EQ(::mkfifo(Path(name).toLocal8Bit().constData(), 0600), 0);
    };
    fifo("pipe.csv");
    ASSERT_TRUE(BmpWriter::WriteFile(Path("pipe.csv.json"), sidecar));
    ASSERT_TRUE(QFile::copy(Path("s.csv"), Path("piped.csv")));
    fifo("piped.csv.json");
    ASSERT_TRUE(QFile::link("/dev/zero", Path("zero.csv")));
    ASSERT_TRUE(BmpWriter::WriteFile(Path("zero.csv.json"), sidecar));
    ASSERT_TRUE(QFile::copy(Path("s.csv"), Path("zeroed.csv")));
    ASSERT_TRUE(QFile::link("/dev/zero", Path("zeroed.csv.json")));
    ASSERT_TRUE(QFile::copy(Path("s.csv"), Path("large.csv")));
    ASSERT_TRUE(BmpWriter::WriteFile(Path("large.csv.json"), sidecar + QByteArray(64 << 10, ' ')));
    QByteArray longLine = Read(Path("s.csv"));
    longLine.insert(longLine.indexOf('\n') + 1, QByteArray(600, '1'));
    ASSERT_TRUE(BmpWriter::WriteFile(Path("long.csv"), longLine));
    ASSERT_TRUE(BmpWriter::WriteFile(Path("long.csv.json"), sidecar));
    fifo("piped-part.csv.part");
    ASSERT_TRUE(QFile::link("/dev/zero", Path("zero-part.csv.part")));
    const QString out = Path("out.csv");
    const struct {
        const char* name;
        QStringList arguments;
        QString message;
    } cases[] = {
        {"MergeShardPipe",
         {"survey-merge", "-o", out, Path("pipe.csv")},
         "Cannot read \"" + Path("pipe.csv") + "\": Not a regular file"},
        {"MergeSidecarPipe",
         {"survey-merge", "-o", out, Path("piped.csv")},
         "Cannot read \"" + Path("piped.csv.json") + "\": Not a regular file"},
        {"MergeShardDevice",
         {"survey-merge", "-o", out, Path("zero.csv")},
         "Cannot read \"" + Path("zero.csv") + "\": Not a regular file"},
        {"MergeSidecarDevice",
         {"survey-merge", "-o", out, Path("zeroed.csv")},
         "Cannot read \"" + Path("zeroed.csv.json") + "\": Not a regular file"},
        {"MergeSidecarTooLarge",
         {"survey-merge", "-o", out, Path("large.csv")},
         "Cannot read \"" + Path("large.csv.json") + "\": it is larger than 64 KiB"},
        {"MergeLongLine",
         {"survey-merge", "-o", out, Path("long.csv")},
         "Cannot read \"" + Path("long.csv") + "\": line 2 is damaged: longer than 512 bytes"},
        {"MapShardPipe",
         {"survey-map", Path("pipe.csv"), "--x", "red", "--y", "blue", "-o", out},
         "Cannot read \"" + Path("pipe.csv") + "\": Not a regular file"},
        {"MapSidecarDevice",
         {"survey-map", Path("zeroed.csv"), "--x", "red", "--y", "blue", "-o", out},
         "Cannot read \"" + Path("zeroed.csv.json") + "\": Not a regular file"},
        {"ResumePipe", Survey("piped-part.csv"),
         "Cannot write \"" + Path("piped-part.csv.part") + "\": Not a regular file"},
        {"ResumeDevice", Survey("zero-part.csv"),
         "Cannot write \"" + Path("zero-part.csv.part") + "\": Not a regular file"},
    };
    for (const auto& c : cases) {
        const TFinished f = Run(c.arguments);
        EXPECT_EQ(f.status, 1) << c.name << ": " << f.err.toStdString();
        EXPECT_TRUE(f.err.contains(c.message)) << c.name << ": " << f.err.toStdString();
        EXPECT_FALSE(QFile::exists(out)) << c.name;
    }
    EXPECT_FALSE(QFile::exists(Path("piped-part.csv")));
    EXPECT_TRUE(QFileInfo(Path("zero-part.csv.part")).isSymLink());
}

// A survey's output, its resume file or its sidecar that is the picture or a rule file it reads is
// refused before anything is written, the inputs left as they were.
TEST_F(SurveyCommand, RefusesToWriteOverItsOwnInputs) {
    const QByteArray rule = WriteRule(2, "two.crule");
    const QByteArray picture = Read(picture_);
    ASSERT_TRUE(QFile::link(picture_, Path("linked.csv.part")));
    ASSERT_TRUE(QFile::link(Path("two.crule"), Path("ruled.csv.json")));
    const struct {
        const char* name;
        QString output;
        QString message;
    } cases[] = {
        {"Picture", picture_, "Cannot write \"" + picture_ + "\": it is the survey's picture"},
        {"RuleFile", Path("two.crule"),
         "Cannot write \"" + Path("two.crule") + "\": it is the rule file two.crule of --rules"},
        {"ResumeFile", Path("linked.csv"),
         "Cannot write \"" + Path("linked.csv.part") + "\": it is the survey's picture"},
        {"Sidecar", Path("ruled.csv"),
         "Cannot write \"" + Path("ruled.csv.json") + "\": it is the rule file two.crule of --rules"},
    };
    for (const auto& c : cases) {
        QStringList arguments =
            Survey("unused.csv").replaceInStrings(QRegularExpression("^0:3$"), "two.crule,0");
        arguments.replaceInStrings(Path("unused.csv"), c.output);
        const TFinished f = Run(arguments);
        EXPECT_EQ(f.status, 1) << c.name << ": " << f.err.toStdString();
        EXPECT_TRUE(f.err.contains(c.message)) << c.name << ": " << f.err.toStdString();
        EXPECT_EQ(Read(picture_), picture) << c.name;
        EXPECT_EQ(Read(Path("two.crule")), rule) << c.name;
    }
    EXPECT_FALSE(QFile::exists(Path("linked.csv")));
    EXPECT_FALSE(QFile::exists(Path("ruled.csv")));
    const TFinished merge = Run({"survey-merge", "-o", picture_, picture_});
    EXPECT_EQ(merge.status, 1);
    EXPECT_EQ(Read(picture_), picture);
}

// A finished survey is left as it is by the same command again, which says so and succeeds (a rerun of a
// scheduler's task redoes only what is missing), and is never replaced by another survey's rows.
TEST_F(SurveyCommand, AFinishedSurveyIsCompleteForItselfAndRefusedToAnother) {
    ASSERT_EQ(Run(Survey("s.csv", {"--shard", "1/2"})).status, 0);
    const QByteArray rows = Read(Path("s.csv")), sidecar = Read(Path("s.csv.json"));
    const QDateTime written = QFileInfo(Path("s.csv")).lastModified();
    // A resume file of this survey, left by a crash after the renames.
    ASSERT_TRUE(BmpWriter::WriteFile(Path("s.csv.part"), LineOf("s.csv")));
    const TFinished again = Run(Survey("s.csv", {"--shard", "1/2"}));
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.err, "chromata-run: " + Path("s.csv") + " is already complete\n");
    EXPECT_EQ(QFileInfo(Path("s.csv")).lastModified(), written);
    EXPECT_FALSE(QFile::exists(Path("s.csv.part")));
    const struct {
        const char* name;
        QStringList more;
        QString why;
    } others[] = {
        {"Divisor",
         {"--shard", "1/2", "--green", "7"},
         "green is 185 in " + Path("s.csv") + ", 7 in this survey"},
        {"Shard", {"--shard", "0/2"}, "shard is 1/2 in " + Path("s.csv") + ", 0/2 in this survey"},
    };
    for (const auto& c : others) {
        const TFinished f = Run(Survey("s.csv", c.more));
        EXPECT_EQ(f.status, 1) << c.name;
        EXPECT_TRUE(f.err.contains(Path("s.csv") + " holds another survey (" + c.why + ")"))
            << c.name << ": " << f.err.toStdString();
        EXPECT_EQ(Read(Path("s.csv")), rows) << c.name;
        EXPECT_EQ(Read(Path("s.csv.json")), sidecar) << c.name;
        EXPECT_FALSE(QFile::exists(Path("s.csv.part"))) << c.name;
    }
    // A survey's CSV whose sidecar is gone cannot be told from another survey's.
    ASSERT_TRUE(QFile::remove(Path("s.csv.json")));
    const TFinished bare = Run(Survey("s.csv", {"--shard", "1/2"}));
    EXPECT_EQ(bare.status, 1);
    EXPECT_TRUE(bare.err.contains(Path("s.csv") + " holds another survey")) << bare.err.toStdString();
    EXPECT_EQ(Read(Path("s.csv")), rows);
    // This survey's file damaged is made again.
    ASSERT_TRUE(BmpWriter::WriteFile(Path("s.csv.json"), sidecar));
    ASSERT_TRUE(BmpWriter::WriteFile(Path("s.csv"), rows.left(rows.size() - 10)));
    const TFinished damaged = Run(Survey("s.csv", {"--shard", "1/2"}));
    EXPECT_EQ(damaged.status, 0);
    EXPECT_TRUE(damaged.err.contains("does not check out")) << damaged.err.toStdString();
    EXPECT_EQ(Read(Path("s.csv")), rows);
}

// A second process given the same OUT stops at once, naming the one that writes the resume file.
TEST_F(SurveyCommand, ASecondProcessForTheSameOutputIsRefusedAtOnce) {
    ASSERT_EQ(Run(Survey("done.csv")).status, 0);
    const QByteArray start = LineOf("done.csv") + SurveyCsvHeader + '\n';
    ASSERT_TRUE(BmpWriter::WriteFile(Path("s.csv.part"), start));
    const int fd = ::open(Path("s.csv.part").toLocal8Bit().constData(), O_RDWR);
    ASSERT_GE(fd, 0);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(fd, F_SETLK, &lock), 0);
    const TFinished f = Run(Survey("s.csv"));
    ::close(fd);
    EXPECT_EQ(f.status, 1);
    EXPECT_EQ(f.err, QStringLiteral("chromata-run: another process (PID %1) is writing %2\n")
                         .arg(::getpid())
                         .arg(Path("s.csv.part")));
    EXPECT_FALSE(QFile::exists(Path("s.csv")));
    EXPECT_EQ(Read(Path("s.csv.part")), start);
    // Once it is free, the survey goes on from it.
    ASSERT_EQ(Run(Survey("s.csv")).status, 0);
    EXPECT_EQ(Read(Path("s.csv")), Read(Path("done.csv")));
}

// A row changed to other plausible values, in a resume file or a finished shard, is refused with the
// file; a sidecar without a digest (as older ones are) is still taken at its word.
TEST_F(SurveyCommand, RefusesRowsThatAreNotTheOnesWritten) {
    ASSERT_EQ(Run(Survey("s.csv")).status, 0);
    const QByteArray rows = Read(Path("s.csv")), sidecar = Read(Path("s.csv.json"));
    QList<QByteArray> lines = rows.split('\n');
    QByteArray part = LineOf("s.csv") + lines[0] + '\n';
    for (int i = 1; i <= 3; ++i)
        part += QByteArray::fromStdString(PartRowText(lines[i].toStdString())) + '\n';
    const QByteArray colours = lines[2].left(lines[2].lastIndexOf(',') + 1);
    const QByteArray faked = part.replace(
        lines[2] + ',', colours + QByteArray::number(lines[2].split(',').last().toInt() + 1) + ',');
    ASSERT_TRUE(BmpWriter::WriteFile(Path("s2.csv.part"), faked));
    const TFinished resumed = Run(Survey("s2.csv"));
    EXPECT_EQ(resumed.status, 1);
    EXPECT_TRUE(resumed.err.contains("Cannot read \"" + Path("s2.csv.part") +
                                     "\": run 1 does not match its checksum"))
        << resumed.err.toStdString();
    EXPECT_EQ(Read(Path("s2.csv.part")), faked);
    EXPECT_FALSE(QFile::exists(Path("s2.csv")));

    // A mean changed by 0.001 in the finished file: its digest is not the sidecar's.
    QByteArray changed = rows;
    const qsizetype mean = changed.indexOf(".", changed.indexOf('\n', changed.indexOf('\n') + 1));
    changed[mean + 3] = changed[mean + 3] == '9' ? '8' : char(changed[mean + 3] + 1);
    ASSERT_TRUE(BmpWriter::WriteFile(Path("s.csv"), changed));
    const QString message =
        "Cannot read \"" + Path("s.csv") + "\": it does not match its sidecar \"" + Path("s.csv.json") + "\"";
    const TFinished merge = Run({"survey-merge", "-o", Path("m.csv"), Path("s.csv")});
    EXPECT_EQ(merge.status, 1);
    EXPECT_TRUE(merge.err.contains(message)) << merge.err.toStdString();
    EXPECT_FALSE(QFile::exists(Path("m.csv")));
    const TFinished map = Run(
        {"survey-map", Path("s.csv"), "--x", "red", "--y", "blue", "--where", "rule=0", "-o", Path("m.png")});
    EXPECT_EQ(map.status, 1);
    EXPECT_TRUE(map.err.contains(message)) << map.err.toStdString();
    EXPECT_FALSE(QFile::exists(Path("m.png")));

    QByteArray older = sidecar;
    const qsizetype digest = older.indexOf(",\n  \"csv_sha256\": \"");
    ASSERT_GT(digest, 0);
    older.remove(digest, older.indexOf("\n}") - digest);
    ASSERT_NE(older, sidecar);
    ASSERT_TRUE(BmpWriter::WriteFile(Path("s.csv"), rows));
    ASSERT_TRUE(BmpWriter::WriteFile(Path("s.csv.json"), older));
    EXPECT_EQ(Run({"survey-merge", "-o", Path("m.csv"), Path("s.csv")}).status, 0);
    EXPECT_EQ(Read(Path("m.csv")), rows);
    EXPECT_EQ(Read(Path("m.csv.json")), sidecar);
}

// An empty resume file, or one cut inside its first line, holds no rows: the restart says so and begins
// afresh. Rows of an older resume file, without checksums, are computed again.
TEST_F(SurveyCommand, AResumeFileWithoutRowsOrChecksumsIsBegunAgain) {
    ASSERT_EQ(Run(Survey("done.csv")).status, 0);
    const QByteArray done = Read(Path("done.csv")), line = LineOf("done.csv");
    const struct {
        const char* name;
        QByteArray part;
        QString said;
    } cases[] = {
        {"Empty", "", "s.csv.part: it is empty, and holds no rows: the survey starts afresh"},
        {"CutInItsFirstLine", line.left(25),
         "s.csv.part: it is cut short inside its first line, and holds no rows: the survey starts afresh"},
        {"RowsWithoutChecksums", line + done.left(done.indexOf('\n', done.indexOf('\n') + 1) + 1),
         "s.csv.part: its rows from run 0 on carry no checksum, so they are computed again"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(BmpWriter::WriteFile(Path("s.csv.part"), c.part));
        QFile::remove(Path("s.csv"));
        const TFinished f = Run(Survey("s.csv"));
        EXPECT_EQ(f.status, 0) << c.name << ": " << f.err.toStdString();
        EXPECT_TRUE(f.err.contains(c.said)) << c.name << ": " << f.err.toStdString();
        EXPECT_EQ(Read(Path("s.csv")), done) << c.name;
        EXPECT_FALSE(QFile::exists(Path("s.csv.part"))) << c.name;
    }
}

// A survey's CSV and sidecar are written whole before either is renamed: on a full disk the old pair
// stays as it was, never a new sidecar beside the old rows.
TEST_F(SurveyCommand, ASurveyThatCannotWriteLeavesTheOldPair) {
    ASSERT_EQ(Run(Survey("green7.csv", {"--green", "7"})).status, 0);
    ASSERT_EQ(Run(Survey("s.csv")).status, 0);
    const QByteArray rows = Read(Path("s.csv")), sidecar = Read(Path("s.csv.json"));
    const auto limited = [&](const QStringList& arguments) {
        const TFileSizeLimit limit(static_cast<rlim_t>(sidecar.size() + 100)); // a sidecar fits, the rows not
        return Run(arguments);
    };
    // Another survey whose rows are all done already, given the same OUT.
    const QByteArray other = LineOf("green7.csv") + Read(Path("green7.csv"));
    ASSERT_TRUE(BmpWriter::WriteFile(Path("s.csv.part"), other));
    EXPECT_EQ(limited(Survey("s.csv", {"--green", "7"})).status, 1);
    EXPECT_EQ(Read(Path("s.csv")), rows);
    EXPECT_EQ(Read(Path("s.csv.json")), sidecar);
    EXPECT_EQ(Read(Path("s.csv.part")), other);

    // This survey's damaged file, made again from its complete resume file.
    QByteArray part = LineOf("s.csv") + SurveyCsvHeader + '\n';
    for (const QByteArray& row : rows.split('\n').mid(1, 4 * 5 * 2))
        part += QByteArray::fromStdString(PartRowText(row.toStdString())) + '\n';
    const QByteArray damaged = rows.left(rows.size() - 10);
    ASSERT_TRUE(BmpWriter::WriteFile(Path("s.csv"), damaged));
    ASSERT_TRUE(BmpWriter::WriteFile(Path("s.csv.part"), part));
    const TFinished full = limited(Survey("s.csv"));
    EXPECT_EQ(full.status, 1);
    EXPECT_TRUE(full.err.contains("Cannot write \"" + Path("s.csv") + "\": File too large"))
        << full.err.toStdString();
    EXPECT_EQ(Read(Path("s.csv")), damaged);
    EXPECT_EQ(Read(Path("s.csv.json")), sidecar);
    EXPECT_EQ(Read(Path("s.csv.part")), part);
    EXPECT_EQ(QDir(folder_.path()).entryList(QDir::Files | QDir::Hidden).filter(".tmp"), QStringList());
    ASSERT_EQ(Run(Survey("s.csv")).status, 0);
    EXPECT_EQ(Read(Path("s.csv")), rows);
    EXPECT_EQ(Read(Path("s.csv.json")), sidecar);
}

// The merged survey and its sidecar are written whole before either is renamed: on a full disk the old
// pair stays, not the new sidecar beside the old rows.
TEST_F(SurveyCommand, AMergeThatCannotWriteLeavesTheOldPair) {
    ASSERT_EQ(Run(Survey("a.csv", {"--green", "7"})).status, 0);
    ASSERT_EQ(Run(Survey("b.csv")).status, 0);
    ASSERT_EQ(Run({"survey-merge", "-o", Path("m.csv"), Path("a.csv")}).status, 0);
    const QByteArray rows = Read(Path("m.csv")), sidecar = Read(Path("m.csv.json"));
    QStringList said;
    {
        const TFileSizeLimit limit(
            static_cast<rlim_t>(sidecar.size() + 100)); // the sidecar fits, the rows not
        TMergeOptions o;
        o.shards = {Path("b.csv")};
        o.output = Path("m.csv");
        EXPECT_EQ(MergeSurveys(o, [&](const QString& line) { said.append(line); }), 1);
    }
    EXPECT_TRUE(said.join('\n').contains("Cannot write \"" + Path("m.csv") + "\""))
        << said.join('\n').toStdString();
    EXPECT_EQ(Read(Path("m.csv")), rows);
    EXPECT_EQ(Read(Path("m.csv.json")), sidecar);
    EXPECT_EQ(QDir(folder_.path()).entryList(QDir::Files | QDir::Hidden).filter(".tmp"), QStringList());
    // A pair torn by a crash between the renames (the new sidecar beside the old rows) is told apart.
    ASSERT_TRUE(BmpWriter::WriteFile(Path("m.csv.json"), Read(Path("b.csv.json"))));
    const TFinished torn = Run(
        {"survey-map", Path("m.csv"), "--x", "red", "--y", "blue", "--where", "rule=0", "-o", Path("m.png")});
    EXPECT_EQ(torn.status, 1);
    EXPECT_TRUE(torn.err.contains("Cannot read \"" + Path("m.csv") + "\": it does not match its sidecar"))
        << torn.err.toStdString();
}

// Bad usage and bad files: the exit status, a message that names the fault, and no output at all.
TEST_F(SurveyCommand, RefusesBadInputWithNoOutput) {
    ASSERT_EQ(Run(Survey("s0.csv", {"--shard", "0/2"})).status, 0);
    ASSERT_EQ(Run(Survey("s1.csv", {"--shard", "1/2"})).status, 0);
    ASSERT_EQ(Run(Survey("other.csv", {"--shard", "1/2", "--green", "7"})).status, 0);
    ASSERT_EQ(
        Run(Survey("n61.csv", {"--shard", "1/2"}).replaceInStrings(QRegularExpression("^60$"), "61")).status,
        0);
    QByteArray s1 = Read(Path("s1.csv"));
    ASSERT_TRUE(BmpWriter::WriteFile(Path("cut.csv"), s1.left(s1.size() - 30)));
    ASSERT_TRUE(BmpWriter::WriteFile(Path("cut.csv.json"), Read(Path("s1.csv.json"))));
    const QString out = Path("out.csv");
    const QString many = QStringLiteral("1,").repeated(6600) + "1";  // 4 x 6601^3 runs: past 2^40
    const QString ones = QStringLiteral("1,").repeated(20000) + "1"; // 4 x 20001^2 runs, 80 KB of values
    const QByteArray badRule = "name: typo\nred += sumred\n";
    ASSERT_TRUE(BmpWriter::WriteFile(Path("bad.crule"), badRule));
    const struct {
        const char* name;
        QStringList arguments;
        int status;
        QString message;
    } cases[] = {
        {"UnknownAxis", Survey("out.csv", {"--yellow", "3"}), 2, "Unknown option 'yellow'."},
        {"EmptyList", Survey("out.csv", {"--green", "5,,6"}), 2,
         "--green: a list is values separated by commas"},
        {"ReversedRange", Survey("out.csv", {"--green", "9:3"}), 2,
         "--green: a range must not end before it starts"},
        {"RuleFileWithoutItsSuffix",
         {"survey", picture_, "-n", "5", "--rules", "0,gate.txt", "-o", out},
         2,
         "--rules: a value must be a whole number, not \"gate.txt\" (a rule file's name ends in \".crule\")"},
        {"RuleOutOfRange",
         {"survey", picture_, "-n", "5", "--rules", "0:4", "-o", out},
         2,
         "--rules: a value must be 0..3"},
        {"BadRuleFile",
         {"survey", picture_, "-n", "5", "--rules", "0,bad.crule", "-o", out},
         2,
         "chromata-run: bad.crule: " + CompileRuleText(badRule).message + "\n"},
        {"MissingRuleFile",
         {"survey", picture_, "-n", "5", "--rules", "none.crule", "-o", out},
         1,
         "Cannot read \"none.crule\""},
        {"RuleFileNameWithASpace",
         {"survey", picture_, "-n", "5", "--rules", "0, my rule.crule", "-o", out},
         2,
         "--rules my rule.crule: a rule file's name goes into the CSV"},
        {"RuleFileNameTooLong",
         {"survey", picture_, "-n", "5", "--rules", "0," + QString(300, u'r') + ".crule", "-o", out},
         2,
         "a rule file's name in a survey is at most 255 bytes long"},
        {"DescriptionTooLong",
         {"survey", picture_, "-n", "5", "--red", ones, "--green", ones, "-o", out},
         2,
         "the survey's description (its axes' values as given, its rule files' names) is longer than 64 KiB"},
        {"ShardPastCount", Survey("out.csv", {"--shard", "3/3"}), 2, "I must be below K"},
        {"NoShards", Survey("out.csv", {"--shard", "0/0"}), 2, "--shard's K must be a whole number from 1"},
        {"TooManyRuns",
         {"survey", picture_, "-n", "5", "--red", many, "--green", many, "--blue", many, "-o", out},
         2,
         "at most 2^40 runs"},
        {"NoGenerations", {"survey", picture_, "-o", out}, 2, "-n N"},
        {"UnreadablePicture", {"survey", Path("none.bmp"), "-n", "5", "-o", out}, 1, "none.bmp"},
        {"AutoWithoutScheduler", Survey("out.csv", {"--shard", "auto", "--shards", "2"}), 2,
         "SLURM_ARRAY_TASK_ID"},
        {"UnwritableFolder", Survey("missing/out.csv"), 1, "Cannot write"},
        {"MergeTruncated", {"survey-merge", "-o", out, Path("s0.csv"), Path("cut.csv")}, 1, "cut short"},
        {"MergeMissingRun",
         {"survey-merge", "-o", out, Path("s0.csv")},
         1,
         "runs missing from the shards: 1, 3, 5"},
        {"MergeRunTwice",
         {"survey-merge", "-o", out, Path("s0.csv"), Path("s1.csv"), Path("s1.csv")},
         1,
         "runs present twice in the shards: 1, 3, 5, 7, 9, 11, 13, 15, 17, 19, ... (20 in all); run 1 is in "
         "both " +
             Path("s1.csv") + " and " + Path("s1.csv")},
        {"MergeOtherSurvey",
         {"survey-merge", "-o", out, Path("s0.csv"), Path("other.csv")},
         1,
         "\"" + Path("other.csv") + "\" is a shard of another survey than \"" + Path("s0.csv") +
             "\": green is 7 in other.csv, 185 in s0.csv"},
        {"MergeOtherGenerations",
         {"survey-merge", "-o", out, Path("s0.csv"), Path("n61.csv")},
         1,
         "n is 61 in n61.csv, 60 in s0.csv"},
        {"MergeNoSidecar",
         {"survey-merge", "-o", out, Path("s0.csv"), Path("s1.csv.json")},
         1,
         "Cannot read"},
    };
    for (const auto& c : cases) {
        const TFinished f = Run(c.arguments);
        EXPECT_EQ(f.status, c.status) << c.name << ": " << f.err.toStdString();
        EXPECT_TRUE(f.err.contains(c.message)) << c.name << ": " << f.err.toStdString();
        EXPECT_FALSE(QFile::exists(out)) << c.name;
        EXPECT_FALSE(QFile::exists(out + ".part")) << c.name;
        EXPECT_FALSE(QFile::exists(out + ".json")) << c.name;
    }
}

} // namespace
