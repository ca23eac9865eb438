// SPDX-License-Identifier: MIT
// Writing files: the video encoder (every frame there, close to its picture, a file browsers play, and
// nothing half-written on any path, its two threads under load), the PNG and CSV writers (round trip,
// text chunks, nothing on failure), and what every writer owes the folder: nothing but the file itself
// is created, changed or removed, and a name is only ever a file's name.
#include "Exception.h"
#include "FileSizeLimit.h"
#include "RuleLanguage.h"
#include "Statistics.h"
#include "TempFile.h"
#include "TempFileRegistry.h"
#include "VideoEncoder.h"
#include "VideoReader.h"
#include "WorldPng.h"
#include "YuvConversion.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// Cells of 4 x 4 pixels in random colours, as the display shows a world; `changes` of them recoloured
// from the picture of `seed`, as a generation changes some cells.
QImage CellPicture(int width, int height, std::uint32_t seed = 1) {
    // The generator is seeded afresh here, so one size and seed give the same picture on each
    // call. The tests lean on this: they rebuild an expected frame from its seed instead of
    // keeping it, and tell frames apart by their seeds.
    QImage image(width, height, QImage::Format_RGB32);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    // The inner loops stop at the picture's edge, so sides that are no multiple of 4 end in cut
    // cells: at width 201 the last cell starts at x = 200 and is one pixel wide.
    for (int y = 0; y < height; y += 4)
        for (int x = 0; x < width; x += 4) {
            const QRgb colour = qRgb(byte(rng), byte(rng), byte(rng));
            for (int dy = 0; dy < 4 && y + dy < height; ++dy)
                for (int dx = 0; dx < 4 && x + dx < width; ++dx)
                    image.setPixel(x + dx, y + dy, colour);
        }
    return image;
}

// The cells of a picture made of `scale` x `scale` squares: one pixel of each.
QImage CellsOf(const QImage& picture, int scale) {
    // Integer division drops a cut cell at the edge, so the sides should be multiples of `scale`:
    // 800 / 4 gives 200 cells. Reading the top left pixel of each square is enough because
    // CellPicture fills a square with one colour.
    QImage cells(picture.width() / scale, picture.height() / scale, QImage::Format_RGB32);
    for (int y = 0; y < cells.height(); ++y)
        for (int x = 0; x < cells.width(); ++x)
            cells.setPixel(x, y, picture.pixel(x * scale, y * scale));
    return cells;
}

