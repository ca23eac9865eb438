// SPDX-License-Identifier: MIT
// The map of a survey's slice: the square of each run in its class's colour and mark, the slice's
// checks, the PNG's texts, and the command from outside (its program).
#include "SurveyMap.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

namespace {

// Also the period of the last cycle in SmallSurvey, which puts that run at the very end of the hue
// scale.
constexpr std::int64_t Generations = 1000;

// An open run gets Since 0 and Period 0 whatever `period` is passed; a run of another class gets
// Since 5. The means are black unless given.
TSurveyRow Row(int rule, int red, int green, int blue, TRunClass c, std::int64_t period = 0,
               std::array<double, 3> means = {0, 0, 0}) {
    TSurveyRow row;
    row.Rule = rule, row.Red = red, row.Green = green, row.Blue = blue, row.Class = c;
    row.Since = c == TRunClass::Open ? 0 : 5;
    row.Period = c == TRunClass::Open ? 0 : period;
    row.MeanRed = means[0], row.MeanGreen = means[1], row.MeanBlue = means[2];
    return row;
}

// Rule 1, blue 190, red 10, 20, 30 across and green 5, 7 up: every class, one pair (30, 7) left out.
std::vector<TSurveyRow> SmallSurvey() {
    // Rule and blue have one value throughout, so a red by green slice needs nothing fixed. The
    // still run's means tell rounding from truncation: 10.4 goes to 10, 200.6 to 201 and 30.5 to
    // 31.
    return {
        Row(1, 10, 5, 190, TRunClass::Black, 1),
        Row(1, 10, 7, 190, TRunClass::Still, 1, {10.4, 200.6, 30.5}),
        Row(1, 20, 5, 190, TRunClass::Cycle, 2),
        Row(1, 20, 7, 190, TRunClass::Cycle, Generations),
        Row(1, 30, 5, 190, TRunClass::Open, 0, {90, 60, 250}),
    };
}

TSurveyDescription Description() {
    TSurveyDescription d;
    d.Picture = "0123456789abcdef";
    d.Generations = Generations;
    d.Axes = {ParseSurveyAxis(TAxis::Rule, "1"), ParseSurveyAxis(TAxis::Red, "10:30:10"),
              ParseSurveyAxis(TAxis::Green, "5,7"), ParseSurveyAxis(TAxis::Blue, "190")};
    return d;
}

// Every pixel of `square` but its middle third is `fill`; the middle third is `mark` (or `fill`).
void ExpectSquare(const QImage& image, const QRect& square, const QRect& middle, QColor fill,
                  std::optional<QColor> mark) {
    // QRect's bottom() and right() are the last row and column inside it, hence <=. The assertion
    // leaves only this helper at the first wrong pixel, so a bad square gives one message and the
    // caller still checks the squares after it.
    for (int y = square.top(); y <= square.bottom(); ++y)
        for (int x = square.left(); x <= square.right(); ++x) {
            const QColor want = mark && middle.contains(x, y) ? *mark : fill;
            ASSERT_EQ(image.pixel(x, y), want.rgb()) << "at " << x << ", " << y;
        }
}

} // namespace

