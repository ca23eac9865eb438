// SPDX-License-Identifier: MIT
// chromata-run from outside: its pictures against the window after the same Open and Steps, its frames,
// text chunks and atlas tiles, and its exit status and message for bad usage and unreadable files.
#include "Atlas.h"
#include "FrameSink.h"
#include "PerCellRule.h"
#include "Progress.h"
#include "RandomWorld.h"
#include "ReferenceGeneration.h"
#include "RuleFile.h"
#include "Run.h"
#include "RunOptions.h"
#include "SizedRun.h"
#include "SweepPath.h"
#include "VideoReader.h"
#include "WindowFixture.h"
#include "WorldPng.h"
#include "YuvConversion.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QProcess>

#include <cerrno>
#include <csignal>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <system_error>
#include <thread>

namespace {

// The path is absolute and fixed when the tests are built, so the runner finds the picture from
// whatever folder it is started in. Only the file name, "colour-wheel.bmp", is expected back in
// the "Chromata.Source" chunk.
const QString Sample = QStringLiteral(CHROMATA_SOURCE_DIR "/samples/colour-wheel.bmp");

// What one call of the runner left behind. The status stays -1 when the runner did not end by
// itself, which matches none of the statuses 0, 1 and 2 that the tests expect, so a caller's own
// check fails too.
struct Finished {
    int status = -1;
    QString out, err;
};

// Starts the built program and blocks until it ends, for up to two minutes. An empty workingFolder
// leaves the child in the test's own current folder. A relative output name lands in whichever
// folder applies, so tests pass full paths or give their temporary folder.
Finished RunRunner(const QStringList& arguments, const QString& workingFolder = QString()) {
    QProcess process;
    process.setWorkingDirectory(workingFolder);
    process.start(QStringLiteral(CHROMATA_RUN), arguments);
    Finished f;
    // waitForFinished is false for a program that did not start as well as for one that took too
    // long. A crash is tested apart, since exitCode() means nothing after one. ADD_FAILURE is used
    // because an ASSERT cannot stand in a function that returns a value.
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

// QImage's == calls two images different when their formats differ, so everything read from a file
// is brought to one format first. A file that cannot be read gives a null image, which HoldsWorld
// refuses by its size.
QImage ReadPng(const QString& path) {
    return QImage(path).convertToFormat(QImage::Format_RGB32);
}

// True when pixel (x, y) of `image` is cell (x, y) of the world's current planes.
bool HoldsWorld(const QImage& image, const TWorld& w) {
    // The size is settled before any pixel is read: pixel() is valid only inside the image, and a
    // picture written at another scale must count as different, not be compared in one corner.
    if (image.size() != QSize(GridSize, GridSize))
        return false;
    for (int x = 0; x < GridSize; ++x)
        for (int y = 0; y < GridSize; ++y) {
            const int i = PlaneIndex(x, y);
            // Both sides carry an alpha of 255: qRgb sets it, and pixel() returns it for
            // Format_RGB32. The images handed in are therefore converted to that format first, as
            // an image with real alpha could differ here though its colours agree.
            if (image.pixel(x, y) != qRgb(w.CurrentRed[i], w.CurrentGreen[i], w.CurrentBlue[i]))
                return false;
        }
    return true;
}

// The runner's own run, in this process: the sample after `generations` generations.
std::unique_ptr<TWorld> RunHere(int rule, std::array<int, 3> divisors, std::int64_t generations) {
    TBitmap picture;
    OpenRunPicture(picture, Sample, false);
    auto world = std::make_unique<TWorld>();
    ResetRun(*world, picture, RuleChoice::BuiltIn(rule), divisors);
    RunGenerations(*world, generations);
    return world;
}

// Joins the window fixture with a rule number as the parameter, so each rule gets a window set up
// anew and a failure names its rule.
class RunnerVsWindow : public WindowTest, public ::testing::WithParamInterface<int> {};

// The window: Open the sample, choose the rule and divisors, Step 30 times. The runner with the same
// settings writes, at scale 1, the world's cells and, at scale 4, what the display area shows.
TEST_P(RunnerVsWindow, PicturesAtScaleOneAndFourAreTheWorldAndTheDisplay) {
    const int rule = GetParam();
    const int steps = 30;
    Load(Sample);
    // The same number serves as the index in the combo box and as the runner's -r below, so the
    // test also holds the box's order to the runner's numbering. Reordering the box would make the
    // pictures differ.
    Form().ComboBoxRule->setCurrentIndex(rule);
    Form().TrackBarRed->setValue(40);
    Form().TrackBarGreen->setValue(97);
    Form().TrackBarBlue->setValue(200);
    for (int i = 0; i < steps; ++i)
        StepOnce();
    // Delivers what the steps left waiting in the event queue before the display is read below.
    QApplication::processEvents();

    const QString one = Path("one.png"), four = Path("four.png");
    // The settings repeat those made in the window: 40, 97 and 200 are the three track bars in the
    // order red, green, blue. Both runs start again from the picture, so the second does not go on
    // from the first.
    const QStringList common{"-q",        "-r", QString::number(rule), "-d",
                             "40,97,200", "-n", QString::number(steps)};
    ASSERT_EQ(RunRunner(common + QStringList{"-o", one, Sample}).status, 0);
    ASSERT_EQ(RunRunner(common + QStringList{"--scale", "4", "-o", four, Sample}).status, 0);

    EXPECT_TRUE(HoldsWorld(ReadPng(one), World));
    const QImage shown = Shown();
    // 800 is four pixels for each of the 200 cells on a side. Asserting the size first tells a
    // display of another size apart from one that shows wrong colours.
    ASSERT_EQ(shown.size(), QSize(800, 800));
    // This needs Shown() to be in Format_RGB32 like ReadPng's result, since images of different
    // formats are never equal.
    EXPECT_EQ(ReadPng(four), shown);
}

// "New Random World With Seed..." in the window and --random in the runner start from the same world,
// and both record it as "random:S".
TEST_F(WindowTest, ARandomWorldIsTheSameInTheWindowAndTheRunner) {
    // The seed lies above 2^63 - 1 (about 9.22e18) and below 2^64 (about 1.84e19), so it comes
    // through only if both programs keep it as an unsigned 64-bit number.
    const QString seed = QStringLiteral("12345678901234567890");
    // The handler has to be in place before the action is triggered, because the dialog it fills
    // in comes up during trigger(). The field is found by its object name, "Seed", which the
    // dialog must therefore keep.
    OnNextModal([seed](QWidget* modal) {
        auto* edit = modal->findChild<QLineEdit*>("Seed");
        ASSERT_NE(edit, nullptr);
        edit->setText(seed);
        static_cast<QDialog*>(modal)->accept();
    });
    Form().ActionNewRandomWorldWithSeed->trigger();
    const QString one = Path("random.png");
    // With -n 0 the picture is the starting world itself, so a difference points at the random
    // filling and not at the generations after it. No picture is named, as --random takes its
    // place.
    ASSERT_EQ(RunRunner({"-q", "-n", "0", "--random", seed, "-o", one}).status, 0);
    EXPECT_TRUE(HoldsWorld(ReadPng(one), World));
    EXPECT_EQ(QImageReader(one).text("Chromata.Source"), "random:" + seed);
}

INSTANTIATE_TEST_SUITE_P(EachRule, RunnerVsWindow, ::testing::Range(0, BuiltInRuleCount),
                         [](const auto& info) { return "Rule" + std::to_string(info.param); });

class RunnerFiles : public ::testing::Test {
protected:
    QTemporaryDir dir_;
    QString Path(const QString& name) const { return dir_.filePath(name); }
    QStringList Entries() const {
        return QDir(dir_.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
};

TEST_F(RunnerFiles, FramesHoldEveryKthGenerationAndEveryPictureCarriesItsTextChunks) {
    // Neither "frames" nor "deeper" exists yet, so the runner has to create both levels.
    const QString frames = Path("frames/deeper");
    const Finished f = RunRunner({"-q", "-r", "1", "-d", "9,50,131", "-n", "25", "--every", "10", "--frames",
                                  frames, "-o", Path("last.png"), Sample});
    ASSERT_EQ(f.status, 0) << f.err.toStdString();
    EXPECT_EQ(f.err, "");
    // The whole list is compared, so a frame too many fails as well as one too few. 25 is no
    // multiple of 10: the run's last generation must appear in last.png and not as a frame.
    EXPECT_EQ(QDir(frames).entryList(QDir::Files, QDir::Name),
              QStringList({"gen-000000.png", "gen-000010.png", "gen-000020.png"}));

    const std::pair<QString, int> written[] = {{frames + "/gen-000000.png", 0},
                                               {frames + "/gen-000010.png", 10},
                                               {frames + "/gen-000020.png", 20},
                                               {Path("last.png"), 25}};
    for (const auto& [file, generation] : written) {
        SCOPED_TRACE(file.toStdString());
        // One reader gives both the text chunks and, through read() at the end, the pixels, so
        // what a file says of itself and what it shows are checked against the same generation.
        // The expected world is computed from the start for each file.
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
    // An MP4 file begins with a four-byte length followed by the type of its first box, so bytes 4
    // to 7 read "ftyp".
    EXPECT_EQ(file.read(8).mid(4), "ftyp"); // an MP4 file, complete (frames are counted in tst_export)
    // Hidden entries are listed too, so a temporary file left beside the video would show up. The
    // check stands before the next run because that one adds a second file to this folder.
    EXPECT_EQ(QDir(Path("")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"run.mp4"});
    // A name FFmpeg would take for its standard-output protocol is a file in the current folder.
    const Finished piped = RunRunner({"-q", "-n", "2", "--video", "pipe:1", Sample}, dir_.path());
    // The run was started in the temporary folder, so a relative name ends up there. Video bytes
    // sent to standard output instead would show in `out`, and the file opened next would be
    // missing.
    EXPECT_EQ(piped.status, 0) << piped.err.toStdString();
    EXPECT_TRUE(piped.out.isEmpty());
    QFile pipeNamed(Path("pipe:1"));
    ASSERT_TRUE(pipeNamed.open(QIODevice::ReadOnly));
    EXPECT_EQ(pipeNamed.read(8).mid(4), "ftyp");
    // An unwritable video fails before the run and leaves nothing.
    const Finished failed = RunRunner({"-q", "-n", "6", "--video", Path("none/run.mp4"), Sample});
    EXPECT_EQ(failed.status, 1);
    EXPECT_TRUE(failed.err.contains(Path("none/run.mp4"))) << failed.err.toStdString();
}

// Ctrl+C during a recording: the runner ends by the signal, as it always did, and its temporary video
// (soon hundreds of megabytes) goes with it.
TEST_F(RunnerFiles, AVideoInterruptedBySigintLeavesNoTemporaryFile) {
    QProcess process;
    process.setChildProcessModifier([] { std::signal(SIGINT, SIG_DFL); }); // as a terminal starts it
    process.start(QStringLiteral(CHROMATA_RUN),
                  {"-q", "-n", "1000000", "--scale", "8", "--video", Path("run.mp4"), Sample});
    ASSERT_TRUE(process.waitForStarted());
    const bool recording = QTest::qWaitFor([&] { return !Entries().isEmpty(); }, 60000);
    if (recording)
        kill(pid_t(process.processId()), SIGINT);
    else
        process.kill();
    ASSERT_TRUE(process.waitForFinished(60000));
    ASSERT_TRUE(recording) << "no temporary file appeared";
    EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(process.exitCode(), SIGINT);
    EXPECT_EQ(Entries(), QStringList());
}

// A run or a survey killed outright (SIGKILL, a power cut, a scheduler's kill during the final rename)
// leaves its temporary files; the same command again removes them as it writes.
TEST_F(RunnerFiles, TheNextRunRemovesWhatAKilledOneLeftBesideItsPictureVideoAndSurvey) {
    const QStringList commands[] = {
        {"-q", "-n", "3", "-o", Path("world.png"), "--video", Path("run.mp4"), Sample},
        {"survey", Sample, "-n", "2", "--rules", "0", "-q", "-o", Path("out.csv")},
    };
    const QStringList written[] = {{"run.mp4", "world.png"}, {"out.csv", "out.csv.json"}};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(commands[i].join(u' ').toStdString());
        for (const QString& name : written[i]) {
            QFile left(Path("." + name + ".Kil1edRun0.tmp"));
            ASSERT_TRUE(left.open(QIODevice::WriteOnly) && left.write("part") == 4);
        }
        ASSERT_EQ(RunRunner(commands[i]).status, 0);
        EXPECT_EQ(Entries(), written[i]);
        for (const QString& name : written[i])
            QFile::remove(Path(name));
    }
}

// A device, a pipe or a folder at an output's name stops the run (or survey, or merge) as its options
// are read, with status 1 and the file's name: before any frame, part file or run, and the thing at
// that name stays as it was.
TEST_F(RunnerFiles, AnOutputThatIsNotARegularFileStopsTheRunBeforeItStarts) {
    ASSERT_EQ(RunRunner({"survey", Sample, "-n", "2", "--rules", "0", "-q", "-o", Path("shard.csv")}).status,
              0);
    ASSERT_EQ(mkfifo(QFile::encodeName(Path("fifo")).constData(), 0600), 0);
    ASSERT_EQ(mkfifo(QFile::encodeName(Path("out.csv.part")).constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkdir(Path("folder")));
    // Only root may make a device: a null device of our own, the one whose replacement was first seen.
    const bool device =
        mknod(QFile::encodeName(Path("null")).constData(), S_IFCHR | 0600, makedev(1, 3)) == 0;
    const QStringList before = Entries();
    const struct {
        QStringList arguments;
        const char* refused;
        const char* reason;
    } cases[] = {
        {{"-q", "-n", "5", "--frames", Path("frames"), "-o", Path("fifo"), Sample},
         "fifo",
         "Not a regular file"},
        {{"-q", "-n", "5", "--frames", Path("frames"), "--video", Path("fifo"), Sample},
         "fifo",
         "Not a regular file"},
        {{"-q", "-n", "5", "--frames", Path("frames"), "-o", Path("folder"), Sample},
         "folder",
         "Is a directory"},
        {{"-q", "-n", "5", "--frames", Path("frames"), "-o", Path("null"), Sample},
         "null",
         "Not a regular file"},
        {{"-q", "-n", "5", "--atlas", Path("fifo"), "--x", "rule=0,1", Sample}, "fifo", "Not a regular file"},
        {{"survey", Sample, "-n", "5", "--rules", "0", "-q", "-o", Path("fifo")},
         "fifo",
         "Not a regular file"},
        {{"survey", Sample, "-n", "5", "--rules", "0", "-q", "-o", Path("out.csv")},
         "out.csv.part",
         "Not a regular file"},
        {{"survey-merge", "-o", Path("fifo"), Path("shard.csv")}, "fifo", "Not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        if (QLatin1String(c.refused) == QLatin1String("null") && !device)
            continue;
        const Finished f = RunRunner(c.arguments);
        EXPECT_EQ(f.status, 1);
        EXPECT_EQ(f.err,
                  QStringLiteral("chromata-run: Cannot write \"%1\": %2\n").arg(Path(c.refused), c.reason));
        EXPECT_EQ(Entries(), before);
    }
    for (const auto& [name, type] :
         {std::pair{"fifo", S_IFIFO}, {"out.csv.part", S_IFIFO}, {"folder", S_IFDIR}}) {
        struct stat status {};
        ASSERT_EQ(lstat(QFile::encodeName(Path(name)).constData(), &status), 0);
        EXPECT_EQ(status.st_mode & S_IFMT, mode_t(type)) << name;
    }
}

TEST_F(RunnerFiles, EachAtlasTileIsASingleRunWhateverTheNumberOfThreads) {
    // Two columns for rules 0 and 3, and three rows, since 20:200:90 gives 20, 110 and 200: six
    // tiles. The -r 2 is replaced by the axis, and as neither column is rule 2, a tile that kept
    // it would differ from the run it is compared with.
    const QStringList atlas{
        "-q", "-r", "2", "-n", "12", "--scale", "2", "--x", "rule=0,3", "--y", "red=20:200:90", Sample};
    ASSERT_EQ(RunRunner(atlas + QStringList{"-j", "1", "--atlas", Path("j1.png")}).status, 0);
    ASSERT_EQ(RunRunner(atlas + QStringList{"-j", "3", "--atlas", Path("j3.png")}).status, 0);
    const QImage one = ReadPng(Path("j1.png")), three = ReadPng(Path("j3.png"));
    EXPECT_EQ(one, three);

    // The same arguments are parsed in this process to get the layout, which tells where each tile
    // lies in the picture. The program's name comes first, as on a real command line.
    const TParsedCommandLine parsed =
        ParseCommandLine(QStringList{"chromata-run", "--atlas", "atlas.png"} + atlas);
    ASSERT_EQ(parsed.kind, TParsedCommandLine::TKind::Run);
    const TAtlasLayout layout(parsed.options);
    // The counts are asserted, not just expected, because the loops below index tiles and the
    // arrays of values by them.
    ASSERT_EQ(layout.Columns(), 2);
    ASSERT_EQ(layout.Rows(), 3);
    EXPECT_EQ(one.size(), layout.Size());
    const int rules[] = {0, 3}, reds[] = {20, 110, 200};
    for (int column = 0; column < 2; ++column)
        for (int row = 0; row < 3; ++row) {
            SCOPED_TRACE(testing::Message() << "column " << column << ", row " << row);
            // Each tile is held against a run of its own from the start. Red comes from the row's
            // value; 185 and 190 are the green and blue divisors when no -d is given.
            const auto world = RunHere(rules[column], {reds[row], 185, 190}, 12);
            EXPECT_EQ(one.copy(layout.Tile(column, row)), WorldImage(*world, 2));
        }
    // The labels are written above and left of the tiles.
    auto inked = [&](QRect band) {
        // QRect's right() and bottom() are the last column and row inside it, hence the <= in both
        // loops. One pixel darker than mid grey is enough to count as writing.
        for (int y = band.top(); y <= band.bottom(); ++y)
            for (int x = band.left(); x <= band.right(); ++x)
                if (qGray(one.pixel(x, y)) < 128)
                    return true;
        return false;
    };
    // The first band reaches from the picture's top edge down to the tile of the second column,
    // the other from the left edge to the tile of the third row. Taking a later column and row
    // shows that labels are not written for the first ones alone.
    EXPECT_TRUE(inked(QRect(layout.Tile(1, 0).x(), 0, layout.Tile(1, 0).width(), layout.Tile(1, 0).y())));
    EXPECT_TRUE(inked(QRect(0, layout.Tile(0, 2).y(), layout.Tile(0, 2).x(), layout.Tile(0, 2).height())));
}

// A thread that cannot start, after others have: the started ones stop and are joined (a joinable
// thread left behind ends the program), and the failure comes out of MakeAtlas as it was.
TEST(Atlas, AThreadThatCannotStartStopsTheOthersAndFails) {
    const TParsedCommandLine parsed = ParseCommandLine({"chromata-run", "-n", "40", "--atlas", "atlas.png",
                                                        "--x", "red=1:200:10", "--y", "rule=0:3", Sample});
    ASSERT_EQ(parsed.kind, TParsedCommandLine::TKind::Run);
    TBitmap picture;
    OpenRunPicture(picture, Sample, false);
    auto world = std::make_unique<TWorld>();
    ResetRun(*world, picture, RuleChoice::BuiltIn(0), {180, 185, 190});
    for (int started : {0, 1, 2}) {
        SCOPED_TRACE(testing::Message() << started << " thread(s) started");
        int starts = 0;
        // The threads that start wait for the failing start, so a busy machine that holds this thread
        // back cannot let them draw the atlas before it fails.
        std::promise<void> failed;
        const std::shared_future<void> gate = failed.get_future().share();
        const TThreadStart failing = [&](std::function<void()> work) {
            if (starts++ == started) {
                failed.set_value();
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            }
            return std::thread([gate, work = std::move(work)] {
                gate.wait();
                work();
            });
        };
        TProgress progress(80 * 40, "generations", false);
        try {
            MakeAtlas(parsed.options, *world, 4, &progress, failing);
            ADD_FAILURE() << "the atlas was made";
        } catch (const std::system_error& e) {
            EXPECT_EQ(e.code(), std::errc::resource_unavailable_try_again);
        }
        // The threads that started stopped after a tile or so (a tile is 40 generations), far from the
        // atlas's 80.
        EXPECT_LE(progress.Done(), started * 10 * 40);
    }
}

// Whatever fails in the runner ends it with status 1 and one line saying why. Here no thread can start:
// each would want a stack larger than the address space.
TEST_F(RunnerFiles, AFailureOfAnyKindGivesStatusOneAndItsMessage) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // GCC announces its sanitizers by macros, Clang through __has_feature. The latter stands in an
    // #if of its own, since a compiler without it could not parse a condition that used it.
    GTEST_SKIP() << "the sanitizers lay out memory for a stack of the usual size";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    GTEST_SKIP() << "the sanitizers lay out memory for a stack of the usual size";
#endif
#endif
    QProcess process;
    // The function runs in the child between fork and exec, so the limit applies to the runner and
    // not to the test program. Only plain system calls belong there. RunRunner has no place for
    // such a step, hence the QProcess here.
    process.setChildProcessModifier([] {
        // 2^42 bytes are 4 TiB. With glibc a thread started with default settings takes its stack
        // size from this limit. An ordinary process may lower its hard limit but not raise it, so
        // the one in force must be at least this high.
        const rlim_t huge = rlim_t{1} << 42;
        const rlimit stack{huge, huge};
        setrlimit(RLIMIT_STACK, &stack);
    });
    // red=1:200 has 200 values, so there is a tile for each of the 200 jobs.
    process.start(QStringLiteral(CHROMATA_RUN),
                  {"-q", "-n", "1", "-j", "200", "--atlas", Path("atlas.png"), "--x", "red=1:200", Sample});
    ASSERT_TRUE(process.waitForFinished(120000));
    ASSERT_EQ(process.exitStatus(), QProcess::NormalExit);
    const QString err = QString::fromLocal8Bit(process.readAllStandardError());
    EXPECT_EQ(process.exitCode(), 1) << err.toStdString();
    // The expected words come from the C++ library's text for EAGAIN, so the test does not depend
    // on how the system phrases it. Only the end of the output is compared.
    EXPECT_TRUE(err.endsWith(
        "chromata-run: " + QString::fromStdString(std::generic_category().message(EAGAIN)) + "\n"))
        << err.toStdString();
    EXPECT_FALSE(QFile::exists(Path("atlas.png")));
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
    ResetRun(*start, picture, options.rule.rule, options.divisors);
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
        // The runner's own name starts the line, as every line it writes.
        const std::string warning =
            ChooseSweepPath(value, BestSweepPath(), VectorSweepBuild(), "chromata-run").warning;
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
        {{"-o", Path("out.png"), Path("missing.bmp")}, Path("missing.bmp")},
        {{"-o", Path("out.png"), garbage}, garbage},
        {{"-o", Path("out.png"), short_}, short_},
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

// -h is --help and --version the version on the runner and on each of its subcommands, as in the window.
TEST_F(RunnerFiles, EveryCommandTakesDashHAndVersion) {
    const QStringList commands[] = {{}, {"survey"}, {"survey-merge"}, {"survey-map"}};
    for (const QStringList& command : commands) {
        SCOPED_TRACE(command.join(u' ').toStdString());
        const Finished help = RunRunner(command + QStringList{"--help"});
        const Finished h = RunRunner(command + QStringList{"-h"});
        EXPECT_EQ(h.status, 0) << h.err.toStdString();
        EXPECT_TRUE(h.out.startsWith("Usage: chromata-run ")) << h.out.toStdString();
        EXPECT_EQ(h.out, help.out);
        EXPECT_TRUE(h.out.contains("--version")) << h.out.toStdString();
        const Finished version = RunRunner(command + QStringList{"--version"});
        EXPECT_EQ(version.status, 0) << version.err.toStdString();
        EXPECT_EQ(version.out, "chromata-run " CHROMATA_VERSION "\n");
        EXPECT_EQ(version.err, "");
    }
}

// An option the command does not know, or one without its value, is told in the same words by every
// command, the window's: "Unknown option 'bogus'.", "Missing value after '-o'.".
TEST_F(RunnerFiles, EveryCommandRefusesABadOptionInTheSameWords) {
    const struct {
        QStringList arguments;
        const char* says;
    } cases[] = {
        {{"--bogus", "-o", "OUT", Sample}, "chromata-run: Unknown option 'bogus'.\n"},
        {{Sample, "-o"}, "chromata-run: Missing value after '-o'.\n"},
        {{"survey", Sample, "-n", "5", "--bogus", "-o", "OUT"}, "chromata-run: Unknown option 'bogus'.\n"},
        {{"survey", Sample, "-n", "5", "--version=2", "-o", "OUT"},
         "chromata-run: Unknown option 'version'.\n"},
        {{"survey", Sample, "-n"}, "chromata-run: Missing value after '-n'.\n"},
        {{"survey-merge", "-x", "-o", "OUT", "a.csv"}, "chromata-run: Unknown option 'x'.\n"},
        {{"survey-merge", "a.csv", "-o"}, "chromata-run: Missing value after '-o'.\n"},
        {{"survey-map", "s.csv", "--x", "red", "--y", "blue", "--bogus", "-o", "OUT"},
         "chromata-run survey-map: Unknown option 'bogus'.\n"},
        {{"survey-map", "s.csv", "--x", "red", "--y"},
         "chromata-run survey-map: Missing value after '--y'.\n"},
    };
    for (const auto& c : cases) {
        QStringList arguments = c.arguments;
        arguments.replaceInStrings("OUT", Path("out.png"));
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        const Finished f = RunRunner(arguments);
        EXPECT_EQ(f.status, 2);
        EXPECT_TRUE(f.err.startsWith(QString::fromUtf8(c.says))) << f.err.toStdString();
        EXPECT_FALSE(QFile::exists(Path("out.png")));
    }
}

constexpr std::int64_t Largest = std::numeric_limits<std::int64_t>::max();

// -n takes every count from 0 to 2^63 - 1 written in decimal digits, and refuses anything else with one
// message that names the option and what it takes.
TEST(RunnerGenerations, NTakesDecimalCountsUpToTwoToTheSixtyThreeLessOneAndRefusesAnythingElse) {
    const std::pair<QStringList, std::int64_t> taken[] = {
        {{"-n", "0"}, 0},
        {{"-n", "1"}, 1},
        {{"-n", "2147483648"}, std::int64_t{1} << 31},
        {{"-n", "9223372036854775807"}, Largest},
        {{"--generations=9223372036854775807"}, Largest},
        {{"-n", "007"}, 7},
        {{"-n", " 12 "}, 12}, // spaces around, as every number option takes them
        {{}, 100},
    };
    for (const auto& [arguments, generations] : taken) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        const TParsedCommandLine parsed =
            ParseCommandLine(QStringList{"chromata-run"} + arguments + QStringList{"-o", "w.png", "p.bmp"});
        ASSERT_EQ(parsed.kind, TParsedCommandLine::TKind::Run) << parsed.text.toStdString();
        EXPECT_EQ(parsed.options.generations, generations);
    }
    const char* const refused[] = {"9223372036854775808",
                                   "18446744073709551616",
                                   "99999999999999999999999",
                                   "1e3",
                                   "-5",
                                   "-0",
                                   "+5",
                                   "12abc",
                                   "0x10",
                                   "1.0",
                                   "",
                                   " ",
                                   "\u0661\u0662"};
    for (const char* value : refused) {
        SCOPED_TRACE(value);
        for (const QStringList& arguments : {QStringList{"-n", QString::fromUtf8(value)},
                                             QStringList{"--generations=" + QString::fromUtf8(value)}}) {
            const TParsedCommandLine parsed =
                ParseCommandLine(QStringList{"chromata-run"} + arguments + QStringList{"p.bmp"});
            EXPECT_EQ(parsed.kind, TParsedCommandLine::TKind::UsageError);
            EXPECT_EQ(parsed.text, QStringLiteral("-n (--generations) must be a whole number from 0 to "
                                                  "9223372036854775807, not \"%1\"")
                                       .arg(QString::fromUtf8(value)));
        }
    }
}

// The atlas's progress counts tiles x generations in one 64-bit number: a product past the largest is
// refused before anything runs, one just below it taken.
TEST(RunnerGenerations, AnAtlasWhoseGenerationsInAllPassTheLargestCountIsRefused) {
    // Four rules by two reds are 8 tiles. Largest / 8 is 1152921504606846975, and 8 times that is
    // 9223372036854775800, just inside. One generation more per tile gives exactly 2^63, one past
    // the largest.
    const QStringList atlas{"chromata-run", "--atlas", "a.png", "--x", "rule=0:3", "--y", "red=1,2", "p.bmp"};
    const TParsedCommandLine most = ParseCommandLine(atlas + QStringList{"-n", QString::number(Largest / 8)});
    EXPECT_EQ(most.kind, TParsedCommandLine::TKind::Run) << most.text.toStdString();
    const TParsedCommandLine past =
        ParseCommandLine(atlas + QStringList{"-n", QString::number(Largest / 8 + 1)});
    EXPECT_EQ(past.kind, TParsedCommandLine::TKind::UsageError);
    EXPECT_TRUE(
        past.text.startsWith("the atlas's 8 tiles of 1152921504606846976 generations would be more than "
                             "9223372036854775807 generations in all"))
        << past.text.toStdString();
}

// Counts the generations handed to it.
class GenerationsSeen : public TFrameSink {
public:
    // The world is ignored: the test using this sink asks only which generations are handed over
    // and in what order.
    void Write(const TWorld&, std::int64_t generation) override { seen.push_back(generation); }
    std::vector<std::int64_t> seen;
};

// The run's count up to the largest: it ends there (a count that tested `<= last` after the step would
// wrap around and never end), writes the right generations, and names their frames and text chunks with
// every digit.
TEST_F(RunnerFiles, ARunEndsAtTheLargestCountAndNamesItsLastFramesWhole) {
    TBitmap picture;
    OpenRunPicture(picture, Sample, false);
    auto world = std::make_unique<TWorld>();
    ResetRun(*world, picture, RuleChoice::BuiltIn(1), {40, 97, 200});
    const std::pair<int, std::vector<std::int64_t>> cases[] = {{1, {Largest - 2, Largest - 1, Largest}},
                                                               {2, {Largest - 1}},
                                                               {5, {Largest - 2}},
                                                               {7, {Largest}},
                                                               {11, {}}};
    for (const auto& [every, written] : cases) {
        SCOPED_TRACE(every);
        GenerationsSeen sink;
        TProgress progress(3, "generations", false);
        ContinueRun(*world, Largest - 3, Largest, every, &sink, &progress);
        EXPECT_EQ(sink.seen, written);
        EXPECT_EQ(progress.Done(), 3);
    }
    TPngFrames frames(Path("frames"), 1, WorldPngInfo(*world, 0, Sample));
    ContinueRun(*world, Largest - 1, Largest, 1, &frames);
    QImageReader last(Path("frames/gen-9223372036854775807.png"));
    EXPECT_EQ(last.text("Chromata.Generation"), "9223372036854775807");
    EXPECT_TRUE(HoldsWorld(last.read().convertToFormat(QImage::Format_RGB32), *world));
}

// Rule 2 written in the rule language: the same planes as the built-in rule 2, for every world.
const char* const RuleTwoText = "name: Rule 2 as text\n"
                                "red += (sum_red < sum_green || sum_red < sum_blue) ? 7 : 0\n"
                                "green += (sum_green < sum_blue || sum_green < sum_red) ? 13 : 0\n"
                                "blue += (sum_blue < sum_green || sum_blue < sum_red) ? 23 : 0\n";

TEST_F(RunnerFiles, ARuleFileRunsAsTheSameBuiltInRuleAndThePicturesCarryItsText) {
    const QString file = Path("two.crule");
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly) && out.write(RuleTwoText) > 0);
    // Closing writes out what is still buffered; without it the runner could read an empty or
    // partial file.
    out.close();
    const QStringList common{"-q", "-n", "20", "-d", "30,60,90", Sample};
    ASSERT_EQ(RunRunner(common + QStringList{"-r", file, "-o", Path("file.png")}).status, 0);
    ASSERT_EQ(RunRunner(common + QStringList{"-r", "2", "-o", Path("number.png")}).status, 0);
    EXPECT_EQ(ReadPng(Path("file.png")), ReadPng(Path("number.png")));
    QImageReader reader(Path("file.png"));
    // A rule from a file is recorded by the name in its text, where a built-in rule is recorded by
    // its number.
    EXPECT_EQ(reader.text("Chromata.Rule"), "Rule 2 as text");
    EXPECT_EQ(QImage(Path("file.png")).text("Chromata.RuleText"), RuleTwoText); // lines and all

    // On an atlas's rule axis, beside the numbers: the file's tile is rule 2's.
    const QStringList atlas{"-q", "-n", "12", "--atlas", Path("atlas.png"), "--x", "rule=2," + file, Sample};
    ASSERT_EQ(RunRunner(atlas).status, 0);
    // Parsing reads the rule file, as the column label below already has the rule's name, so the
    // file must still be there.
    const TParsedCommandLine parsed = ParseCommandLine(QStringList{"chromata-run"} + atlas);
    ASSERT_EQ(parsed.kind, TParsedCommandLine::TKind::Run);
    const TAtlasLayout layout(parsed.options);
    EXPECT_EQ(layout.ColumnLabel(1), "rule = Rule 2 as text");
    const QImage tiles = ReadPng(Path("atlas.png"));
    // Column 0 is the number 2 and column 1 the file. Their tiles are compared with each other and
    // column 0 then with a run made here, so the two cannot pass by being wrong in the same way.
    EXPECT_EQ(tiles.copy(layout.Tile(1, 0)), tiles.copy(layout.Tile(0, 0)));
    EXPECT_EQ(tiles.copy(layout.Tile(0, 0)), WorldImage(*RunHere(2, {180, 185, 190}, 12), 1));
    EXPECT_EQ(QImage(Path("atlas.png")).text("Chromata.RuleText.two.crule"), RuleTwoText);
}

// A channel whose whole value is an earlier channel's reads that channel's current values, not its new
// ones: after a reset, green = red leaves (0, red, 0), red and blue adding 0 to the reset's 0.
TEST_F(RunnerFiles, AChannelThatIsAnEarlierChannelTakesItsCurrentValues) {
    const QString file = Path("green.crule");
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly) && out.write("green = red\n") > 0);
    out.close();
    ASSERT_EQ(RunRunner({"-q", "-n", "1", "--random", "5", "-r", file, "-o", Path("green.png")}).status, 0);
    const QImage read = ReadPng(Path("green.png"));
    ASSERT_EQ(read.size(), QSize(GridSize, GridSize));
    int differ = 0;
    ForEachRandomCell(5,
                      [&](int x, int y, TCellColour c) { differ += read.pixel(x, y) != qRgb(0, c.red, 0); });
    EXPECT_EQ(differ, 0) << "cell (0, 0): " << std::hex << read.pixel(0, 0);
}

// An empty rule file is a rule (every channel += 0): its picture names it as any unnamed rule and
// carries its text, empty, so that it reads back as the same rule and not a built-in one.
TEST_F(RunnerFiles, AnEmptyRuleFilesPictureNamesItAndCarriesItsEmptyText) {
    const QString file = Path("empty.crule");
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.close();
    ASSERT_EQ(RunRunner({"-q", "-n", "2", "-r", file, "-o", Path("empty.png"), Sample}).status, 0);
    const QImage read(Path("empty.png"));
    EXPECT_EQ(read.text("Chromata.Rule"), "Custom rule");
    EXPECT_TRUE(read.textKeys().contains("Chromata.RuleText")) << read.textKeys().join(", ").toStdString();
    EXPECT_EQ(read.text("Chromata.RuleText"), "");
}

// A rule file that is not a rule: status 2 and the language's message after the file's name; one that
// cannot be read: status 1. Nothing is written either way.
struct RuleFileCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores and
    // must differ from case to case.
    const char* name;
    QByteArray text; // what the file holds; null: there is no file
    // RULE and OUT stand for the paths of the rule file and the picture, which are known only once
    // the test has its folder.
    QStringList arguments;
    int status;
};

