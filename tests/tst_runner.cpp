// chromata-run from outside: its pictures against the window after the same Open and Steps, its frames,
// text chunks and atlas tiles, and its exit status and message for bad usage and unreadable files.
#include "Atlas.h"
#include "Progress.h"
#include "Run.h"
#include "RunOptions.h"
#include "SweepPath.h"
#include "WindowFixture.h"
#include "WorldPng.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QProcess>

#include <memory>

namespace {

const QString Sample = QStringLiteral(CHROMATA_SOURCE_DIR "/samples/colour-wheel.bmp");

struct Finished {
    int status = -1;
    QString out, err;
};

Finished RunRunner(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral(CHROMATA_RUN), arguments);
    Finished f;
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit) {
        ADD_FAILURE() << "chromata-run did not finish: " << arguments.join(u' ').toStdString();
        process.kill();
        return f;
    }
    f.status = process.exitCode();
    f.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    f.err = QString::fromLocal8Bit(process.readAllStandardError());
    return f;
}

QImage ReadPng(const QString& path) {
    return QImage(path).convertToFormat(QImage::Format_RGB32);
}

// True when pixel (x, y) of `image` is cell (x, y) of the world's current planes.
bool HoldsWorld(const QImage& image, const TWorld& w) {
    if (image.size() != QSize(GridSize, GridSize))
        return false;
    for (int x = 0; x < GridSize; ++x)
        for (int y = 0; y < GridSize; ++y) {
            const int i = PlaneIndex(x, y);
            if (image.pixel(x, y) != qRgb(w.CurrentRed[i], w.CurrentGreen[i], w.CurrentBlue[i]))
                return false;
        }
    return true;
}

// The runner's own run, in this process: the sample after `generations` generations.
std::unique_ptr<TWorld> RunHere(int rule, std::array<int, 3> divisors, std::int32_t generations) {
    TBitmap picture;
    OpenRunPicture(picture, Sample, false);
    auto world = std::make_unique<TWorld>();
    ResetRun(*world, picture, rule, divisors);
    RunGenerations(*world, generations);
    return world;
}

class RunnerVsWindow : public WindowTest, public ::testing::WithParamInterface<int> {};

// The window: Open the sample, choose the rule and divisors, Step 30 times. The runner with the same
// settings writes, at scale 1, the world's cells and, at scale 4, what the display area shows.
TEST_P(RunnerVsWindow, PicturesAtScaleOneAndFourAreTheWorldAndTheDisplay) {
    const int rule = GetParam();
    const int steps = 30;
    Load(Sample);
    Form().ComboBoxRule->setCurrentIndex(rule);
    Form().TrackBarRed->setValue(40);
    Form().TrackBarGreen->setValue(97);
    Form().TrackBarBlue->setValue(200);
    for (int i = 0; i < steps; ++i)
        StepOnce();
    QApplication::processEvents();

    const QString one = Path("one.png"), four = Path("four.png");
    const QStringList common{"-q",        "-r", QString::number(rule), "-d",
                             "40,97,200", "-n", QString::number(steps)};
    ASSERT_EQ(RunRunner(common + QStringList{"-o", one, Sample}).status, 0);
    ASSERT_EQ(RunRunner(common + QStringList{"--scale", "4", "-o", four, Sample}).status, 0);

    EXPECT_TRUE(HoldsWorld(ReadPng(one), World));
    const QImage shown = Shown();
    ASSERT_EQ(shown.size(), QSize(800, 800));
    EXPECT_EQ(ReadPng(four), shown);
}

INSTANTIATE_TEST_SUITE_P(EachRule, RunnerVsWindow, ::testing::Range(0, 4),
                         [](const auto& info) { return "Rule" + std::to_string(info.param); });

class RunnerFiles : public ::testing::Test {
protected:
    QTemporaryDir dir_;
    QString Path(const QString& name) const { return dir_.filePath(name); }
};