TEST(SurveyMap, EachRunIsOneSquareInItsClassColourWithItsMark) {
    const TSurveySlice slice = SliceSurvey(SmallSurvey(), TAxis::Red, TAxis::Green, {});
    const int scale = 9;
    const QImage map = DrawSurveyMap(slice, Description(), scale);
    const TSurveyMapLayout layout(slice, Description(), scale);
    ASSERT_EQ(map.size(), layout.Size());
    // Columns left to right, rows bottom to top, touching.
    EXPECT_EQ(layout.Square(1, 0).topLeft(), layout.Square(0, 0).topLeft() + QPoint(scale, 0));
    EXPECT_EQ(layout.Square(0, 1).topLeft(), layout.Square(0, 0).topLeft() - QPoint(0, scale));
    EXPECT_EQ(layout.Mark(layout.Square(0, 0)).size(), QSize(3, 3));

    const QColor white(255, 255, 255), dark = *MarkColour(TRunClass::Open);
    EXPECT_LT(dark.lightness(), 64);
    struct Expected {
        int x, y;
        QColor fill;
        std::optional<QColor> mark;
    };
    const Expected squares[] = {
        {0, 0, QColor(0, 0, 0), std::nullopt},       // black
        {0, 1, QColor(10, 201, 31), std::nullopt},   // still: its mean colour, rounded
        {1, 0, QColor::fromHsv(0, 255, 255), white}, // cycle of period 2: red
        {1, 1, QColor::fromHsv(270, 255, 255), white},
        {2, 0, QColor(90, 60, 250), dark}, // open: its mean colour
    };
    for (const Expected& e : squares) {
        SCOPED_TRACE(testing::Message() << "square " << e.x << ", " << e.y);
        const QRect square = layout.Square(e.x, e.y);
        ExpectSquare(map, square, layout.Mark(square), e.fill, e.mark);
    }
    // No run in the file: light grey crossed by both diagonals, so not one colour as every run's square
    // is (a still run of mean 224, 224, 224 included); the legend shows it too.
    const QColor cross(96, 96, 96), grey(224, 224, 224);
    const QRect missing = layout.Square(2, 1);
    for (int i = 0; i < scale; ++i) {
        EXPECT_EQ(map.pixel(missing.topLeft() + QPoint(i, i)), cross.rgb()) << i;
        EXPECT_EQ(map.pixel(missing.topRight() + QPoint(-i, i)), cross.rgb()) << i;
    }
    EXPECT_EQ(map.pixel(missing.topLeft() + QPoint(1, 0)), grey.rgb());
    EXPECT_EQ(map.pixel(missing.topLeft() + QPoint(0, scale / 2)), grey.rgb());
    const int line = QFontMetrics(layout.Font()).height();
    const QPoint swatch = layout.Legend() + QPoint(0, 4 * (line + layout.Gap()));
    EXPECT_EQ(map.pixel(swatch), cross.rgb());
    EXPECT_EQ(map.pixel(swatch + QPoint(1, 0)), grey.rgb());
    // Nothing drawn over the grid's edge: the white page is right of and above it.
    EXPECT_EQ(map.pixel(layout.Grid().right() + 1, layout.Grid().top()), white.rgb());
    EXPECT_EQ(map.pixel(layout.Grid().left(), layout.Grid().top() - 1), white.rgb());
}

TEST(SurveyMap, ACyclesHueGrowsWithTheLogarithmOfItsPeriod) {
    EXPECT_EQ(CycleColour(2, 1000).hue(), 0);
    // Taking the hue as 270 * ln(period / 2) / ln(1000 / 2), period 45 gives 270 * 3.114 / 6.215 =
    // 135.3, inside the tolerance of 1 below.
    EXPECT_EQ(CycleColour(1000, 1000).hue(), 270);
    // Half-way on the log scale: sqrt(2 * 1000) = 44.7.
    EXPECT_NEAR(CycleColour(45, 1000).hue(), 135, 1);
    // Starts below 0 so that period 2, whose hue is 0, passes the strict comparison too.
    int last = -1;
    for (const std::int64_t period : {2, 3, 10, 100, 500, 1000}) {
        EXPECT_GT(CycleColour(period, 1000).hue(), last) << period;
        last = CycleColour(period, 1000).hue();
    }
}

namespace {

struct BadSlice {
    const char* name;
    TAxis x, y;
    const char* where;
    const char* message;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in BadSlice's namespace.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const BadSlice& c, std::ostream* out) {
    *out << c.name;
}

class SurveyMapSlice : public testing::TestWithParam<BadSlice> {};

// Rule 0 and 1, red 10 and 20, green 5 and 7, blue 190 and 200: a full survey of 16 runs.
std::vector<TSurveyRow> FourAxes() {
    // Each axis has two values, so a slice succeeds only when both axes that are not on the map
    // are fixed. The cases below rely on this when they leave one or two of them free.
    std::vector<TSurveyRow> rows;
    for (int rule : {0, 1})
        for (int red : {10, 20})
            for (int green : {5, 7})
                for (int blue : {190, 200})
                    rows.push_back(Row(rule, red, green, blue, TRunClass::Black, 1));
    return rows;
}

} // namespace