// GoogleTest finds this by the argument's type, so it must stay in the struct's namespace. Without
// it a failing case would be printed as raw bytes.
void PrintTo(const RuleFileCase& c, std::ostream* os) {
    *os << c.name;
}

class BadRuleFile : public RunnerFiles, public ::testing::WithParamInterface<RuleFileCase> {};

TEST_P(BadRuleFile, StopsTheRunBeforeItStartsWithTheFilesNameAndWhatIsWrong) {
    const RuleFileCase& c = GetParam();
    const QString file = Path("bad.crule");
    // A null array differs from an empty one here: an empty text would still create an empty file.
    if (!c.text.isNull()) {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(c.text);
    }
    QStringList arguments = c.arguments;
    // The replacement changes the list in place and works inside longer arguments, so
    // "rule=0,RULE" gets its path too. It heeds case, which keeps the axis name "rule" as it is.
    arguments.replaceInStrings("RULE", file).replaceInStrings("OUT", Path("out.png"));
    const Finished f = RunRunner(QStringList{"-q"} + arguments + QStringList{Sample});
    EXPECT_EQ(f.status, c.status);
    QString says;
    // The cases are tried in this order because a missing file has no text to judge and one that
    // is too long is reported for its length, not for what it says. The system's reason for an
    // unreadable file follows the colon and is not compared.
    if (c.text.isNull()) {
        says = "Cannot read \"" + file + "\": ";
    } else if (c.text.size() > MaxRuleFileBytes) {
        says = file + ": a rule is at most 64 KiB";
    } else {
        // The expected message is whatever the compiler of the rule language says of the same
        // text, so this test checks how the runner passes it on and not its wording.
        const RuleCompilation compiled = CompileRule(c.text.toStdString());
        ASSERT_TRUE(compiled.Error);
        says = file + ": " + QString::fromStdString(compiled.Error->Text()) + "\n";
    }
    EXPECT_TRUE(f.err.startsWith("chromata-run: " + says)) << f.err.toStdString();
    EXPECT_FALSE(QFile::exists(Path("out.png")));
}