TEST_F(RunnerFiles, FramesHoldEveryKthGenerationAndEveryPictureCarriesItsTextChunks) {
    const QString frames = Path("frames/deeper");
    const Finished f = RunRunner({"-q", "-r", "1", "-d", "9,50,131", "-n", "25", "--every", "10", "--frames",
                                  frames, "-o", Path("last.png"), Sample});
    ASSERT_EQ(f.status, 0) << f.err.toStdString();
    EXPECT_EQ(f.err, "");
    EXPECT_EQ(QDir(frames).entryList(QDir::Files, QDir::Name),
              QStringList({"gen-000000.png", "gen-000010.png", "gen-000020.png"}));

    const std::pair<QString, int> written[] = {{frames + "/gen-000000.png", 0},
                                               {frames + "/gen-000010.png", 10},
                                               {frames + "/gen-000020.png", 20},
                                               {Path("last.png"), 25}};
    for (const auto& [file, generation] : written) {
        SCOPED_TRACE(file.toStdString());
        QImageReader reader(file);
        EXPECT_EQ(reader.text("Software"), "Chromata " CHROMATA_VERSION);
        EXPECT_EQ(reader.text("Chromata.Rule"), "1");
        EXPECT_EQ(reader.text("Chromata.Divisors"), "9,50,131");
        EXPECT_EQ(reader.text("Chromata.Generation"), QString::number(generation));
        EXPECT_EQ(reader.text("Chromata.Source"), "colour-wheel.bmp");
        EXPECT_TRUE(HoldsWorld(reader.read().convertToFormat(QImage::Format_RGB32),
                               *RunHere(1, {9, 50, 131}, generation)));
    }
}

TEST_F(RunnerFiles, AVideoIsWrittenWholeBesideTheOtherOutputs) {
    const QString video = Path("run.mp4");
    ASSERT_EQ(RunRunner({"-q", "-n", "6", "--every", "2", "--scale", "2", "--video", video, Sample}).status,
              0);
    QFile file(video);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.read(8).mid(4), "ftyp"); // an MP4 file, complete (frames are counted in tst_export)
    EXPECT_FALSE(QFile::exists(video + ".part"));
    // An unwritable video fails before the run and leaves nothing.
    const Finished failed = RunRunner({"-q", "-n", "6", "--video", Path("none/run.mp4"), Sample});
    EXPECT_EQ(failed.status, 1);
    EXPECT_TRUE(failed.err.contains(Path("none/run.mp4"))) << failed.err.toStdString();
}

TEST_F(RunnerFiles, EachAtlasTileIsASingleRunWhateverTheNumberOfThreads) {
    const QStringList atlas{
        "-q", "-r", "2", "-n", "12", "--scale", "2", "--x", "rule=0,3", "--y", "red=20:200:90", Sample};
    ASSERT_EQ(RunRunner(atlas + QStringList{"-j", "1", "--atlas", Path("j1.png")}).status, 0);
    ASSERT_EQ(RunRunner(atlas + QStringList{"-j", "3", "--atlas", Path("j3.png")}).status, 0);
    const QImage one = ReadPng(Path("j1.png")), three = ReadPng(Path("j3.png"));
    EXPECT_EQ(one, three);

    const TParsedCommandLine parsed =
        ParseCommandLine(QStringList{"chromata-run", "--atlas", "atlas.png"} + atlas);
    ASSERT_EQ(parsed.kind, TParsedCommandLine::TKind::Run);
    const TAtlasLayout layout(parsed.options);
    ASSERT_EQ(layout.Columns(), 2);
    ASSERT_EQ(layout.Rows(), 3);
    EXPECT_EQ(one.size(), layout.Size());
    const int rules[] = {0, 3}, reds[] = {20, 110, 200};
    for (int column = 0; column < 2; ++column)
        for (int row = 0; row < 3; ++row) {
            SCOPED_TRACE(testing::Message() << "column " << column << ", row " << row);
            const auto world = RunHere(rules[column], {reds[row], 185, 190}, 12);
            EXPECT_EQ(one.copy(layout.Tile(column, row)), WorldImage(*world, 2));
        }
    // The labels are written above and left of the tiles.
    auto inked = [&](QRect band) {
        for (int y = band.top(); y <= band.bottom(); ++y)
            for (int x = band.left(); x <= band.right(); ++x)
                if (qGray(one.pixel(x, y)) < 128)
                    return true;
        return false;
    };
    EXPECT_TRUE(inked(QRect(layout.Tile(1, 0).x(), 0, layout.Tile(1, 0).width(), layout.Tile(1, 0).y())));
    EXPECT_TRUE(inked(QRect(0, layout.Tile(0, 2).y(), layout.Tile(0, 2).x(), layout.Tile(0, 2).height())));
}