TEST_P(SurveyMapSlice, IsAUsageErrorNamingWhatIsWrong) {
    const BadSlice& c = GetParam();
    // Parsing and slicing both stand in the try, so a case passes whichever of the two throws. An
    // exception of another type is not caught here, and GoogleTest reports it as a failure.
    try {
        SliceSurvey(FourAxes(), c.x, c.y, ParseSurveyWhere(c.where));
        // Without this line a slice that succeeded would pass the test.
        FAIL() << "no error";
    } catch (const ESurveyUsage& e) {
        EXPECT_EQ(std::string(e.what()), c.message);
    }
}

using K = TAxis;
INSTANTIATE_TEST_SUITE_P(
    Where, SurveyMapSlice,
    testing::Values(
        BadSlice{"AnAxisLeftFree", K::Red, K::Green, "rule=1",
                 "blue has 2 values in the matching runs (190, 200): fix one with --where blue=VALUE"},
        BadSlice{"TwoAxesLeftFreeNamesTheFirst", K::Red, K::Green, "",
                 "rule has 2 values in the matching runs (0, 1): fix one with --where rule=VALUE"},
        BadSlice{"NoMatch", K::Red, K::Green, "rule=1,blue=180",
                 "--where rule=1,blue=180: no run of the survey matches"},
        BadSlice{"UnknownAxis", K::Red, K::Green, "rule=1,alpha=3",
                 "--where: \"alpha\" is not an axis (rule, red, green or blue)"},
        BadSlice{"RuleOutOfRange", K::Red, K::Green, "rule=4",
                 "--where rule=4: rule takes one whole number 0..3 or a rule file's name"},
        BadSlice{"DivisorOutOfRange", K::Red, K::Green, "blue=0",
                 "--where blue=0: blue takes one whole number 1..200"},
        BadSlice{"ARange", K::Red, K::Green, "blue=1:3",
                 "--where blue=1:3: blue takes one whole number 1..200"},
        BadSlice{"NoValue", K::Red, K::Green, "blue=", "--where blue=: blue takes one whole number 1..200"},
        BadSlice{"NoEquals", K::Red, K::Green, "rule=1,blue",
                 "--where: give AXIS=VALUE pairs separated by commas, not \"blue\""},
        BadSlice{"GivenTwice", K::Red, K::Green, "rule=1,rule=0", "--where: rule is given twice"},
        BadSlice{"FixesTheXAxis", K::Red, K::Green, "red=10",
                 "--where: red is the map's --x axis and cannot be fixed"},
        BadSlice{"SameAxisTwice", K::Red, K::Red, "rule=1,blue=190",
                 "--x and --y are both red; give two different axes"}),
    [](const testing::TestParamInfo<BadSlice>& info) { return std::string(info.param.name); });

// Whether anything is drawn in `area` of the white page.
static bool Inked(const QImage& image, const QRect& area) {
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixel(x, y) != qRgb(255, 255, 255))
                return true;
    return false;
}