INSTANTIATE_TEST_SUITE_P(
    Errors, BadRuleFile,
    ::testing::Values(
        RuleFileCase{"UnknownName", "red += sumred / dr\n", {"-r", "RULE", "-o", "OUT"}, 2},
        RuleFileCase{"OnTheAtlasAxis", "red += 1\nred += 2\n", {"--atlas", "OUT", "--x", "rule=0,RULE"}, 2},
        RuleFileCase{
            "LongerThanAnyRule", QByteArray(MaxRuleFileBytes + 1, '#'), {"-r", "RULE", "-o", "OUT"}, 2},
        RuleFileCase{"Missing", QByteArray(), {"-r", "RULE", "-o", "OUT"}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

struct UsageCase {
    const char* name;
    QStringList arguments;
    // The beginning of the message after "chromata-run: ". It may stop early, as in "--every must
    // be 1..", where the upper limit is left open.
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
    // Cases that name an output get a writable path, so the missing file at the end shows that the
    // run was refused before it wrote anything.
    arguments.replaceInStrings("OUT", Path("out.png"));
    if (c.picture)
        arguments.append(Sample);
    const Finished f = RunRunner(arguments);
    EXPECT_EQ(f.status, 2);
    EXPECT_TRUE(f.err.startsWith(QStringLiteral("chromata-run: ") + c.says)) << f.err.toStdString();
    // The newline in front demands that the usage line starts a line of its own after the message.
    EXPECT_TRUE(f.err.contains("\nUsage: chromata-run [options] PICTURE\n")) << f.err.toStdString();
    EXPECT_FALSE(QFile::exists(Path("out.png")));
}

INSTANTIATE_TEST_SUITE_P(
    Errors, RunnerUsage,
    ::testing::Values(
        UsageCase{"RuleAbove3", {"-r", "4", "-o", "OUT"}, "the rule must be 0..3, not 4"},
        UsageCase{"RuleBelow0", {"--rule=-1", "-o", "OUT"}, "the rule must be 0..3, not -1"},
        UsageCase{"RuleNotANumber", {"-r", "two", "-o", "OUT"}, "the rule must be a whole number"},
        UsageCase{
            "RuleFileWithoutItsSuffix",
            {"-r", "gate.txt", "-o", "OUT"},
            "the rule must be a whole number, not \"gate.txt\" (a rule file's name ends in \".crule\")"},
        UsageCase{"AxisRuleFileWithoutItsSuffix",
                  {"--atlas", "OUT", "--x", "rule=0,gate.txt"},
                  "--x rule value must be a whole number, not \"gate.txt\" (a rule file's name ends in "
                  "\".crule\")"},
        // A run that writes nothing did nothing: a script that forgot its -o hears of it.
        UsageCase{"NothingToWrite",
                  {"-n", "5"},
                  "nothing to write: give -o FILE.png, --frames DIR, --video FILE.mp4 or --atlas FILE.png"},
        UsageCase{"NothingToWriteOfARandomWorld", {"--random", "1", "-n", "0"}, "nothing to write", false},
        UsageCase{"DivisorZero", {"-d", "0,185,190", "-o", "OUT"}, "the red divisor must be 1..200, not 0"},
        UsageCase{"DivisorAbove200",
                  {"-d", "180,185,201", "-o", "OUT"},
                  "the blue divisor must be 1..200, not 201"},
        UsageCase{"TwoDivisors", {"-d", "180,185", "-o", "OUT"}, "--divisors must be three values"},
        UsageCase{"ScaleAbove8", {"--scale", "9", "-o", "OUT"}, "--scale must be 1..8, not 9"},
        UsageCase{"EveryZero", {"--every", "0", "-o", "OUT"}, "--every must be 1.."},
        UsageCase{"NegativeGenerations",
                  {"-n", "-5", "-o", "OUT"},
                  "-n (--generations) must be a whole number from 0 to 9223372036854775807, not \"-5\""},
        UsageCase{"GenerationsPastTheLargest",
                  {"--generations=9223372036854775808", "-o", "OUT"},
                  "-n (--generations) must be a whole number from 0 to 9223372036854775807, not "
                  "\"9223372036854775808\""},
        UsageCase{"AtlasGenerationsPastTheLargestTotal",
                  {"--atlas", "OUT", "--x", "rule=0,1", "-n", "9223372036854775807"},
                  "the atlas's 2 tiles of 9223372036854775807 generations would be more than"},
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
        UsageCase{
            "RandomAndAPicture", {"--random", "1", "-o", "OUT"}, "either PICTURE or --random, not both"},
        UsageCase{
            "RandomSeedPastTheLargest",
            {"--random", "18446744073709551616", "-o", "OUT"},
            "--random: the seed must be a whole number 0..18446744073709551615, not \"18446744073709551616\"",
            false},
        UsageCase{"RandomSeedNotDecimal",
                  {"--random", "0x10", "-o", "OUT"},
                  "--random: the seed must be a whole number",
                  false},
        UsageCase{"UnknownOption", {"--frobnicate", "-o", "OUT"}, "Unknown option 'frobnicate'"},
        UsageCase{
            "SizeUnderEight", {"--size", "7x7", "-o", "OUT"}, "--size: a world is 8..16384 cells a side"},
        UsageCase{"SizeZero", {"--size", "0x5", "-o", "OUT"}, "--size: a world is 8..16384 cells a side"},
        UsageCase{"SizeWiderThanTheLimit", {"--size", "16385x8", "-o", "OUT"}, "--size: a world is 8..16384"},
        UsageCase{"SizeOverTheCellLimit",
                  {"--size", "8193x8192", "-o", "OUT"},
                  "--size: a world is 8..16384 cells a side and at most 67108864 cells, not 8193x8192"},
        UsageCase{"SizeNotASize", {"--size", "abc", "-o", "OUT"}, "--size must be WxH"},
        UsageCase{"SizeWithoutHeight", {"--size", "200x", "-o", "OUT"}, "--size must be WxH"},
        UsageCase{"SizeWithoutWidth", {"--size", "x200", "-o", "OUT"}, "--size must be WxH"},
        UsageCase{"SizeNegative", {"--size=-5x10", "-o", "OUT"}, "--size must be WxH"},
        UsageCase{
            "SizeTwice", {"--size", "9x9", "--size", "9x9", "-o", "OUT"}, "--size given more than once"},
        UsageCase{
            "SizeVideoPastTheHighestLevel",
            {"--size", "1024x600", "--scale", "8", "--video", "OUT"},
            "--video: a world of 1024 × 600 cells at --scale 8 would make frames of 8192 × 4800 pixels; "
            "H.264 takes at most 8192 a side and 139264 blocks of 16 × 16 (such as 8192 × 4352)"},
        UsageCase{"SizeVideoWiderThanTheEncoder",
                  {"--size", "8200x8", "--video", "OUT"},
                  "--video: a world of 8200 × 8 cells at --scale 1 would make frames of 8200 × 8 pixels"},
        UsageCase{
            "AtlasPastItsPixels",
            {"--atlas", "OUT", "--x", "red=1:200", "--y", "green=1:5", "--scale", "8"},
            "the atlas's 1000 tiles at --scale 8 would take more than 256 million pixels: lower --scale "
            "or give fewer values"},
        UsageCase{"SizedAtlasPastItsPixels",
                  {"--size", "4001x4000", "--scale", "2", "--atlas", "OUT", "--x", "red=1:4"},
                  "the atlas's 4 tiles of 4001 × 4000 cells at --scale 2 would take more than 256 million "
                  "pixels: lower --scale, --size or give fewer values"},
        UsageCase{"SizeTooManyPixelsAtTheScale",
                  {"--size", "10000x6000", "--scale", "3", "-o", "OUT"},
                  "a world of 10000 × 6000 cells at --scale 3 would take more than 268435456 pixels"},
        UsageCase{"SizePictureOfARandomWorld",
                  {"--size", "picture", "--random", "1", "-o", "OUT"},
                  "--size picture needs a PICTURE",
                  false}),
    [](const auto& info) { return std::string(info.param.name); });

// The survey reads --size as the single run does: each bad value refused with the same words, exit
// status 2, nothing written.
TEST_F(RunnerFiles, TheSurveyRefusesABadSizeAsTheSingleRunDoes) {
    const QStringList bad[] = {
        {"--size", "7x7"},       {"--size", "0x5"}, {"--size", "16385x8"},
        {"--size", "8193x8192"}, {"--size", "abc"}, {"--size", "200x"},
        {"--size", "x200"},      {"--size=-5x10"},  {"--size", "9x9", "--size", "9x9"}};
    for (const QStringList& sizes : bad) {
        SCOPED_TRACE(sizes.join(u' ').toStdString());
        const Finished single =
            RunRunner(QStringList{"-q", "-o", Path("out.png")} + sizes + QStringList{Sample});
        const Finished survey =
            RunRunner(QStringList{"survey", "-q", Sample, "-n", "2", "-o", Path("out.csv")} + sizes);
        EXPECT_EQ(single.status, 2);
        EXPECT_EQ(survey.status, 2);
        const QString says = single.err.section(u'\n', 0, 0);
        EXPECT_TRUE(says.startsWith("chromata-run: --size")) << says.toStdString();
        EXPECT_EQ(survey.err.section(u'\n', 0, 0), says);
        EXPECT_TRUE(survey.err.contains("\nUsage: chromata-run survey PICTURE")) << survey.err.toStdString();
        EXPECT_TRUE(QDir(dir_.path()).isEmpty());
    }
}

// Worlds of other sizes (--size): the picture generated here, its cells random.
QImage NoisePicture(int width, int height, std::uint64_t seed) {
    QImage image(width, height, QImage::Format_RGB32);
    TSplitMix64 generator(seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, static_cast<QRgb>(generator.Next()) | 0xFF000000u);
    return image;
}

// True when pixel (x, y) of `image` is cell (x, y) of `cells`, planes column by column.
bool HoldsCells(const QImage& image, int width, int height,
                const std::array<std::vector<std::int32_t>, 3>& cells) {
    if (image.size() != QSize(width, height))
        return false;
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < height; ++y) {
            const std::size_t i = static_cast<std::size_t>(x) * height + y;
            if (image.pixel(x, y) != qRgb(cells[0][i], cells[1][i], cells[2][i]))
                return false;
        }
    return true;
}

struct SizedCase {
    const char* name;
    int width, height;
    const char* rule; // a built-in rule's number, or a rule file's text
    const char* jobs;
};

void PrintTo(const SizedCase& c, std::ostream* os) {
    *os << c.name;
}

class SizedRun : public RunnerFiles, public ::testing::WithParamInterface<SizedCase> {};

// The world is the picture's top-left W x H pixels, stepped as the rules are written on a torus of
// that size, on any number of threads.
TEST_P(SizedRun, WritesThePictureSteppedCellByCell) {
    const SizedCase& c = GetParam();
    const int generations = 6;
    const QString picture = Path("noise.png");
    ASSERT_TRUE(NoisePicture(c.width + 31, c.height + 17, 7).save(picture));
    QString rule = QString::fromLatin1(c.rule);
    const bool custom = rule.contains(u'=');
    if (custom) {
        QFile file(Path("own.crule"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.rule);
        rule = file.fileName();
    }
    const QString size = QStringLiteral("%1x%2").arg(c.width).arg(c.height);
    const Finished f = RunRunner({"-q", "-r", rule, "-d", "40,97,200", "-n", QString::number(generations),
                                  "--size", size, "-j", c.jobs, "-o", Path("out.png"), picture});
    ASSERT_EQ(f.status, 0) << f.err.toStdString();

    const QImage start = NoisePicture(c.width + 31, c.height + 17, 7);
    std::array<std::vector<std::int32_t>, 3> cells;
    if (custom) {
        const std::optional<PerCellRule> reference = PerCellRule::Read(c.rule);
        ASSERT_TRUE(reference);
        SizedCells w;
        w.width = c.width;
        w.height = c.height;
        w.divisors[0] = 40, w.divisors[1] = 97, w.divisors[2] = 200;
        for (int ch = 0; ch < 3; ++ch) {
            w.current[ch].resize(std::size_t(c.width) * c.height);
            w.next[ch].assign(std::size_t(c.width) * c.height, 0);
        }
        for (int x = 0; x < c.width; ++x)
            for (int y = 0; y < c.height; ++y) {
                const QRgb p = start.pixel(x, y);
                const std::size_t i = std::size_t(x) * c.height + y;
                w.current[0][i] = qRed(p), w.current[1][i] = qGreen(p), w.current[2][i] = qBlue(p);
            }
        for (int g = 0; g < generations; ++g) {
            w.next = reference->Next(w);
            w.current = w.next;
        }
        cells = w.current;
    } else {
        ReferenceWorld w(c.width, c.height);
        w.Rule = rule.toInt();
        w.Divisor[0] = 40, w.Divisor[1] = 97, w.Divisor[2] = 200;
        for (int x = 0; x < c.width; ++x)
            for (int y = 0; y < c.height; ++y) {
                const QRgb p = start.pixel(x, y);
                w.At(0, x, y) = qRed(p), w.At(1, x, y) = qGreen(p), w.At(2, x, y) = qBlue(p);
            }
        for (int g = 0; g < generations; ++g)
            ReferenceStep(w);
        for (int ch = 0; ch < 3; ++ch)
            cells[std::size_t(ch)] = w.Current[ch];
    }
    EXPECT_TRUE(HoldsCells(ReadPng(Path("out.png")), c.width, c.height, cells));
}

constexpr const char* OffsetRule = "red = (red(3, -2) + green(-3, 1)) / 2\n"
                                   "green += (green(-3, 1) + red(3, -2)) / 4 - 40\n"
                                   "blue += (sum_red + blue(0, 3)) / db\n";

INSTANTIATE_TEST_SUITE_P(Sizes, SizedRun,
                         ::testing::Values(SizedCase{"NineByThirteenRule2", 9, 13, "2", "1"},
                                           SizedCase{"NineByThirteenOwnRule", 9, 13, OffsetRule, "1"},
                                           SizedCase{"WideRule1ThreeThreads", 257, 129, "1", "3"},
                                           SizedCase{"WideOwnRuleFourThreads", 257, 129, OffsetRule, "4"},
                                           // Planes past ByteWorld::BlockedAbove: passes of several
                                           // generations, and one of the rest.
                                           SizedCase{"PastTheCacheRule3EightThreads", 2048, 2800, "3", "8"}),
                         [](const auto& info) { return std::string(info.param.name); });

// -n 0 --size picture: the photo one pixel a cell, the PNG's texts those of a 200 x 200 run's.
TEST_F(RunnerFiles, ASizedRunOfNoGenerationsWritesThePictureWithTheRunsTexts) {
    const QImage noise = NoisePicture(53, 21, 3);
    ASSERT_TRUE(noise.save(Path("photo.png")));
    const Finished f = RunRunner(
        {"-q", "-n", "0", "-d", "3,4,5", "--size", "picture", "-o", Path("world.png"), Path("photo.png")});
    ASSERT_EQ(f.status, 0) << f.err.toStdString();
    const QImage world = QImage(Path("world.png"));
    EXPECT_EQ(world.convertToFormat(QImage::Format_RGB32), noise);
    TWorldPngInfo info{RuleChoice::BuiltIn(0), 3, 4, 5, 0, QStringLiteral("photo.png")};
    for (const auto& [key, text] : WorldPngTexts(info))
        EXPECT_EQ(world.text(key), text) << key.toStdString();
    EXPECT_EQ(world.textKeys().size(), WorldPngTexts(info).size());
}

// The random world of a seed at any size: one SplitMix64 output a cell, column by column.
TEST_F(RunnerFiles, ARandomWorldOfAnySizeTakesOneOutputACellColumnByColumn) {
    const Finished f =
        RunRunner({"-q", "-n", "0", "--random", "77", "--size", "11x9", "--scale", "2", "-o", Path("r.png")});
    ASSERT_EQ(f.status, 0) << f.err.toStdString();
    const QImage image = ReadPng(Path("r.png"));
    ASSERT_EQ(image.size(), QSize(22, 18));
    TSplitMix64 generator(77);
    for (int x = 0; x < 11; ++x)
        for (int y = 0; y < 9; ++y) {
            const std::uint64_t v = generator.Next();
            const QRgb cell = qRgb(int(v & 255), int(v >> 8 & 255), int(v >> 16 & 255));
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(image.pixel(2 * x + k % 2, 2 * y + k / 2), cell) << x << ", " << y;
        }
    // 200 x 200 is the window's random world, as without --size.
    ASSERT_EQ(RunRunner({"-q", "-n", "3", "--random", "77", "--size", "200x200", "-o", Path("a.png")}).status,
              0);
    ASSERT_EQ(RunRunner({"-q", "-n", "3", "--random", "77", "-o", Path("b.png")}).status, 0);
    EXPECT_EQ(ReadPng(Path("a.png")), ReadPng(Path("b.png")));
}

TEST_F(RunnerFiles, SizeTwoHundredFitIsTodaysFitByteForByte) {
    ASSERT_TRUE(NoisePicture(613, 401, 5).save(Path("wide.png")));
    ASSERT_EQ(RunRunner({"-q", "-n", "4", "--fit", "-o", Path("a.png"), Path("wide.png")}).status, 0);
    ASSERT_EQ(
        RunRunner({"-q", "-n", "4", "--fit", "--size", "200x200", "-o", Path("b.png"), Path("wide.png")})
            .status,
        0);
    QFile a(Path("a.png")), b(Path("b.png"));
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), b.readAll());
}

// --fit covers the world and takes the centre: of a picture twice as wide as the world, its outer
// quarters are left out.
TEST_F(RunnerFiles, FitAtAnySizeCoversTheWorldAndTakesTheCentre) {
    QImage picture(96, 24, QImage::Format_RGB32);
    picture.fill(qRgb(200, 0, 0));
    for (int y = 0; y < 24; ++y)
        for (int x = 24; x < 72; ++x)
            picture.setPixel(x, y, qRgb(10, 150, 60));
    ASSERT_TRUE(picture.save(Path("bands.png")));
    const Finished f =
        RunRunner({"-q", "-n", "0", "--fit", "--size", "32x16", "-o", Path("out.png"), Path("bands.png")});
    ASSERT_EQ(f.status, 0) << f.err.toStdString();
    QImage expected(32, 16, QImage::Format_RGB32);
    expected.fill(qRgb(10, 150, 60));
    EXPECT_EQ(ReadPng(Path("out.png")), expected);
}

struct PictureSizeCase {
    const char* name;
    int width, height;
    QStringList arguments;
    const char* says; // after "chromata-run: PICTURE"
};

void PrintTo(const PictureSizeCase& c, std::ostream* os) {
    *os << c.name;
}

class PictureForTheSize : public RunnerFiles, public ::testing::WithParamInterface<PictureSizeCase> {};

TEST_P(PictureForTheSize, ThatDoesNotFitStopsWithStatusOneNamingBothSizes) {
    const PictureSizeCase& c = GetParam();
    const QString picture = Path("photo.png");
    ASSERT_TRUE(NoisePicture(c.width, c.height, 1).save(picture));
    const Finished f =
        RunRunner(QStringList{"-q", "-o", Path("out.png")} + c.arguments + QStringList{picture});
    EXPECT_EQ(f.status, 1);
    EXPECT_EQ(f.err, "chromata-run: " + picture + QString::fromUtf8(c.says) + "\n");
    EXPECT_FALSE(QFile::exists(Path("out.png")));
}

// A survey of worlds of that size stops on the picture as the single run does, writing nothing.
TEST_P(PictureForTheSize, StopsASurveyWithTheSameWords) {
    const PictureSizeCase& c = GetParam();
    const QString picture = Path("photo.png");
    ASSERT_TRUE(NoisePicture(c.width, c.height, 1).save(picture));
    const Finished f =
        RunRunner(QStringList{"survey", "-q", picture, "-n", "2", "-o", Path("out.csv")} + c.arguments);
    EXPECT_EQ(f.status, 1);
    EXPECT_EQ(f.err, "chromata-run: " + picture + QString::fromUtf8(c.says) + "\n");
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList{"photo.png"});
}