// The atlas's tiles on three threads while the bar's own thread draws what they count: every
// generation counted, the last line drawn whole, the same atlas as on one thread.
TEST(RunnerThreads, AnAtlasOnThreeThreadsCountsEveryGenerationOnItsBar) {
    const TParsedCommandLine parsed = ParseCommandLine({"chromata-run", "-n", "30", "--atlas", "atlas.png",
                                                        "--x", "rule=0:3", "--y", "red=20:200:90", Sample});
    ASSERT_EQ(parsed.kind, TParsedCommandLine::TKind::Run);
    const TRunOptions& options = parsed.options;
    TBitmap picture;
    OpenRunPicture(picture, Sample, false);
    auto start = std::make_unique<TWorld>();
    ResetRun(*start, picture, options.rule, options.divisors);
    const std::int64_t total = std::int64_t{TAtlasLayout(options).Tiles()} * 30;
    testing::internal::CaptureStderr();
    QImage three;
    {
        TProgress progress(total, "generations", true);
        three = MakeAtlas(options, *start, 3, &progress);
        progress.Finish();
        EXPECT_EQ(progress.Done(), total);
    }
    const std::string bar = testing::internal::GetCapturedStderr();
    const std::string last = bar.substr(bar.rfind('\r') + 1);
    EXPECT_EQ(last.rfind("[##############################] " + std::to_string(total) + "/" +
                             std::to_string(total) + " generations",
                         0),
              0u)
        << bar;
    EXPECT_EQ(last.back(), '\n');
    EXPECT_EQ(three, MakeAtlas(options, *start, 1));
}

// CHROMATA_CPU, read when the runner starts, picks the sweep's path: the same pictures on each, and
// a value it cannot follow gives one line on stderr and the widest path.
TEST_F(RunnerFiles, ChromataCpuPicksThePathAndAnUnknownOneFallsBackWithALine) {
    ASSERT_EQ(RunRunner({"-q", "-r", "1", "-n", "20", "-o", Path("best.png"), Sample}).status, 0);
    const QImage best = ReadPng(Path("best.png"));
    for (const char* value : {"baseline", "avx2", "avx512", "sse9"}) {
        SCOPED_TRACE(value);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("CHROMATA_CPU", value);
        const QString out = Path(QString(value) + ".png");
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(CHROMATA_RUN), {"-q", "-r", "1", "-n", "20", "-o", out, Sample});
        ASSERT_TRUE(process.waitForFinished(120000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);
        const std::string warning = ChooseSweepPath(value, BestSweepPath()).warning;
        EXPECT_EQ(process.readAllStandardError().toStdString(), warning.empty() ? warning : warning + "\n");
        EXPECT_EQ(ReadPng(out), best);
    }
}

TEST_F(RunnerFiles, UnreadablePicturesAndUnwritableFilesGiveStatusOneAndALineNamingTheFile) {
    const QString garbage = Path("garbage.bmp"), short_ = Path("short.bmp");
    ASSERT_TRUE(BmpWriter::WriteFile(garbage, "this is not a picture"));
    ASSERT_TRUE(BmpWriter::WriteBmp(
        short_, BmpWriter::MakePicture(200, 120, [](int, int) { return qRgb(9, 9, 9); })));
    const std::pair<QStringList, QString> cases[] = {
        {{Path("missing.bmp")}, Path("missing.bmp")},
        {{garbage}, garbage},
        {{short_}, short_},
        {{"-o", Path("no/such/folder/out.png"), Sample}, Path("no/such/folder/out.png")},
    };
    for (const auto& [arguments, file] : cases) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        const Finished f = RunRunner(QStringList{"-q"} + arguments);
        EXPECT_EQ(f.status, 1);
        EXPECT_EQ(f.err.count(u'\n'), 1) << f.err.toStdString();
        EXPECT_TRUE(f.err.contains(u'"' + file + u'"')) << f.err.toStdString();
    }
    EXPECT_FALSE(QFile::exists(Path("no/such/folder/out.png")));
}