// A small slice gets a scale that makes its longer side at least 480 pixels (within 2..32); a large one
// keeps 4. Every value then has its tick label: under each column, left of each row, rule files' names
// too (turned to read upwards), which were left out beside the built-in rules' numbers.
TEST(SurveyMap, ASmallSliceIsLargeEnoughForEveryValuesLabel) {
    const auto slice = [](int columns, int rows) {
        TSurveySlice s;
        for (int i = 0; i < columns; ++i)
            s.XValues.push_back(1 + i);
        for (int i = 0; i < rows; ++i)
            s.YValues.push_back(1 + i);
        return s;
    };
    for (const auto& [columns, rows, scale] :
         {std::tuple{10, 3, 32}, std::tuple{3, 40, 12}, std::tuple{200, 200, 4}, std::tuple{120, 5, 4},
          std::tuple{100, 1, 5}, std::tuple{1, 1, 32}})
        EXPECT_EQ(SurveyMapScaleFor(slice(columns, rows)), scale) << columns << " x " << rows;

    std::vector<TSurveyRow> rows;
    const std::vector<std::string> files{"swirl.crule", "rules/spiral-arms.crule"};
    for (const int rule : {0, 1, 2, 3, FirstRuleFileValue, FirstRuleFileValue + 1})
        for (const int red : {20, 40, 60})
            rows.push_back(Row(rule, red, 7, 190, TRunClass::Still, 1, {100, 100, 100}));
    std::vector<TSurveyRow> small;
    for (int red = 10; red <= 100; red += 10)
        for (const int green : {1, 2, 3})
            small.push_back(Row(1, red, green, 190, TRunClass::Black, 1));
    for (const auto& [name, sliced] :
         {std::pair{"RuleFilesAcross", SliceSurvey(rows, K::Rule, K::Red, {}, files)},
          std::pair{"TenByThree", SliceSurvey(small, K::Red, K::Green, {})}}) {
        SCOPED_TRACE(name);
        const int scale = SurveyMapScaleFor(sliced);
        const QImage map = DrawSurveyMap(sliced, Description(), scale);
        const TSurveyMapLayout layout(sliced, Description(), scale);
        const QRect grid = layout.Grid();
        const int longer = int(std::max(sliced.XValues.size(), sliced.YValues.size()));
        EXPECT_EQ(std::max(grid.width(), grid.height()), std::min(480, 32 * longer));
        for (int x = 0; x < int(sliced.XValues.size()); ++x) {
            const QRect column = layout.Square(x, 0);
            EXPECT_TRUE(Inked(map, QRect(column.left(), grid.bottom() + layout.Gap() + 1, column.width(),
                                         layout.XLabelsHeight())))
                << "no label under column " << x;
        }
        for (int y = 0; y < int(sliced.YValues.size()); ++y) {
            const QRect row = layout.Square(0, y);
            EXPECT_TRUE(Inked(map, QRect(grid.left() - 40, row.top(), 40 - layout.Gap(), row.height())))
                << "no label left of row " << y;
        }
    }
}

// The title names what the slice fixes, N, --fit and the world's size.
TEST(SurveyMap, TheTitleNamesTheFitAndTheWorldsSize) {
    const TSurveySlice slice = SliceSurvey(SmallSurvey(), TAxis::Red, TAxis::Green, {});
    TSurveyDescription d = Description();
    EXPECT_EQ(SurveyMapTitle(slice, d), "rule = 1, blue = 190, N = 1000, world 200x200");
    d.Fit = true;
    d.Size = {1920, 1080};
    EXPECT_EQ(SurveyMapTitle(slice, d), "rule = 1, blue = 190, N = 1000, --fit, world 1920x1080");
    EXPECT_EQ(SurveyMapTitle(slice, TSurveyDescription{}), "rule = 1, blue = 190, N unknown (no sidecar)");
}

TEST(SurveyMap, TheSliceCommandNamesTheVaryingAxes) {
    const TSurveySlice slice =
        SliceSurvey(FourAxes(), K::Rule, K::Green, ParseSurveyWhere("red=20,blue=200"));
    EXPECT_EQ(SliceCommand(slice, false), "chromata --rule RULE --divisors 20,GREEN,200 PICTURE");
    EXPECT_EQ(SliceCommand(slice, true), "chromata --rule RULE --divisors 20,GREEN,200 --fit PICTURE");
    // A world of another size opens at that size; the window's own needs no --size.
    EXPECT_EQ(SliceCommand(slice, true, {1920, 1080}),
              "chromata --size 1920x1080 --rule RULE --divisors 20,GREEN,200 --fit PICTURE");
    EXPECT_EQ(SliceCommand(slice, false, {200, 200}), SliceCommand(slice, false));
    // The picture by the name the survey was given it, one word for the shell.
    EXPECT_EQ(SliceCommand(slice, false, {}, "shots/wall.jpg"),
              "chromata --rule RULE --divisors 20,GREEN,200 shots/wall.jpg");
    EXPECT_EQ(SliceCommand(slice, false, {}, "my wall's.jpg"),
              "chromata --rule RULE --divisors 20,GREEN,200 'my wall'\\''s.jpg'");
    EXPECT_EQ(slice.Rows.size(), 4u);
    // A rule file by its name, one word for the shell whatever it holds.
    const std::vector<std::string> files{"rules/swirl.crule", "bob's.crule"};
    std::vector<TSurveyRow> rows = FourAxes();
    for (TSurveyRow& row : rows)
        row.Rule += FirstRuleFileValue;
    for (const auto& [file, command] :
         {std::pair{"rules/swirl.crule",
                    "chromata --rule rules/swirl.crule --divisors RED,GREEN,200 PICTURE"},
          std::pair{"bob's.crule", "chromata --rule 'bob'\\''s.crule' --divisors RED,GREEN,200 PICTURE"}}) {
        const TSurveySlice named = SliceSurvey(
            rows, K::Red, K::Green, ParseSurveyWhere(std::string("blue=200,rule=") + file, &files), files);
        EXPECT_EQ(SliceCommand(named, false), command);
    }
}