INSTANTIATE_TEST_SUITE_P(
    Errors, PictureForTheSize,
    ::testing::Values(
        PictureSizeCase{
            "NarrowerThanTheWorld",
            640,
            480,
            {"--size", "1024x1024"},
            " is 640 × 480 pixels, smaller than a world of 1024 × 1024 cells (use --fit or --size "
            "picture)"},
        PictureSizeCase{
            "LowerThanTheWorld",
            64,
            15,
            {"--size", "64x16"},
            " is 64 × 15 pixels, smaller than a world of 64 × 16 cells (use --fit or --size picture)"},
        PictureSizeCase{
            "WiderThanAnyWorld",
            16385,
            8,
            {"--size", "picture"},
            " is 16385 × 8 pixels; a world is 8..16384 cells a side and at most 67108864 cells (use "
            "--fit --size WxH)"},
        PictureSizeCase{"NarrowerThanAnyWorld",
                        7,
                        30,
                        {"--size", "picture"},
                        " is 7 × 30 pixels; a world is 8..16384 cells a side and at most 67108864 cells (use "
                        "--fit --size WxH)"}),
    [](const auto& info) { return std::string(info.param.name); });

// Frames at any size: every K-th generation, each at the scale, the last one the -o picture.
TEST_F(RunnerFiles, FramesOfASizedRunHoldEveryKthGeneration) {
    const Finished f = RunRunner({"-q", "--random", "5", "--size", "40x24", "-r", "3", "-n", "7", "--every",
                                  "3", "--scale", "3", "--frames", Path("frames"), "-o", Path("last.png")});
    ASSERT_EQ(f.status, 0) << f.err.toStdString();
    EXPECT_EQ(QDir(Path("frames")).entryList(QDir::Files),
              (QStringList{"gen-000000.png", "gen-000003.png", "gen-000006.png"}));
    const QImage six(TPngFrames::FrameName(Path("frames"), 6));
    EXPECT_EQ(six.size(), QSize(120, 72));
    EXPECT_EQ(six.text("Chromata.Generation"), "6");
    EXPECT_EQ(six.text("Chromata.Source"), "random:5");
    ASSERT_EQ(RunRunner({"-q", "--random", "5", "--size", "40x24", "-r", "3", "-n", "6", "--scale", "3", "-o",
                         Path("six.png")})
                  .status,
              0);
    EXPECT_EQ(ReadPng(Path("six.png")), six.convertToFormat(QImage::Format_RGB32));
}