// Hidden and system entries are asked for too, so a leftover temporary file with a leading dot, or
// a dangling link, shows up in the comparisons. The names come sorted, which lets the tests
// compare them with a list written in order.
QStringList Entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// A failed assertion here returns from this helper alone; the calling test is marked as failed but
// goes on. The destructor of QFile flushes and closes the file, so the text is on disk when the
// caller proceeds.
void WriteText(const QString& fileName, const QByteArray& text) {
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// A file that cannot be opened reads as empty, so a comparison with "old" also fails when the file
// is gone, while a comparison with "" cannot tell a missing file from an empty one.
QByteArray ReadAll(const QString& fileName) {
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Records `frames` frames of 200 x 200 into `fileName`.
void RecordFrames(const QString& fileName, int frames) {
    TVideoEncoder encoder;
    encoder.Open(fileName, 200, 200);
    for (int i = 0; i < frames; ++i)
        encoder.AddFrame(CellPicture(200, 200, i));
    encoder.Finish();
}

// ---- Recording -----------------------------------------------------------------------------------------

struct TRecording {
    // Becomes part of the test's name, so it has to be unique in the list and made of letters and
    // digits.
    const char* name;
    int frames;
    int width, height;      // given to Open
    int pictureW, pictureH; // the frames added
    // Differs from the size given to Open when a side is odd: yuv420p holds one colour sample for
    // two pixels each way, so 201 x 99 is stored as 202 x 100.
    int videoW, videoH;     // what the file holds
    // Zero sends the pictures through AddFrame instead; any other value is both the divisor for
    // CellsOf and the scale passed to AddCells.
    int cells = 0;          // added through AddCells, one pixel of each 4 x 4 cell, when 4
};

// GoogleTest finds this overload by argument type and prints the name in its messages, in place of
// the bytes of the struct.
void PrintTo(const TRecording& r, std::ostream* out) {
    *out << r.name;
}

// The instances run under the prefix "Sizes/", as a suite apart from the plain TEST(Recording,
// ...) cases below, so both can use the name although those have no fixture.
class Recording : public testing::TestWithParam<TRecording> {};

TEST_P(Recording, HoldsEveryFrameCloseToItsPicture) {
    const TRecording& r = GetParam();
    QTemporaryDir folder;
    const QString fileName = folder.filePath("run.mp4");
    TVideoEncoder encoder;
    encoder.Open(fileName, r.width, r.height);
    for (int i = 0; i < r.frames; ++i) {
        // Seeds start at 1 and rise with the frame, so a lost, repeated or swapped frame would be
        // compared with a picture of other colours further down.
        const QImage picture = CellPicture(r.pictureW, r.pictureH, 1 + i);
        if (r.cells)
            encoder.AddCells(CellsOf(picture, r.cells), r.cells);
        else
            encoder.AddFrame(picture);
    }
    EXPECT_EQ(encoder.FramesAdded(), r.frames);
    encoder.Finish();
    EXPECT_FALSE(encoder.IsOpen());
    EXPECT_EQ(Entries(folder.path()), QStringList{"run.mp4"});

    const TVideoFile video = ReadVideo(fileName, true);
    ASSERT_TRUE(video.opened);
    EXPECT_EQ(video.codec, AV_CODEC_ID_H264);
    // The rate is a fraction, compared by multiplying out: 30/1 and 60/2 both pass, without
    // rounding.
    EXPECT_EQ(video.frameRate.num, 30 * video.frameRate.den);
    EXPECT_TRUE(video.indexFirst);
    // Has to stop the test on failure, since the loop below indexes the decoded frames up to this
    // count.
    ASSERT_EQ(video.frames, r.frames);
    EXPECT_EQ(video.format, AV_PIX_FMT_YUV420P);
    EXPECT_EQ(video.width, r.videoW);
    EXPECT_EQ(video.height, r.videoH);
    for (int i = 0; i < r.frames; ++i) {
        // The reference goes through the same steps as the recording should: the seed's picture,
        // then smooth scaling to the size given to Open when the two differ, as with 800 x 800
        // frames in a 400 x 400 video.
        QImage expected = CellPicture(r.pictureW, r.pictureH, 1 + i);
        if (expected.size() != QSize(r.width, r.height))
            expected = expected.scaled(r.width, r.height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // H.264 loses detail here, so closeness is measured instead of equality. By the usual
        // definition for 8-bit samples, 35 dB is a mean squared error of about 20.6, or some 4.5
        // steps of 255. The copy cuts off the padding: of a 202 x 100 frame the first 201 x 99
        // pixels are compared.
        EXPECT_GT(Psnr(expected, video.all[i].copy(0, 0, r.width, r.height)), 35.0) << "frame " << i;
    }
}

// The values follow the order of the fields of TRecording; rows that leave out the last one keep
// `cells` at 0. In CellsScaledToTheVideo an 800 x 800 picture is handed over as 200 x 200 cells at
// scale 4 and has to come out at 400 x 400.
INSTANTIATE_TEST_SUITE_P(
    Sizes, Recording,
    testing::Values(TRecording{"OneFrame800", 1, 800, 800, 800, 800, 800, 800},
                    TRecording{"SevenFrames200", 7, 200, 200, 200, 200, 200, 200},
                    TRecording{"ThreeFrames1600", 3, 1600, 1600, 1600, 1600, 1600, 1600},
                    TRecording{"OddSidesPaddedToEven", 4, 201, 99, 201, 99, 202, 100},
                    TRecording{"LargerFramesScaled", 3, 400, 400, 800, 800, 400, 400},
                    TRecording{"Cells800OverSeveralBlocks", 30, 800, 800, 800, 800, 800, 800, 4},
                    TRecording{"CellsScaledToTheVideo", 2, 400, 400, 800, 800, 400, 400, 4}),
    [](const testing::TestParamInfo<TRecording>& info) { return std::string(info.param.name); });

// The rule in a world PNG's texts: a built-in rule and none by number, a custom rule by its name
// ("Custom rule" when it has none) and its whole text, the empty rule's empty text too.
TEST(WorldPngTexts, SayWhichRuleTheWorldRunsAsTheFileStoresIt) {
    const QString swirl = QStringLiteral("name: Swirl\nred += sum_green / dr\n");
    const QString plain = QStringLiteral("blue = red\n");
    struct Case {
        QString name;
        RuleChoice rule;
        QString stored;              // Chromata.Rule
        std::optional<QString> text; // Chromata.RuleText, only for a custom rule
    };
    std::vector<Case> cases = {
        {"None", RuleChoice::None(), "-1", std::nullopt},
        {"Named", RuleChoice::Custom(CompileRule(swirl.toStdString()).Rule), "Swirl", swirl},
        {"Unnamed", RuleChoice::Custom(CompileRule(plain.toStdString()).Rule), "Custom rule", plain},
        {"Empty", RuleChoice::Custom(CompileRule("").Rule), "Custom rule", QString()},
    };
    for (int rule = 0; rule < BuiltInRuleCount; ++rule)
        cases.push_back({"BuiltIn" + QString::number(rule), RuleChoice::BuiltIn(rule), QString::number(rule),
                         std::nullopt});
    auto world = std::make_unique<TWorld>();
    world->DivisorRed = 7, world->DivisorGreen = 8, world->DivisorBlue = 9;
    for (const Case& c : cases) {
        world->Rule = c.rule;
        QList<QPair<QString, QString>> expected = {{"Software", "Chromata " CHROMATA_VERSION},
                                                   {"Chromata.Rule", c.stored}};
        if (c.text)
            expected.append({"Chromata.RuleText", *c.text});
        expected.append(
            {{"Chromata.Divisors", "7,8,9"}, {"Chromata.Generation", "12"}, {"Chromata.Source", "p.png"}});
        EXPECT_EQ(WorldPngTexts(WorldPngInfo(*world, 12, "/pictures/p.png")), expected)
            << c.name.toStdString();
    }
}

TEST(Recording, FileAppearsWholeOnlyAfterFinishAndReplacesTheOldOne) {
    QTemporaryDir folder;
    const QString fileName = folder.filePath("run.mp4");
    WriteText(fileName, "old");
    TVideoEncoder encoder;
    encoder.Open(fileName, 200, 200);
    for (int i = 0; i < 40; ++i)
        encoder.AddFrame(CellPicture(200, 200, i));
    // Checked while the encoder is still open: until Finish the name must go on giving the old
    // content, so that a reader never meets a video without its end.
    EXPECT_EQ(ReadAll(fileName), "old");
    EXPECT_EQ(Entries(folder.path()).size(), 2); // the video so far, in a file of its own beside it
    encoder.Finish();
    EXPECT_EQ(Entries(folder.path()), QStringList{"run.mp4"});
    EXPECT_EQ(ReadVideo(fileName).frames, 40);
}

TEST(Recording, AbandonedLeavesNothingAndTheOldFileUntouched) {
    QTemporaryDir folder;
    const QString fileName = folder.filePath("run.mp4");
    WriteText(fileName, "old");
    // Both passes share the folder. The second can start from the same state because the first is
    // checked to leave just the old file.
    for (const bool byDestructor : {false, true}) {
        // The optional lets the destructor run at a chosen point inside the loop, before the
        // checks, instead of at the end of the scope.
        std::optional<TVideoEncoder> encoder(std::in_place);
        encoder->Open(fileName, 200, 200);
        for (int i = 0; i < 10; ++i)
            encoder->AddFrame(CellPicture(200, 200, i));
        if (byDestructor) {
            // Destroys the encoder while its recording is open, which has to clean up just as
            // Abandon does.
            encoder.reset();
        } else {
            encoder->Abandon();
            EXPECT_FALSE(encoder->IsOpen());
        }
        EXPECT_EQ(Entries(folder.path()), QStringList{"run.mp4"}) << byDestructor;
        EXPECT_EQ(ReadAll(fileName), "old");
    }
}

// A write that fails part-way, as on a full disk: the frames go, the file stops growing.
TEST(Recording, FailedWriteFailsNamingTheFileAndLeavesNothing) {
    QTemporaryDir folder;
    const QString fileName = folder.filePath("run.mp4");
    WriteText(fileName, "old");
    TVideoEncoder encoder;
    try {
        // 64 << 10 is 65536 bytes, less than the thirty frames of random cells need. The limit is
        // declared inside the try block, so its lifetime ends before the handler runs and before
        // the encoder records again below.
        const TFileSizeLimit limit(64 << 10);
        encoder.Open(fileName, 800, 800);
        // Encoding runs on a thread of its own, so the failed write may be reported by a later
        // AddFrame or not before Finish. The try block therefore spans the whole recording, and
        // the test does not care which call throws.
        for (int i = 0; i < 30; ++i)
            encoder.AddFrame(CellPicture(800, 800, i));
        encoder.Finish();
        FAIL() << "no error";
    } catch (const EPlatformError& e) {
        // The message ends in the system's own text for EFBIG, so the cause of the failed write
        // has to survive the way from the encoding thread to the caller.
        EXPECT_EQ(e.Message(), "Cannot write \"" + fileName.toStdString() + "\": File too large");
    }
    // A failure closes the encoder by itself: no Abandon is called before Open is used again
    // below.
    EXPECT_FALSE(encoder.IsOpen());
    EXPECT_EQ(Entries(folder.path()), QStringList{"run.mp4"});
    EXPECT_EQ(ReadAll(fileName), "old");

    // The encoder records again after a failure.
    encoder.Open(fileName, 200, 200);
    encoder.AddFrame(CellPicture(200, 200));
    encoder.Finish();
    EXPECT_EQ(ReadVideo(fileName).frames, 1);
}

// NAME.part, the name the temporary file once had, as a user's own file and as a link to a file
// elsewhere: neither is opened, followed, replaced or removed, by a recording or by a failed one.
TEST(Recording, LeavesAFileOrLinkAtAnyOtherNameUntouched) {
    for (const bool link : {false, true}) {
        SCOPED_TRACE(link ? "link" : "file");
        QTemporaryDir folder, elsewhere;
        // `part` holds the user's entry and `fileName` the recording; both lie in one folder, so a
        // temporary file made by adding ".part" would collide with it.
        const QString fileName = folder.filePath("run.mp4"), part = fileName + ".part";
        const QString target = elsewhere.filePath("precious.txt");
        WriteText(target, "precious");
        if (link)
            ASSERT_TRUE(QFile::link(target, part));
        else
            WriteText(part, "mine");

        RecordFrames(fileName, 3);
        EXPECT_EQ(ReadVideo(fileName).frames, 3);
        // One encoder goes through two unsuccessful recordings, a Finish without frames and an
        // Abandon, since each has its own clean-up that could hit the wrong file. That the second
        // Open is accepted also shows that the failed Finish closed the first recording.
        TVideoEncoder failing;
        failing.Open(fileName, 200, 200);
        EXPECT_THROW(failing.Finish(), EPlatformError); // no frames
        failing.Open(fileName, 200, 200);
        failing.AddFrame(CellPicture(200, 200));
        failing.Abandon();

        EXPECT_EQ(Entries(folder.path()), QStringList({"run.mp4", "run.mp4.part"}));
        // symLinkTarget is empty for anything but a link, so this one comparison checks that a
        // link is still a link to the same target and that a plain file was not turned into one.
        EXPECT_EQ(QFileInfo(part).symLinkTarget(), link ? target : QString());
        // Reading follows the link, so in the link case the text comes from the target in the
        // other folder.
        EXPECT_EQ(ReadAll(part), link ? "precious" : "mine");
        EXPECT_EQ(ReadAll(target), "precious");
        // Still the three frames of the successful recording: neither the failed nor the abandoned
        // one replaced it.
        EXPECT_EQ(ReadVideo(fileName).frames, 3);
    }
}

// Two recordings of one name (the window's and the runner's) write files of their own: each finish
// puts one whole video in place, never the other's frames.
TEST(Recording, TwoRecordingsOfOneNameEachLeaveAWholeVideo) {
    QTemporaryDir folder;
    const QString fileName = folder.filePath("run.mp4");
    TVideoEncoder three, five;
    three.Open(fileName, 200, 200);
    five.Open(fileName, 200, 200);
    // The frames are added in turn while both recordings are open. Seeds 0 to 2 go to one and 10
    // to 14 to the other, so both the frame count and the first picture tell which video is in
    // place.
    for (int i = 0; i < 5; ++i) {
        if (i < 3)
            three.AddFrame(CellPicture(200, 200, i));
        five.AddFrame(CellPicture(200, 200, 10 + i));
    }
    three.Finish();
    const TVideoFile first = ReadVideo(fileName, true);
    EXPECT_EQ(first.frames, 3);
    EXPECT_GT(Psnr(CellPicture(200, 200, 0), first.first), 35.0);
    // The later Finish replaces the video the earlier one put there, although both encoders were
    // opened before either file was complete.
    five.Finish();
    const TVideoFile second = ReadVideo(fileName, true);
    EXPECT_EQ(second.frames, 5);
    EXPECT_GT(Psnr(CellPicture(200, 200, 10), second.first), 35.0);
    EXPECT_EQ(Entries(folder.path()), QStringList{"run.mp4"});
}

// Names FFmpeg would read as protocols are file names in the current folder like any other, and
// nothing goes to standard output.
TEST(Recording, ANameIsAlwaysALocalFile) {
    QTemporaryDir folder;
    // The current folder belongs to the whole process, so it is put back before the checks, and
    // before the temporary folder is deleted.
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder.path()));
    const QString captured = folder.filePath("stdout.txt");
    // Text still buffered from earlier output has to leave first, or it would be written into the
    // capture file and look like output of the encoder.
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    std::FILE* capture = std::fopen(QFile::encodeName(captured).constData(), "w");
    ASSERT_NE(capture, nullptr);
    // The redirection is made on the descriptor, not on the C stream, so it also catches bytes a
    // library writes straight to descriptor 1, which is what "pipe:1" means to FFmpeg.
    dup2(fileno(capture), STDOUT_FILENO);
    const QStringList names{"pipe:1", "a:b.mp4", "file:c.mp4"};
    for (const QString& name : names)
        RecordFrames(name, 2);
    // The reverse order of the set-up: buffered text is flushed while descriptor 1 still points to
    // the capture, then the saved descriptor is put back, and the two spare ones are closed.
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::fclose(capture);
    QDir::setCurrent(before);

    EXPECT_EQ(ReadAll(captured), "");
    // The videos were recorded by bare name and are looked for by full path, which shows that the
    // names were resolved in the current folder.
    for (const QString& name : names)
        EXPECT_EQ(ReadVideo(folder.filePath(name)).frames, 2) << name.toStdString();
    // Three videos and the capture file make four entries. This also proves that stdout.txt
    // exists, which the empty result of ReadAll above could not.
    EXPECT_EQ(Entries(folder.path()).size(), names.size() + 1);
}

TEST(Recording, WithoutFramesWritesNothing) {
    QTemporaryDir folder;
    const QString fileName = folder.filePath("run.mp4");
    WriteText(fileName, "old");
    TVideoEncoder encoder;
    encoder.Open(fileName, 200, 200);
    try {
        // An empty recording is reported as a failed write, with the file's name, and not as a
        // misuse of the encoder: the exception is EPlatformError, not std::logic_error.
        encoder.Finish();
        FAIL() << "no error";
    } catch (const EPlatformError& e) {
        EXPECT_EQ(e.Message(), "Cannot write \"" + fileName.toStdString() + "\": no frames to write");
    }
    EXPECT_FALSE(encoder.IsOpen());
    EXPECT_EQ(Entries(folder.path()), QStringList{"run.mp4"});
    EXPECT_EQ(ReadAll(fileName), "old");
}

TEST(Recording, RefusesCallsOutOfOrder) {
    QTemporaryDir folder;
    TVideoEncoder encoder;
    // Misuse is reported by standard exceptions, apart from the EPlatformError of failed writes:
    // AddFrame and Finish need an open recording, and Open needs that there is none.
    EXPECT_THROW(encoder.AddFrame(CellPicture(8, 8)), std::logic_error);
    EXPECT_THROW(encoder.Finish(), std::logic_error);
    encoder.Abandon(); // nothing open: nothing to do
    encoder.Open(folder.filePath("a.mp4"), 8, 8);
    EXPECT_THROW(encoder.Open(folder.filePath("b.mp4"), 8, 8), std::logic_error);
    EXPECT_THROW(encoder.AddFrame(QImage()), std::invalid_argument);
    // Open is still refused after the null picture was rejected, so a bad argument leaves the
    // recording open, and the count below shows that the frame was not taken.
    EXPECT_THROW(encoder.Open(folder.filePath("a.mp4"), 8, 8), std::logic_error);
    EXPECT_EQ(encoder.FramesAdded(), 0);
}

TEST(Recording, CellsRecordTheSameVideoAsTheirEnlargedPictures) {
    QTemporaryDir folder;
    TVideoEncoder cells, whole;
    cells.Open(folder.filePath("cells.mp4"), 800, 800);
    whole.Open(folder.filePath("whole.mp4"), 800, 800);
    for (int i = 0; i < 4; ++i) {
        const QImage picture = CellPicture(800, 800, 20 + i);
        // The same picture goes in twice, as 200 x 200 cells to be enlarged by 4 and as 800 x 800
        // pixels. The decoded frames are compared exactly, so encoding must also give the same
        // result whatever the timing of the two threads.
        cells.AddCells(CellsOf(picture, 4), 4);
        whole.AddFrame(picture);
    }
    cells.Finish();
    whole.Finish();
    const TVideoFile a = ReadVideo(folder.filePath("cells.mp4"), true);
    const TVideoFile b = ReadVideo(folder.filePath("whole.mp4"), true);
    // Checked first because two empty lists would compare equal and let the test pass without a
    // frame.
    ASSERT_EQ(a.all.size(), 4u);
    EXPECT_TRUE(a.all == b.all);
}

// Cells drawn straight into the queue record as the same cells added; only the video's size is taken, and
// a drawing that fails closes the recording and leaves no file.
TEST(Recording, CellsDrawnIntoTheQueueRecordAsTheCellsAddedAndAFailedDrawingLeavesNoFile) {
    QTemporaryDir folder;
    TVideoEncoder drawn, added;
    drawn.Open(folder.filePath("drawn.mp4"), 800, 800);
    added.Open(folder.filePath("added.mp4"), 800, 800);
    for (int i = 0; i < 3; ++i) {
        const QImage cells = CellsOf(CellPicture(800, 800, 40 + i), 4);
        drawn.AddDrawnCells(cells.size(), 4, [&](QImage& frame) {
            for (int y = 0; y < cells.height(); ++y)
                std::memcpy(frame.scanLine(y), cells.constScanLine(y), std::size_t(cells.width()) * 4);
        });
        added.AddCells(cells, 4);
    }
    EXPECT_THROW(drawn.AddDrawnCells({200, 200}, 2, [](QImage&) {}), std::invalid_argument);
    EXPECT_EQ(drawn.FramesAdded(), 3);
    drawn.Finish();
    added.Finish();
    const TVideoFile a = ReadVideo(folder.filePath("drawn.mp4"), true);
    ASSERT_EQ(a.all.size(), 3u);
    EXPECT_TRUE(a.all == ReadVideo(folder.filePath("added.mp4"), true).all);

    TVideoEncoder failing;
    failing.Open(folder.filePath("failed.mp4"), 16, 16);
    EXPECT_THROW(failing.AddDrawnCells({16, 16}, 1, [](QImage&) { throw std::runtime_error("no"); }),
                 std::runtime_error);
    EXPECT_FALSE(failing.IsOpen());
    EXPECT_EQ(Entries(folder.path()), (QStringList{"added.mp4", "drawn.mp4"}));
}

// ---- The encoder's two threads --------------------------------------------------------------------------
// The recording thread and the encoding thread meet in the frame queue: these push it to its bound, stop
// it with frames waiting and finish it from the other side, as a race detector should see them.

// 1600 x 1600: ten frames are more bytes than the queue holds, so the recorder waits for the encoder.
TEST(EncoderThreads, MoreThanTheQueueHoldsWaitsAndKeepsEveryFrame) {
    constexpr int Frames = 10;
    const QImage first = CellPicture(1600, 1600, 1), last = CellPicture(1600, 1600, 2);
    // One picture is 1600 x 1600 x 4 = 10,240,000 bytes, ten are 102,400,000. The assertion guards
    // the premise of the test: if the bound were raised above that, the recorder would no longer
    // have to wait.
    ASSERT_GT(std::size_t(Frames) * first.sizeInBytes(), TVideoEncoder::MaxQueuedBytes);
    QTemporaryDir folder;
    const QString fileName = folder.filePath("big.mp4");
    TVideoEncoder encoder;
    encoder.Open(fileName, 1600, 1600);
    // Nine frames show `first` and the tenth shows `last`, so the checks of the front and the back
    // notice a final frame that was dropped or overtaken.
    for (int i = 0; i < Frames; ++i)
        encoder.AddFrame(i + 1 < Frames ? first : last);
    encoder.Finish();
    const TVideoFile video = ReadVideo(fileName, true);
    ASSERT_EQ(video.frames, Frames);
    EXPECT_GT(Psnr(first, video.all.front()), 35.0);
    EXPECT_GT(Psnr(last, video.all.back()), 35.0);
}

TEST(EncoderThreads, StoppedWhileFramesWaitLeavesNothing) {
    QTemporaryDir folder;
    const QString fileName = folder.filePath("run.mp4");
    const QImage picture = CellPicture(800, 800, 3);
    for (const bool finishing : {false, true}) {
        SCOPED_TRACE(finishing ? "finishing" : "recording");
        TVideoEncoder encoder;
        encoder.Open(fileName, 800, 800);
        // Adding one picture thirty times costs the recorder little, which makes it likely that
        // frames are still queued when Abandon is called.
        for (int i = 0; i < 30; ++i)
            encoder.AddCells(CellsOf(picture, 4), 4);
        if (finishing)
            encoder.FinishAsync();
        encoder.Abandon();
        EXPECT_FALSE(encoder.IsOpen());
        EXPECT_FALSE(encoder.IsFinishing());
        // Abandoned while finishing, the file may have been complete already; never part of one.
        const QStringList left = Entries(folder.path());
        // Abandon races with the encoding thread here, so two outcomes are right: no file, or a
        // complete one with all 30 frames. Without FinishAsync the folder has to be empty.
        if (finishing && !left.isEmpty())
            EXPECT_EQ(ReadVideo(fileName).frames, 30);
        else
            EXPECT_EQ(left, QStringList());
        // Clears away a video that was completed before Abandon took effect; when there is none,
        // the call just returns false.
        QFile::remove(fileName);
    }
}

TEST(EncoderThreads, FinishAsyncReturnsAtOnceAndCompletesTheFileOnItsThread) {
    QTemporaryDir folder;
    const QString fileName = folder.filePath("run.mp4");
    TVideoEncoder encoder;
    encoder.Open(fileName, 800, 800);
    for (int i = 0; i < 20; ++i)
        encoder.AddFrame(CellPicture(800, 800, i));
    encoder.FinishAsync();
    // Finishing is a state of its own: no longer open, yet not free for another recording, so both
    // AddFrame and Open have to throw. These checks run at no fixed moment of the encoding, so the
    // state must last until AwaitFinish even if the thread is done early.
    EXPECT_FALSE(encoder.IsOpen());
    EXPECT_TRUE(encoder.IsFinishing());
    EXPECT_THROW(encoder.AddFrame(CellPicture(800, 800)), std::logic_error);
    EXPECT_THROW(encoder.Open(fileName, 8, 8), std::logic_error);
    // Polls until the thread reports that it is done, as a caller with other work would;
    // AwaitFinish then ends the finishing state.
    while (!encoder.FinishDone(std::chrono::milliseconds(10))) {
    }
    encoder.AwaitFinish();
    EXPECT_FALSE(encoder.IsFinishing());
    EXPECT_EQ(Entries(folder.path()), QStringList{"run.mp4"});
    EXPECT_EQ(ReadVideo(fileName).frames, 20);
}

// ---- Colours of a video frame --------------------------------------------------------------------------

// A yuv420p picture in planes of its own, each row followed by a few bytes that must stay untouched.
struct TYuvPicture {
    // Makes each stride wider than its row, so a conversion that takes the width for the stride
    // puts samples in the wrong places and fails the comparison.
    static constexpr int Margin = 3;
    static constexpr std::uint8_t Untouched = 0xA5;
    int width, height;
    std::vector<std::uint8_t> y, cb, cr;

    // Sizes for 120 x 80: luma (120 + 3) x 80 = 9840 bytes, each colour plane (60 + 3) x 40 =
    // 2520. Both sides must be even, as the halves are cut by integer division. `cr` can copy `cb`
    // because it is declared after it and so initialised later.
    TYuvPicture(int w, int h)
        : width(w), height(h), y((w + Margin) * h, Untouched), cb((w / 2 + Margin) * (h / 2), Untouched),
          cr(cb) {}
    // The result points into this object's vectors, so it may be used only while the object lives
    // and its vectors are not replaced.
    TYuvPlanes Planes() {
        return {{y.data(), cb.data(), cr.data()}, {width + Margin, width / 2 + Margin, width / 2 + Margin}};
    }
    // Compares the whole buffers, margins included, so a byte written past the end of a row makes
    // two pictures unequal even if their samples agree.
    bool operator==(const TYuvPicture&) const = default;
};

// Pixel by pixel: the picture enlarged, each luma sample from its pixel and each colour sample from the
// four pixels it stands for.
TYuvPicture ReferenceYuv(const QImage& cells, int scale) {
    TYuvPicture out(cells.width() * scale, cells.height() * scale);
    const TYuvPlanes planes = out.Planes();
    // Maps a pixel of the enlarged picture back to its cell by integer division: at scale 4, x = 7
    // lies in cell 1.
    auto pixel = [&](int x, int y) {
        const QRgb p = cells.pixel(x / scale, y / scale);
        return YuvOf(qRed(p), qGreen(p), qBlue(p));
    };
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            planes.data[0][y * planes.stride[0] + x] = LumaSample(pixel(x, y).y);
    for (int j = 0; j < out.height / 2; ++j)
        for (int i = 0; i < out.width / 2; ++i) {
            // The four fixed-point values are added first and rounded once by ChromaSample, which
            // takes their sum, not their mean. With an odd scale the four can come from different
            // cells: at scale 3, x = 2 and x = 3 lie in cells 0 and 1.
            const TYuvFixed a = pixel(2 * i, 2 * j), b = pixel(2 * i + 1, 2 * j), c = pixel(2 * i, 2 * j + 1),
                            d = pixel(2 * i + 1, 2 * j + 1);
            planes.data[1][j * planes.stride[1] + i] = ChromaSample(a.cb + b.cb + c.cb + d.cb);
            planes.data[2][j * planes.stride[2] + i] = ChromaSample(a.cr + b.cr + c.cr + d.cr);
        }
    return out;
}

QImage RandomPixels(int width, int height, std::uint32_t seed) {
    QImage image(width, height, QImage::Format_ARGB32);
    std::mt19937 rng(seed);
    // Each 32-bit number becomes a whole pixel, so neighbours have unrelated colours, which is
    // harsher on the colour averaging than the flat cells of CellPicture.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, rng()); // any alpha: ignored
    return image;
}

struct TConversion {
    const char* name;
    QImage cells;
    // Each side of `cells` times this must be even, or TYuvPicture would have no place for the
    // last colour samples: 9 x 7 cells are fine at scale 2, giving 18 x 14.
    int scale;
};

void PrintTo(const TConversion& c, std::ostream* out) {
    *out << c.name;
}

class Conversion : public testing::TestWithParam<TConversion> {};

TEST_P(Conversion, EqualsThePixelByPixelReference) {
    const TConversion& c = GetParam();
    TYuvPicture fast(c.cells.width() * c.scale, c.cells.height() * c.scale);
    // Both pictures start with the same filler byte, so equality asks for the exact samples and
    // for untouched margins at once, with no tolerance for rounding.
    CellsToYuv420(c.cells, c.scale, fast.Planes());
    EXPECT_TRUE(fast == ReferenceYuv(c.cells, c.scale));
}

INSTANTIATE_TEST_SUITE_P(Pictures, Conversion,
                         testing::Values(TConversion{"WorldCellsAtFour", RandomPixels(30, 20, 1), 4},
                                         TConversion{"PixelsNotInCells", RandomPixels(38, 26, 2), 1},
                                         TConversion{"DisplayAtOne", CellPicture(48, 36, 3), 1},
                                         TConversion{"ColourSamplesAcrossCells", RandomPixels(14, 10, 4), 3},
                                         TConversion{"Two", RandomPixels(9, 7, 5), 2},
                                         TConversion{"Eight", RandomPixels(5, 3, 6), 8}),
                         [](const testing::TestParamInfo<TConversion>& info) {
                             return std::string(info.param.name);
                         });

// BT.709 at limited range, as the stream is tagged: exact at the primaries, black, white and greys, and
// within half a step of the real-valued formula for any colour (and the error of 16-bit coefficients).
TEST(Conversion, IsBt709AtLimitedRange) {
    struct TCase {
        int r, g, b, y, cb, cr;
    };
    // Red as an example: Y = 16 + 219 x 0.2126 = 62.56, so 63; Cb = 128 - 224 x 0.2126 / 1.8556 =
    // 102.3, so 102; Cr = 128 + 224 x 0.7874 / 1.5748 = 240, the top of the range.
    for (const TCase& c : {TCase{0, 0, 0, 16, 128, 128}, TCase{255, 255, 255, 235, 128, 128},
                           TCase{128, 128, 128, 126, 128, 128}, TCase{255, 0, 0, 63, 102, 240},
                           TCase{0, 255, 0, 173, 42, 26}, TCase{0, 0, 255, 32, 240, 118}}) {
        const TYuvFixed f = YuvOf(c.r, c.g, c.b);
        EXPECT_EQ(LumaSample(f.y), c.y) << c.r << "," << c.g << "," << c.b;
        // ChromaSample expects the sum of four pixels, so a single colour is passed as four equal
        // ones.
        EXPECT_EQ(ChromaSample(4 * f.cb), c.cb) << c.r << "," << c.g << "," << c.b;
        EXPECT_EQ(ChromaSample(4 * f.cr), c.cr) << c.r << "," << c.g << "," << c.b;
    }
    double worst = 0;
    // The uneven steps keep the test quick, with 52 x 86 x 37 = 165,464 colours, while mixing many
    // different remainders.
    for (int r = 0; r < 256; r += 5)
        for (int g = 0; g < 256; g += 3)
            for (int b = 0; b < 256; b += 7) {
                const double luma = 0.2126 * r + 0.7152 * g + 0.0722 * b;
                const TYuvFixed f = YuvOf(r, g, b);
                // Rounding to a whole step costs up to 0.5; the bound of 0.51 below leaves 0.01
                // for the coefficients. The divisors 1.8556 and 1.5748 are 2 x (1 - 0.0722) and 2
                // x (1 - 0.2126), which bring the colour differences to a range of one.
                worst =
                    std::max({worst, std::abs(LumaSample(f.y) - (16 + 219 * luma / 255)),
                              std::abs(ChromaSample(4 * f.cb) - (128 + 224 * (b - luma) / 1.8556 / 255)),
                              std::abs(ChromaSample(4 * f.cr) - (128 + 224 * (r - luma) / 1.5748 / 255))});
            }
    EXPECT_LE(worst, 0.51);
}

// The colours FFmpeg's scaler gave before our own conversion: the same, but for a step of rounding.
TEST(Conversion, MatchesFfmpegsScalerWithinOneStep) {
    const QImage picture = CellPicture(64, 48, 7).convertToFormat(QImage::Format_RGB32);
    TYuvPicture ours(64, 48), theirs(64, 48);
    CellsToYuv420(picture, 1, ours.Planes());
    // Source and target have the same size, so the scaler changes only the pixel format and
    // averages the colour samples. AV_PIX_FMT_0RGB32 is defined by the machine's byte order, as
    // Format_RGB32 is, so the picture's bytes can be passed as they are.
    SwsContext* scaler = sws_getContext(64, 48, AV_PIX_FMT_0RGB32, 64, 48, AV_PIX_FMT_YUV420P, SWS_AREA,
                                        nullptr, nullptr, nullptr);
    ASSERT_NE(scaler, nullptr);
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    // The 1 marks the source as full range and the 0 the target as limited range. Brightness stays
    // at 0, and 1 << 16 is 1.0 in 16.16 fixed point for contrast and saturation.
    sws_setColorspaceDetails(scaler, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    const std::uint8_t* source[] = {picture.constBits()};
    const int sourceStride[] = {static_cast<int>(picture.bytesPerLine())};
    const TYuvPlanes planes = theirs.Planes();
    sws_scale(scaler, source, sourceStride, 0, 48, planes.data, planes.stride);
    sws_freeContext(scaler);
    int worst = 0;
    // Runs over whole buffers. The margins start out equal in both pictures, so they add nothing
    // unless one side writes there. The bytes are promoted to int before the subtraction, so a
    // negative difference does not wrap.
    for (const auto& [a, b] : {std::pair{&ours.y, &theirs.y}, {&ours.cb, &theirs.cb}, {&ours.cr, &theirs.cr}})
        for (std::size_t i = 0; i < a->size(); ++i)
            worst = std::max(worst, std::abs((*a)[i] - (*b)[i]));
    EXPECT_LE(worst, 1);
}

// ---- Writing where nothing can be written --------------------------------------------------------------

struct TUnwritable {
    const char* name;
    const char* path;                 // under the test's folder, which holds a regular file "file.txt"
    const char* reason;               // empty: any reason the system gives
    // The default sets no bound, so rows that fail because of their path leave it out.
    rlim_t sizeLimit = RLIM_INFINITY; // bytes a file may hold while writing
};

void PrintTo(const TUnwritable& u, std::ostream* out) {
    *out << u.name;
}

struct TWriter {
    const char* name;
    std::function<void(const QString&)> write;
};

void PrintTo(const TWriter& w, std::ostream* out) {
    *out << w.name;
}

// Combine pairs each writer with each place, three by four, so a new writer or a new place is
// tested against all of the other list by adding one entry.
class Unwritable : public testing::TestWithParam<std::tuple<TWriter, TUnwritable>> {};

TEST_P(Unwritable, FailsNamingTheFileAndLeavesNothing) {
    const auto& [writer, where] = GetParam();
    QTemporaryDir folder;
    WriteText(folder.filePath("file.txt"), "text");
    // A path starting with a slash is taken as it stands; the others are put under the test's
    // folder.
    const QString path = QString(where.path).startsWith('/') ? where.path : folder.filePath(where.path);
    try {
        // Ends with the try block, so the checks after it run outside the limit's scope.
        const TFileSizeLimit limit(where.sizeLimit);
        writer.write(path);
        FAIL() << "no error";
    } catch (const EPlatformError& e) {
        // The message must quote the path just as the caller gave it, whichever writer failed;
        // only what follows the prefix depends on the place.
        const std::string prefix = "Cannot write \"" + path.toStdString() + "\": ";
        ASSERT_EQ(e.Message().substr(0, prefix.size()), prefix);
        const std::string reason = e.Message().substr(prefix.size());
        if (*where.reason)
            EXPECT_EQ(reason, where.reason);
        else
            EXPECT_FALSE(reason.empty());
    }
    // For the missing folder this also shows that the writer did not create it.
    EXPECT_EQ(Entries(folder.path()), QStringList{"file.txt"});
    EXPECT_EQ(ReadAll(folder.filePath("file.txt")), "text");
}

// Every writer: a video, a PNG (a small one, and one larger than the buffers on the way, so that a write
// fails while libpng writes the picture), the statistics table.
const TWriter Writers[] = {
    {"Video",
     [](const QString& path) {
         TVideoEncoder encoder;
         encoder.Open(path, 200, 200);
         encoder.AddFrame(CellPicture(200, 200));
         encoder.Finish();
     }},
    {"Png", [](const QString& path) { SavePng(CellPicture(8, 8), {}, path); }},
    {"LargePng", [](const QString& path) { SavePng(CellPicture(800, 800), {}, path); }},
    {"Csv", [](const QString& path) { WriteFileWhole(path, StatisticsCsv({GenerationStatistics{}})); }},
};

INSTANTIATE_TEST_SUITE_P(
    Writers, Unwritable,
    testing::Combine(testing::ValuesIn(Writers),
                     testing::Values(TUnwritable{"UnderAFile", "file.txt/out", "Not a directory"},
                                     TUnwritable{"MissingFolder", "missing/out", "No such file or directory"},
                                     TUnwritable{"ProcFolder", "/proc/chromata-out", ""},
                                     TUnwritable{"FileTooLarge", "out", "File too large", 16})),
    [](const testing::TestParamInfo<std::tuple<TWriter, TUnwritable>>& info) {
        return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
    });

// What stands at a target's name and is not a regular file.
struct TNode {
    const char* name;
    std::function<bool(const QString&)> make; // false when this user cannot make it
    const char* reason;
    mode_t type; // S_IFIFO, ...
};

void PrintTo(const TNode& n, std::ostream* out) {
    *out << n.name;
}

bool MakeSocket(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (std::size_t(name.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound = fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0)
        close(fd);
    return bound;
}

const TNode Nodes[] = {
    {"Fifo", [](const QString& p) { return mkfifo(QFile::encodeName(p).constData(), 0600) == 0; },
     "Not a regular file", S_IFIFO},
    {"Socket", MakeSocket, "Not a regular file", S_IFSOCK},
    {"Folder", [](const QString& p) { return QDir().mkdir(p); }, "Is a directory", S_IFDIR},
    // A null device of our own (only root may make one): the one whose replacement was first seen.
    {"Device",
     [](const QString& p) {
         return mknod(QFile::encodeName(p).constData(), S_IFCHR | 0600, makedev(1, 3)) == 0;
     },
     "Not a regular file", S_IFCHR},
};

class UnwritableNode : public testing::TestWithParam<std::tuple<TWriter, TNode>> {};

// A device, a pipe, a socket or a folder at the name is refused before anything is written, and stays as
// it was; a link to one is replaced itself, as any link is, never followed.
TEST_P(UnwritableNode, IsRefusedAndStaysAsItWasButALinkToItIsReplaced) {
    const auto& [writer, node] = GetParam();
    QTemporaryDir folder;
    const QString path = folder.filePath("out");
    if (!node.make(path))
        GTEST_SKIP() << "this user cannot make a " << node.name;
    try {
        writer.write(path);
        FAIL() << "no error";
    } catch (const EPlatformError& e) {
        EXPECT_EQ(e.Message(), "Cannot write \"" + path.toStdString() + "\": " + node.reason);
    }
    struct stat status {};
    ASSERT_EQ(lstat(QFile::encodeName(path).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & S_IFMT, node.type);
    EXPECT_EQ(Entries(folder.path()), QStringList{"out"});

    const QString link = folder.filePath("link");
    ASSERT_TRUE(QFile::link(path, link));
    writer.write(link);
    EXPECT_TRUE(QFileInfo(link).isFile() && !QFileInfo(link).isSymLink());
    ASSERT_EQ(lstat(QFile::encodeName(path).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & S_IFMT, node.type);
    EXPECT_EQ(Entries(folder.path()), QStringList({"link", "out"}));
}

INSTANTIATE_TEST_SUITE_P(Writers, UnwritableNode,
                         testing::Combine(testing::ValuesIn(Writers), testing::ValuesIn(Nodes)),
                         [](const testing::TestParamInfo<std::tuple<TWriter, TNode>>& info) {
                             return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
                         });

// Checked before any work (the runner checks its outputs with it as it reads its options).
TEST(UnwritableNode, CheckTargetTakesFilesLinksAndNewNamesOnly) {
    QTemporaryDir folder;
    WriteText(folder.filePath("file"), "text");
    ASSERT_TRUE(mkfifo(QFile::encodeName(folder.filePath("fifo")).constData(), 0600) == 0);
    ASSERT_TRUE(QFile::link(folder.filePath("fifo"), folder.filePath("link")));
    for (const char* taken : {"file", "link", "new"})
        EXPECT_NO_THROW(CheckTarget(folder.filePath(taken))) << taken;
    EXPECT_THROW(CheckTarget(folder.filePath("fifo")), EPlatformError);
    EXPECT_THROW(CheckTarget(folder.path()), EPlatformError);
}

// ---- A writer killed ------------------------------------------------------------------------------------
// SIGINT, SIGTERM and SIGHUP remove the temporary files of the process they end (once its main installed
// the handler); what a process killed outright left, the next writer of the same target removes. The
// processes killed are forks of this test ("fast" death tests share its folder), made before it starts
// any thread of its own.

// The hidden entries of `folder`, in the order QStringList::sort gives.
QStringList Hidden(const QString& folder) {
    QStringList hidden = Entries(folder).filter(QRegularExpression("^\\."));
    hidden.sort();
    return hidden;
}

struct TSignal {
    const char* name;
    int number;
};

void PrintTo(const TSignal& s, std::ostream* out) {
    *out << s.name;
}

// Records FOLDER/run.mp4 and writes FOLDER/view.png, and with both temporary files in the folder sends
// `signal` to the whole process, as `kill` does: any thread may take it, the encoder's too.
[[noreturn]] void WriteUntilKilled(const QString& folder, int signal) {
    for (const int s : {SIGINT, SIGTERM, SIGHUP})
        std::signal(s, SIG_DFL); // as a terminal starts a program, whatever started this test
    RemoveTemporaryFilesOnSignals();
    TVideoEncoder encoder;
    encoder.Open(folder + "/run.mp4", 800, 800);
    for (int i = 0; i < 10; ++i)
        encoder.AddFrame(CellPicture(800, 800, i));
    TTempFile picture(folder + "/view.png");
    if (write(picture.Descriptor(), "part", 4) != 4 || Hidden(folder).size() != 2)
        std::_Exit(3);
    kill(getpid(), signal);
    for (;;)
        pause();
}

class KilledRecordingDeathTest : public testing::TestWithParam<TSignal> {};

TEST_P(KilledRecordingDeathTest, LeavesNoTemporaryFileAndEndsByTheSignal) {
    GTEST_FLAG_SET(death_test_style, "fast");
    const int signal = GetParam().number;
    QTemporaryDir folder;
    WriteText(folder.filePath("run.mp4"), "old");
    EXPECT_EXIT(WriteUntilKilled(folder.path(), signal), testing::KilledBySignal(signal), "");
    EXPECT_EQ(Entries(folder.path()), QStringList{"run.mp4"});
    EXPECT_EQ(ReadAll(folder.filePath("run.mp4")), "old");
}

INSTANTIATE_TEST_SUITE_P(Signals, KilledRecordingDeathTest,
                         testing::Values(TSignal{"Sigint", SIGINT}, TSignal{"Sigterm", SIGTERM},
                                         TSignal{"Sighup", SIGHUP}),
                         [](const testing::TestParamInfo<TSignal>& info) {
                             return std::string(info.param.name);
                         });

// A signal the program was started to ignore (nohup, a shell's background job) stays ignored.
TEST(TemporaryFileDeathTest, AnIgnoredSignalStaysIgnored) {
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            std::signal(SIGHUP, SIG_IGN);
            RemoveTemporaryFilesOnSignals();
            raise(SIGHUP);
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "");
}

// Names and files a writer of world.png must leave alone: not ours, or not of its target.
struct TStranger {
    const char* name;
    std::function<bool(const QString& path, const QString& elsewhere)> make; // false: cannot here
};

const TStranger Strangers[] = {
    {".world.png.ABCDEFGHI.tmp",
     [](const QString& p, const QString&) { return QFile(p).open(QIODevice::WriteOnly); }},
    {"world.png.ABCDEFGHIJ.tmp",
     [](const QString& p, const QString&) { return QFile(p).open(QIODevice::WriteOnly); }},
    {".world.png.ABCDEFGH-J.tmp",
     [](const QString& p, const QString&) { return QFile(p).open(QIODevice::WriteOnly); }},
    {".world.png.ABCDEFGHIJ.tmp",
     [](const QString& p, const QString&) { return mkfifo(QFile::encodeName(p).constData(), 0600) == 0; }},
    {".world.png.KLMNOPQRST.tmp",
     [](const QString& p, const QString& elsewhere) {
         return QFile(elsewhere).open(QIODevice::WriteOnly) && QFile::link(elsewhere, p);
     }},
    // Another user's (only root can give a file away).
    {".world.png.UVWXYZabcd.tmp",
     [](const QString& p, const QString&) {
         return QFile(p).open(QIODevice::WriteOnly) &&
                chown(QFile::encodeName(p).constData(), 65534, 65534) == 0;
     }},
};

// Starts writing both files, then dies as a power cut would end it.
[[noreturn]] void WriteBothAndDie(const QString& one, const QString& another) {
    TTempFile first(one);
    TTempFile second(another);
    if (write(first.Descriptor(), "part", 4) == 4 && write(second.Descriptor(), "part", 4) == 4)
        raise(SIGKILL);
    std::_Exit(3);
}

// A writer killed outright (SIGKILL, or a power cut) leaves its temporary files. The next writer of the
// target removes its own target's: not another target's, not a live writer's, not a stranger. In a
// folder of thousands of files (a run's frames) too, which is read once.
TEST(TemporaryFileDeathTest, WhatAKilledWriterLeftIsRemovedByTheNextWriterOfItsTarget) {
    GTEST_FLAG_SET(death_test_style, "fast");
    for (const bool large : {false, true}) {
        SCOPED_TRACE(large ? "a large folder" : "a small folder");
        QTemporaryDir folder, elsewhere;
        const QString target = folder.filePath("world.png"), other = folder.filePath("other.png");
        if (large)
            for (int i = 0; i < 5000; ++i)
                WriteText(folder.filePath(QStringLiteral("gen-%1.png").arg(i, 6, 10, QLatin1Char('0'))), "");
        QStringList strangers;
        for (const TStranger& s : Strangers)
            if (s.make(folder.filePath(s.name), elsewhere.filePath(s.name)))
                strangers.append(s.name);
        EXPECT_EXIT(WriteBothAndDie(target, other), testing::KilledBySignal(SIGKILL), "");
        const QStringList left = Hidden(folder.path());
        ASSERT_EQ(left.filter(QRegularExpression(R"(^\.world\.png\.[A-Za-z0-9]{10}\.tmp$)")).size(),
                  strangers.filter(QRegularExpression(R"(^\.world\.png\.[A-Za-z0-9]{10}\.tmp$)")).size() + 1);
        const QStringList others = left.filter(QRegularExpression(R"(^\.other\.png\.)"));
        ASSERT_EQ(others.size(), 1);

        TTempFile live(target); // the next writer: the killed one's file goes
        ASSERT_EQ(write(live.Descriptor(), "live", 4), 4);
        const QString liveName = QFileInfo(live.Path()).fileName();
        QStringList expected = strangers.filter(QRegularExpression("^\\.")) + others;
        expected.append(liveName);
        expected.sort();
        EXPECT_EQ(Hidden(folder.path()), expected);

        WriteFileWhole(target, "new"); // a live writer's file stays
        EXPECT_EQ(Hidden(folder.path()), expected);
        EXPECT_EQ(ReadAll(target), "new");
        live.Commit();
        EXPECT_EQ(ReadAll(target), "live");
        expected.removeOne(liveName);
        EXPECT_EQ(Hidden(folder.path()), expected);
        for (const QString& name : strangers)
            EXPECT_TRUE(QFileInfo(folder.filePath(name)).exists() ||
                        QFileInfo(folder.filePath(name)).isSymLink())
                << name.toStdString();
    }
}

// ---- PNG -----------------------------------------------------------------------------------------------

TEST(PngFile, RoundTripWithTextChunksReplacingTheOldFile) {
    QTemporaryDir folder;
    const QString fileName = folder.filePath("world.png");
    WriteText(fileName, "old");
    const QImage picture = CellPicture(200, 200, 9);
    const QList<QPair<QString, QString>> chunks = {{"Software", "Chromata 1.0"},
                                                   {"Chromata.Divisors", "180,185,190"}};
    SavePng(picture, chunks, fileName);

    EXPECT_EQ(Entries(folder.path()), QStringList{"world.png"});
    QImageReader reader(fileName);
    EXPECT_EQ(reader.format(), "png");
    const QImage read = reader.read();
    ASSERT_FALSE(read.isNull()) << reader.errorString().toStdString();
    // The reader may choose another pixel format than the one saved, so the picture is converted
    // before comparing. PNG is lossless, so the pixels must be equal and not merely close.
    EXPECT_EQ(read.convertToFormat(QImage::Format_RGB32), picture);
    for (const auto& [key, text] : chunks)
        EXPECT_EQ(read.text(key), text) << key.toStdString();
}

// A write that fails part-way (as on a full disk) gives the system's reason, and libpng, which would call
// it its own "Write Error" on stderr, says nothing.
TEST(PngFile, AWriteThatFailsPartWaySaysWhyAndNothingElse) {
    QTemporaryDir folder;
    const QString fileName = folder.filePath("o.png");
    testing::internal::CaptureStderr();
    std::string message;
    try {
        const TFileSizeLimit limit(20000);
        SavePng(CellPicture(800, 800), {}, fileName);
    } catch (const EPlatformError& e) {
        message = e.Message();
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(message, "Cannot write \"" + fileName.toStdString() + "\": File too large");
    EXPECT_EQ(Entries(folder.path()), QStringList());
}

TEST(PngFile, FailedWriteLeavesTheOldFileAndNothingElse) {
    QTemporaryDir folder;
    const QString fileName = folder.filePath("view.png");
    WriteText(fileName, "old");
    try {
        SavePng(QImage(), {}, fileName); // the writer refuses an empty picture
        FAIL() << "no error";
    } catch (const EPlatformError& e) {
        const std::string prefix = "Cannot write \"" + fileName.toStdString() + "\": ";
        // Only the beginning is fixed; the reason is the image writer's own wording, so the test
        // asks just that there is one.
        EXPECT_EQ(e.Message().substr(0, prefix.size()), prefix);
        EXPECT_GT(e.Message().size(), prefix.size());
    }
    EXPECT_EQ(Entries(folder.path()), QStringList{"view.png"});
    EXPECT_EQ(ReadAll(fileName), "old");
}

} // namespace