// From outside: a survey file and its sidecar in, the PNG out with its texts; the errors' exit codes.
namespace {

struct Finished {
    int exitCode;
    QString err;
};

// Waits at most 30 seconds for the program to end. A timeout is recorded as a failure, yet the
// function still returns, so the caller's own checks run as well.
Finished SurveyMap(const QStringList& arguments) {
    QProcess process;
    process.start(CHROMATA_RUN, QStringList{"survey-map"} + arguments);
    EXPECT_TRUE(process.waitForFinished(30000));
    return {process.exitCode(), QString::fromLocal8Bit(process.readAllStandardError())};
}

// The survey of SmallSurvey's description with (30, 7) open too, written as the survey writes it.
QString WriteSurvey(const QTemporaryDir& dir) {
    const TSurveyDescription d = Description();
    std::ostringstream csv;
    csv << SurveyCsvHeader << "\n";
    for (std::int64_t run = 0; run < d.Runs(); ++run) {
        const RuleSettings s = d.SettingsOf(run);
        csv << run << ',' << s.Rule.Number() << ',' << s.DivisorRed << ',' << s.DivisorGreen << ','
            << s.DivisorBlue
            << (run % 2 ? ",still,3,1,10.000,20.000,30.000,0.0000,1\n"
                        : ",cycle,4,6,1.000,2.000,3.000,0.5000,7\n");
    }
    const QString path = dir.filePath("survey.csv");
    std::ofstream(path.toStdString()) << csv.str();
    std::ofstream(SidecarPath(path.toStdString())) << SidecarJson(d);
    return path;
}

} // namespace

TEST(SurveyMapCommand, WritesTheMapWithTheSurveyAndTheWindowsCommandAsText) {
    QTemporaryDir dir;
    const QString survey = WriteSurvey(dir), map = dir.filePath("map.png");
    const Finished run = SurveyMap({survey, "--x", "red", "--y", "green", "--scale", "6", "-o", map});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.err, "");
    const QImage image(map);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.text("Chromata.Survey").toStdString(), Description().Line());
    EXPECT_EQ(image.text("Chromata.Slice"), "x=red y=green rule=1 blue=190");
    EXPECT_EQ(image.text("Chromata.Command"), "chromata --rule 1 --divisors RED,GREEN,190 PICTURE");
    // The map from outside is the one drawn inside.
    const TSurveySlice slice = SliceSurvey(ReadSurveyFile(survey.toStdString()).Rows, K::Red, K::Green, {});
    // The PNG may load in another pixel format than the drawn image has, so it is converted first.
    // The 6 must be the value given to --scale above.
    EXPECT_EQ(image.convertToFormat(QImage::Format_RGB32), DrawSurveyMap(slice, Description(), 6));
}