// The cells of `start`'s top-left width x height pixels after `generations` generations of the built-in
// rule `rule`, stepped cell by cell, planes column by column.
std::array<std::vector<std::int32_t>, 3> ReferenceCells(const QImage& start, int width, int height, int rule,
                                                        std::array<int, 3> divisors, int generations) {
    ReferenceWorld w(width, height);
    w.Rule = rule;
    for (int ch = 0; ch < 3; ++ch)
        w.Divisor[ch] = divisors[std::size_t(ch)];
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < height; ++y) {
            const QRgb p = start.pixel(x, y);
            w.At(0, x, y) = qRed(p), w.At(1, x, y) = qGreen(p), w.At(2, x, y) = qBlue(p);
        }
    for (int g = 0; g < generations; ++g)
        ReferenceStep(w);
    return {w.Current[0], w.Current[1], w.Current[2]};
}

// `picture` as a player shows it after yuv420p, where one colour sample stands for 2 x 2 pixels, but
// without the encoder's own loss: the encoder's conversion, then the reader's back to RGB. At one pixel
// a cell no 2 x 2 pixels share a colour, so only this tells the codec's loss from the format's.
QImage AsYuv420(const QImage& picture) {
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = picture.width();
    frame->height = picture.height();
    frame->colorspace = AVCOL_SPC_BT709;
    frame->color_range = AVCOL_RANGE_MPEG;
    EXPECT_EQ(av_frame_get_buffer(frame, 0), 0);
    CellsToYuv420(picture, 1,
                  {{frame->data[0], frame->data[1], frame->data[2]},
                   {frame->linesize[0], frame->linesize[1], frame->linesize[2]}});
    QImage rgb = ToRgb(frame);
    av_frame_free(&frame);
    return rgb;
}