TEST_F(RunnerFiles, HelpAndVersionSucceed) {
    const Finished help = RunRunner({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.startsWith("Usage: chromata-run [options] PICTURE\n"));
    for (const char* option :
         {"--rule", "--divisors", "--generations", "--fit", "--output", "--scale", "--frames", "--video",
          "--every", "--atlas", "--x", "--y", "--jobs", "--quiet"})
        EXPECT_TRUE(help.out.contains(option)) << option;
    const Finished version = RunRunner({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "chromata-run " CHROMATA_VERSION "\n");
}

struct UsageCase {
    const char* name;
    QStringList arguments;
    const char* says;
    bool picture = true; // the sample picture is added last
};

void PrintTo(const UsageCase& c, std::ostream* os) {
    *os << c.name;
}

class RunnerUsage : public RunnerFiles, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(RunnerUsage, GivesStatusTwoWhatIsWrongAndTheUsageLine) {
    const UsageCase& c = GetParam();
    QStringList arguments = c.arguments;
    arguments.replaceInStrings("OUT", Path("out.png"));
    if (c.picture)
        arguments.append(Sample);
    const Finished f = RunRunner(arguments);
    EXPECT_EQ(f.status, 2);
    EXPECT_TRUE(f.err.startsWith(QStringLiteral("chromata-run: ") + c.says)) << f.err.toStdString();
    EXPECT_TRUE(f.err.contains("\nUsage: chromata-run [options] PICTURE\n")) << f.err.toStdString();
    EXPECT_FALSE(QFile::exists(Path("out.png")));
}

INSTANTIATE_TEST_SUITE_P(
    Errors, RunnerUsage,
    ::testing::Values(
        UsageCase{"RuleAbove3", {"-r", "4", "-o", "OUT"}, "the rule must be 0..3, not 4"},
        UsageCase{"RuleBelow0", {"--rule=-1", "-o", "OUT"}, "the rule must be 0..3, not -1"},
        UsageCase{"RuleNotANumber", {"-r", "two", "-o", "OUT"}, "the rule must be a whole number"},
        UsageCase{"DivisorZero", {"-d", "0,185,190", "-o", "OUT"}, "the red divisor must be 1..200, not 0"},
        UsageCase{"DivisorAbove200",
                  {"-d", "180,185,201", "-o", "OUT"},
                  "the blue divisor must be 1..200, not 201"},
        UsageCase{"TwoDivisors", {"-d", "180,185", "-o", "OUT"}, "--divisors must be three values"},
        UsageCase{"ScaleAbove8", {"--scale", "9", "-o", "OUT"}, "--scale must be 1..8, not 9"},
        UsageCase{"EveryZero", {"--every", "0", "-o", "OUT"}, "--every must be 1.."},
        UsageCase{"NegativeGenerations", {"-n", "-5", "-o", "OUT"}, "the number of generations must be 0.."},
        UsageCase{"MalformedList",
                  {"--atlas", "OUT", "--x", "red=1,,3"},
                  "--x: a list is values separated by commas"},
        UsageCase{"MalformedRange",
                  {"--atlas", "OUT", "--y", "blue=20:10:5"},
                  "--y: a range must not end before it starts"},
        UsageCase{
            "RangeOfFourParts", {"--atlas", "OUT", "--y", "blue=1:2:3:4"}, "--y: a range is first:last:step"},
        UsageCase{"UnknownAxis",
                  {"--atlas", "OUT", "--x", "hue=1,2"},
                  "--x: the axis must be rule, red, green or blue"},
        UsageCase{"AxisValueOutOfRange",
                  {"--atlas", "OUT", "--x", "rule=0,4"},
                  "--x rule value must be 0..3, not 4"},
        UsageCase{"AxisTwice",
                  {"--atlas", "OUT", "--x", "red=1,2", "--y", "red=3,4"},
                  "the atlas axis red is given twice"},
        UsageCase{
            "XTwice", {"--atlas", "OUT", "--x", "red=1,2", "--x", "green=3,4"}, "--x given more than once"},
        UsageCase{"MoreThan1000Tiles",
                  {"--atlas", "OUT", "--x", "red=1:200", "--y", "green=1:6"},
                  "the atlas would have 1200 tiles; at most 1000"},
        UsageCase{"AtlasWithoutAxes", {"--atlas", "OUT"}, "--atlas needs --x"},
        UsageCase{"AxesWithoutAtlas", {"--x", "red=1,2", "-o", "OUT"}, "--x and --y lay out an atlas"},
        UsageCase{
            "JobsZero", {"--atlas", "OUT", "--x", "red=1,2", "-j", "0"}, "--jobs must be 1..256, not 0"},
        UsageCase{"NoPicture", {"-o", "OUT"}, "no PICTURE given", false},
        UsageCase{"UnknownOption", {"--frobnicate", "-o", "OUT"}, "Unknown option 'frobnicate'"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