// The survey's own file, as `chromata-run survey` writes it, maps with a square per row in its colour.
TEST(SurveyMapCommand, MapsWhatTheSurveyWrites) {
    QTemporaryDir dir;
    QImage picture(200, 200, QImage::Format_RGB32);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
            picture.setPixel(x, y, qRgb(x, y, (x * y) % 256));
    const QString source = dir.filePath("gradient.png"), survey = dir.filePath("s.csv"),
                  map = dir.filePath("map.png");
    ASSERT_TRUE(picture.save(source));
    QProcess process;
    process.start(CHROMATA_RUN, {"survey", source, "-n", "40", "--rules", "0,2", "--red", "1,90,200",
                                 "--green", "3,150", "--blue", "7", "-q", "-o", survey});
    ASSERT_TRUE(process.waitForFinished(60000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const Finished run = SurveyMap({survey, "--x", "green", "--y", "red", "--where", "rule=2", "-o", map});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();

    const TSurveyFile file = ReadSurveyFile(survey.toStdString());
    const TSurveySlice slice = SliceSurvey(file.Rows, K::Green, K::Red, {{K::Rule, 2}});
    ASSERT_EQ(slice.Rows.size(), 6u);
    const TSurveyMapLayout layout(slice, file.Description, SurveyMapScaleFor(slice));
    const QImage image(map);
    for (const TSurveyRow& row : slice.Rows) {
        SCOPED_TRACE(row.Text);
        const int x =
            int(std::find(slice.XValues.begin(), slice.XValues.end(), row.Green) - slice.XValues.begin());
        const int y =
            int(std::find(slice.YValues.begin(), slice.YValues.end(), row.Red) - slice.YValues.begin());
        EXPECT_EQ(image.pixel(layout.Square(x, y).topLeft()), SquareColour(row, 40).rgb());
    }
    EXPECT_EQ(image.text("Chromata.Command"), "chromata --rule 2 --divisors RED,GREEN,7 " + source);
}

// A CSV without its sidecar: the map of what its rows hold, saying the description is unknown (in the
// title, the texts and on stderr); rule files are known by the names in the rows. A CSV that is no
// survey is still refused.
TEST(SurveyMapCommand, MapsTheRowsOfACsvWithoutItsSidecar) {
    QTemporaryDir dir;
    const QString survey = WriteSurvey(dir), map = dir.filePath("map.png");
    ASSERT_TRUE(QFile::remove(survey + ".json"));
    const Finished run = SurveyMap({survey, "--x", "red", "--y", "green", "--scale", "6", "-o", map});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(survey + ".json is missing: the survey's description is unknown"))
        << run.err.toStdString();
    const QImage image(map);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.text("Chromata.Survey"), "unknown: the survey's sidecar is missing");
    EXPECT_EQ(image.text("Chromata.Command"), "chromata --rule 1 --divisors RED,GREEN,190 PICTURE");
    const TSurveyFile alone = ReadSurveyRowsAlone(survey.toStdString());
    EXPECT_FALSE(KnownSurvey(alone.Description));
    EXPECT_EQ(alone.Description.Generations, 10); // the longest cycle's G + P, a bound on N
    EXPECT_EQ(alone.Rows.size(), ReadSurveyFile(WriteSurvey(dir).toStdString()).Rows.size());
    ASSERT_TRUE(QFile::remove(survey + ".json"));
    const TSurveySlice slice = SliceSurvey(alone.Rows, K::Red, K::Green, {});
    EXPECT_EQ(image.convertToFormat(QImage::Format_RGB32), DrawSurveyMap(slice, alone.Description, 6));

    // Rule files by their names in the rows.
    QByteArray text = QByteArray(SurveyCsvHeader) + "\n";
    for (const char* rule : {"2", "swirl.crule", "b.crule"})
        text += QByteArray("0,") + rule + ",10,5,190,still,3,1,10.000,20.000,30.000,0.0000,1\n";
    const QString files = dir.filePath("files.csv");
    std::ofstream(files.toStdString()) << text.toStdString();
    const TSurveyFile named = ReadSurveyRowsAlone(files.toStdString());
    EXPECT_EQ(named.Description.Axes[0].Files, (std::vector<std::string>{"swirl.crule", "b.crule"}));
    EXPECT_EQ(named.Rows[2].Rule, FirstRuleFileValue + 1);

    const QString other = dir.filePath("other.csv");
    std::ofstream(other.toStdString()) << "a,b\n1,2\n";
    const Finished refused = SurveyMap({other, "--x", "red", "--y", "green", "-o", map + "2"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains("its first line is not the survey's header"))
        << refused.err.toStdString();
    EXPECT_FALSE(refused.err.contains("is missing")) << refused.err.toStdString();
}

TEST(SurveyMapCommand, BadUsageExitsWithTwoAndABadFileWithOneWritingNothing) {
    QTemporaryDir dir;
    const QString survey = WriteSurvey(dir), map = dir.filePath("map.png"), fifo = dir.filePath("pipe.png");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    struct Case {
        QStringList arguments;
        int exitCode;
        const char* message;
    };
    const Case cases[] = {
        {{survey, "--x", "red", "--y", "rule", "-o", map},
         2,
         "green has 2 values in the matching runs (5, 7)"},
        {{survey, "--x", "red", "--y", "hue", "-o", map}, 2, "--y: \"hue\" is not an axis"},
        {{survey, "--x", "red", "-o", map}, 2, "give both --x and --y"},
        {{survey, "--x", "red", "--y", "green", "--scale", "1", "-o", map},
         2,
         "--scale must be a whole number 2..32"},
        {{survey, "--x", "red", "--y", "green"}, 2, "-o MAP.png"},
        // In the runner's words for an option given twice.
        {{survey, "--x", "red", "--x", "blue", "--y", "green", "-o", map}, 2, "--x given more than once"},
        {{survey, "--x", "red", "--y", "green", "-o", map, "-o", map}, 2, "--output given more than once"},
        {{dir.filePath("none.csv"), "--x", "red", "--y", "green", "-o", map}, 1, "none.csv"},
        {{survey, "--x", "red", "--y", "green", "-o", dir.filePath("no/map.png")}, 1, "no/map.png"},
        // Neither the survey, nor its sidecar, nor a pipe is replaced by the map.
        {{survey, "--x", "red", "--y", "green", "-o", survey}, 1, "it is the survey, which would be lost"},
        {{survey, "--x", "red", "--y", "green", "-o", survey + ".json"}, 1, "it is the survey's sidecar"},
        {{survey, "--x", "red", "--y", "green", "-o", fifo}, 1, "pipe.png\": Not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const Finished run = SurveyMap(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_TRUE(run.err.contains(c.message)) << run.err.toStdString();
        EXPECT_FALSE(QFile::exists(map));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2); // the survey and its sidecar only
        struct stat pipe {};
        EXPECT_TRUE(::stat(QFile::encodeName(fifo).constData(), &pipe) == 0 && S_ISFIFO(pipe.st_mode));
        EXPECT_NO_THROW(ReadSurveyFile(survey.toStdString())); // the survey as it was
    }
}

TEST(SurveyMapCommand, TheHelpAndTheManualListIt) {
    QProcess process;
    process.start(CHROMATA_RUN, {"--help"});
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_TRUE(
        process.readAllStandardOutput().contains("chromata-run survey-map SURVEY.csv --x AXIS --y AXIS"));
    // The same QProcess is used again, which works only because the first program has finished.
    process.start(CHROMATA_RUN, {"survey-map", "--help"});
    ASSERT_TRUE(process.waitForFinished(30000));
    const QByteArray help = process.readAllStandardOutput();
    for (const char* option :
         {"--x AXIS", "--y AXIS", "--where AXIS=VALUE", "--scale S", "-o, --output MAP.png"})
        EXPECT_TRUE(help.contains(option)) << option;
    QFile manual(CHROMATA_SOURCE_DIR "/packaging/chromata-run.h2m");
    ASSERT_TRUE(manual.open(QIODevice::ReadOnly));
    // In the literal, `\\-` is a backslash and a hyphen, the roff spelling of a plain minus sign,
    // so this matches the manual's source and not its formatted text.
    EXPECT_TRUE(manual.readAll().contains("chromata\\-run survey\\-map"));
}