struct VideoCase {
    const char* name;
    int scale;
    QSize frame; // the video's, its sides even
};

void PrintTo(const VideoCase& c, std::ostream* os) {
    *os << c.name;
}

class SizedVideo : public RunnerFiles, public ::testing::WithParamInterface<VideoCase> {};

// A 9 x 13 world: every other generation a frame of the cells at the scale, a side of odd pixels with
// one black column on the right or row at the bottom.
TEST_P(SizedVideo, HoldsEveryWrittenGenerationWithTheOddSidesPaddedBlack) {
    const VideoCase& c = GetParam();
    const QImage start = NoisePicture(20, 20, 11);
    ASSERT_TRUE(start.save(Path("noise.png")));
    const Finished f =
        RunRunner({"-q", "-r", "1", "-d", "40,97,200", "-n", "5", "--every", "2", "--size", "9x13", "--scale",
                   QString::number(c.scale), "--video", Path("run.mp4"), Path("noise.png")});
    ASSERT_EQ(f.status, 0) << f.err.toStdString();
    const TVideoFile video = ReadVideo(Path("run.mp4"), true);
    ASSERT_TRUE(video.opened);
    EXPECT_EQ(video.frameRate.num, 30 * video.frameRate.den);
    ASSERT_EQ(video.frames, 3);
    EXPECT_EQ(QSize(video.width, video.height), c.frame);
    const QSize pixels(9 * c.scale, 13 * c.scale);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(testing::Message() << "generation " << 2 * i);
        const auto cells = ReferenceCells(start, 9, 13, 1, {40, 97, 200}, 2 * i);
        QImage expected(c.frame, QImage::Format_RGB32);
        expected.fill(Qt::black);
        for (int x = 0; x < pixels.width(); ++x)
            for (int y = 0; y < pixels.height(); ++y) {
                const std::size_t cell = std::size_t(x / c.scale) * 13 + std::size_t(y / c.scale);
                expected.setPixel(x, y, qRgb(cells[0][cell], cells[1][cell], cells[2][cell]));
            }
        const QImage shown = AsYuv420(expected), decoded = video.all[std::size_t(i)];
        EXPECT_GT(Psnr(shown, decoded), 35.0);
        // The padding on its own, where a repeated edge would differ most.
        const QRect pads[] = {{pixels.width(), 0, c.frame.width() - pixels.width(), c.frame.height()},
                              {0, pixels.height(), c.frame.width(), c.frame.height() - pixels.height()}};
        for (const QRect& pad : pads)
            if (!pad.isEmpty())
                EXPECT_GT(Psnr(shown.copy(pad), decoded.copy(pad)), 35.0) << pad.x() << ", " << pad.y();
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, SizedVideo,
                         ::testing::Values(VideoCase{"OnePixelACellPadded", 1, {10, 14}},
                                           VideoCase{"ScaleTwoEven", 2, {18, 26}},
                                           VideoCase{"ScaleThreePadded", 3, {28, 40}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A picture whose own size makes frames past the highest level: refused before the run, as --size WxH.
TEST_F(RunnerFiles, APicturesOwnSizeThatMakesTooLargeAVideoIsRefusedBeforeTheRun) {
    QImage picture(1024, 600, QImage::Format_RGB32);
    picture.fill(qRgb(30, 60, 90));
    ASSERT_TRUE(picture.save(Path("wide.png")));
    const Finished f = RunRunner({"-q", "--size", "picture", "--scale", "8", "--video", Path("run.mp4"), "-o",
                                  Path("out.png"), Path("wide.png")});
    EXPECT_EQ(f.status, 2);
    EXPECT_TRUE(f.err.startsWith("chromata-run: --video: a world of 1024 × 600 cells at --scale 8"))
        << f.err.toStdString();
    EXPECT_EQ(QDir(Path("")).entryList(QDir::Files), QStringList{"wide.png"});
}

// An atlas of 9 x 13 worlds: each tile the single run of its settings, a rule file's and a built-in
// rule's tiles on as many threads as tiles, each tile's world stepped by its thread alone.
TEST_F(RunnerFiles, EachTileOfASizedAtlasIsTheSingleRunOfItsSettings) {
    ASSERT_TRUE(NoisePicture(30, 20, 9).save(Path("noise.png")));
    QFile rule(Path("own.crule"));
    ASSERT_TRUE(rule.open(QIODevice::WriteOnly));
    rule.write(OffsetRule);
    rule.close();
    const QStringList settings{"-q", "-n", "7", "--size", "9x13", "--scale", "2"};
    const QString ruleAxis = "rule=" + rule.fileName() + ",2", atlasFile = Path("atlas.png");
    QStringList arguments = settings + QStringList{"-d", "40,97,200", "-j", "4", "--x", ruleAxis};
    arguments += QStringList{"--y", "blue=50,160", "--atlas", atlasFile, Path("noise.png")};
    const Finished f = RunRunner(arguments);
    ASSERT_EQ(f.status, 0) << f.err.toStdString();
    const QImage atlas = ReadPng(Path("atlas.png"));
    const TParsedCommandLine parsed = ParseCommandLine(QStringList{"chromata-run"} + arguments);
    ASSERT_EQ(parsed.kind, TParsedCommandLine::TKind::Run);
    const TAtlasLayout layout(parsed.options, {9, 13});
    EXPECT_EQ(atlas.size(), layout.Size());
    const QString columnRules[] = {rule.fileName(), "2"}, blues[] = {"50", "160"};
    for (int column = 0; column < 2; ++column)
        for (int row = 0; row < 2; ++row) {
            SCOPED_TRACE(testing::Message() << "column " << column << ", row " << row);
            const QRect tile = layout.Tile(column, row);
            ASSERT_EQ(tile.size(), QSize(18, 26));
            const QString single = Path(QStringLiteral("single-%1-%2.png").arg(column).arg(row));
            ASSERT_EQ(RunRunner(settings + QStringList{"-r", columnRules[column], "-d", "40,97," + blues[row],
                                                       "-o", single, Path("noise.png")})
                          .status,
                      0);
            EXPECT_EQ(atlas.copy(tile), ReadPng(single));
        }
    // The labels along the top and the left, as at 200 x 200.
    auto inked = [&](QRect band) {
        for (int y = band.top(); y <= band.bottom(); ++y)
            for (int x = band.left(); x <= band.right(); ++x)
                if (qGray(atlas.pixel(x, y)) < 128)
                    return true;
        return false;
    };
    EXPECT_TRUE(inked(QRect(layout.Tile(1, 0).x(), 0, layout.Tile(1, 0).width(), layout.Tile(1, 0).y())));
    EXPECT_TRUE(inked(QRect(0, layout.Tile(0, 1).y(), layout.Tile(0, 1).x(), layout.Tile(0, 1).height())));
}

// --size picture: every tile the picture's own size, and an atlas of such tiles past the bound refused
// once the picture's size is known, before any tile runs.
TEST_F(RunnerFiles, ASizedAtlasOfThePicturesOwnSizeHasTilesOfThatSize) {
    ASSERT_TRUE(NoisePicture(23, 17, 4).save(Path("photo.png")));
    const Finished f = RunRunner({"-q", "-n", "3", "--size", "picture", "--x", "red=60,120", "--atlas",
                                  Path("atlas.png"), Path("photo.png")});
    ASSERT_EQ(f.status, 0) << f.err.toStdString();
    ASSERT_EQ(RunRunner({"-q", "-n", "3", "--size", "picture", "-d", "120,185,190", "-o", Path("single.png"),
                         Path("photo.png")})
                  .status,
              0);
    const TParsedCommandLine parsed =
        ParseCommandLine({"chromata-run", "--size", "picture", "--x", "red=60,120", "--atlas", "atlas.png",
                          Path("photo.png")});
    ASSERT_EQ(parsed.kind, TParsedCommandLine::TKind::Run);
    const TAtlasLayout layout(parsed.options, {23, 17});
    const QImage atlas = ReadPng(Path("atlas.png"));
    EXPECT_EQ(atlas.size(), layout.Size());
    EXPECT_EQ(atlas.copy(layout.Tile(1, 0)), ReadPng(Path("single.png")));

    QImage big(1024, 1024, QImage::Format_RGB32);
    big.fill(qRgb(30, 60, 90));
    ASSERT_TRUE(big.save(Path("big.png")));
    const Finished refused = RunRunner({"-q", "--size", "picture", "--scale", "8", "--x", "red=1:4",
                                        "--atlas", Path("big-atlas.png"), Path("big.png")});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, "chromata-run: the atlas's 4 tiles of 1024 × 1024 cells at --scale 8 would take "
                           "more than 256 million pixels: lower --scale, --size or give fewer values\n");
    EXPECT_FALSE(QFile::exists(Path("big-atlas.png")));
}

} // namespace
