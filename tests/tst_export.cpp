// Writing files: the video encoder (every frame there, close to its picture, a file browsers play, and
// nothing half-written on any path) and the PNG writer (round trip, text chunks, nothing on failure).
#include "Exception.h"
#include "VideoEncoder.h"
#include "VideoReader.h"
#include "WorldPng.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

// Cells of 4 x 4 pixels in random colours, as the display shows a world; `changes` of them recoloured
// from the picture of `seed`, as a generation changes some cells.
QImage CellPicture(int width, int height, std::uint32_t seed = 1) {
    QImage image(width, height, QImage::Format_RGB32);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int y = 0; y < height; y += 4)
        for (int x = 0; x < width; x += 4) {
            const QRgb colour = qRgb(byte(rng), byte(rng), byte(rng));
            for (int dy = 0; dy < 4 && y + dy < height; ++dy)
                for (int dx = 0; dx < 4 && x + dx < width; ++dx)
                    image.setPixel(x + dx, y + dy, colour);
        }
    return image;
}

QStringList Entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

void WriteText(const QString& fileName, const QByteArray& text) {
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

QByteArray ReadAll(const QString& fileName) {
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ---- Recording -----------------------------------------------------------------------------------------

struct TRecording {
    const char* name;
    int frames;
    int width, height;      // given to Open
    int pictureW, pictureH; // the frames added
    int videoW, videoH;     // what the file holds
};

void PrintTo(const TRecording& r, std::ostream* out) {
    *out << r.name;
}

class Recording : public testing::TestWithParam<TRecording> {};

TEST_P(Recording, HoldsEveryFrameCloseToItsPicture) {
    const TRecording& r = GetParam();
    QTemporaryDir folder;
    const QString fileName = folder.filePath("run.mp4");
    TVideoEncoder encoder;
    encoder.Open(fileName, r.width, r.height);
    for (int i = 0; i < r.frames; ++i)
        encoder.AddFrame(CellPicture(r.pictureW, r.pictureH, 1 + i));
    EXPECT_EQ(encoder.FramesAdded(), r.frames);
    encoder.Finish();
    EXPECT_FALSE(encoder.IsOpen());
    EXPECT_EQ(Entries(folder.path()), QStringList{"run.mp4"});

    const TVideoFile video = ReadVideo(fileName);
    ASSERT_TRUE(video.opened);
    EXPECT_EQ(video.codec, AV_CODEC_ID_H264);
    EXPECT_EQ(video.frameRate.num, 30 * video.frameRate.den);
    EXPECT_TRUE(video.indexFirst);
    ASSERT_EQ(video.frames, r.frames);
    EXPECT_EQ(video.format, AV_PIX_FMT_YUV420P);
    EXPECT_EQ(video.width, r.videoW);
    EXPECT_EQ(video.height, r.videoH);
    QImage expected = CellPicture(r.pictureW, r.pictureH, 1);
    if (expected.size() != QSize(r.width, r.height))
        expected = expected.scaled(r.width, r.height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    EXPECT_GT(Psnr(expected, video.first.copy(0, 0, r.width, r.height)), 35.0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, Recording,
                         testing::Values(TRecording{"OneFrame800", 1, 800, 800, 800, 800, 800, 800},
                                         TRecording{"SevenFrames200", 7, 200, 200, 200, 200, 200, 200},
                                         TRecording{"ThreeFrames1600", 3, 1600, 1600, 1600, 1600, 1600, 1600},
                                         TRecording{"OddSidesPaddedToEven", 4, 201, 99, 201, 99, 202, 100},
                                         TRecording{"LargerFramesScaled", 3, 400, 400, 800, 800, 400, 400}),
                         [](const testing::TestParamInfo<TRecording>& info) {
                             return std::string(info.param.name);
                         });

TEST(Recording, FileAppearsWholeOnlyAfterFinishAndReplacesTheOldOne) {
    QTemporaryDir folder;
    const QString fileName = folder.filePath("run.mp4");
    WriteText(fileName, "old");
    TVideoEncoder encoder;
    encoder.Open(fileName, 200, 200);
    for (int i = 0; i < 40; ++i)
        encoder.AddFrame(CellPicture(200, 200, i));
    EXPECT_EQ(ReadAll(fileName), "old");
    EXPECT_TRUE(QFile::exists(fileName + ".part"));
    encoder.Finish();
    EXPECT_EQ(Entries(folder.path()), QStringList{"run.mp4"});
    EXPECT_EQ(ReadVideo(fileName).frames, 40);
}

TEST(Recording, AbandonedLeavesNothingAndTheOldFileUntouched) {
    QTemporaryDir folder;
    const QString fileName = folder.filePath("run.mp4");
    WriteText(fileName, "old");
    for (const bool byDestructor : {false, true}) {
        std::optional<TVideoEncoder> encoder(std::in_place);
        encoder->Open(fileName, 200, 200);
        for (int i = 0; i < 10; ++i)
            encoder->AddFrame(CellPicture(200, 200, i));
        if (byDestructor) {
            encoder.reset();
        } else {
            encoder->Abandon();
            EXPECT_FALSE(encoder->IsOpen());
        }
        EXPECT_EQ(Entries(folder.path()), QStringList{"run.mp4"}) << byDestructor;
        EXPECT_EQ(ReadAll(fileName), "old");
    }
}

// A full disk: the partial file is a link to /dev/full, where every write fails with ENOSPC.
TEST(Recording, FullDiskFailsNamingTheFileAndLeavesNothing) {
    if (!QFile::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    QTemporaryDir folder;
    const QString fileName = folder.filePath("run.mp4");
    WriteText(fileName, "old");
    ASSERT_TRUE(QFile::link("/dev/full", fileName + ".part"));
    TVideoEncoder encoder;
    try {
        encoder.Open(fileName, 800, 800);
        for (int i = 0; i < 30; ++i)
            encoder.AddFrame(CellPicture(800, 800, i));
        encoder.Finish();
        FAIL() << "no error";
    } catch (const EPlatformError& e) {
        EXPECT_EQ(e.Message(), "Cannot write \"" + fileName.toStdString() + "\": No space left on device");
    }
    EXPECT_FALSE(encoder.IsOpen());
    EXPECT_EQ(Entries(folder.path()), QStringList{"run.mp4"});
    EXPECT_EQ(ReadAll(fileName), "old");

    // The encoder records again after a failure.
    encoder.Open(fileName, 200, 200);
    encoder.AddFrame(CellPicture(200, 200));
    encoder.Finish();
    EXPECT_EQ(ReadVideo(fileName).frames, 1);
}

TEST(Recording, WithoutFramesWritesNothing) {
    QTemporaryDir folder;
    const QString fileName = folder.filePath("run.mp4");
    WriteText(fileName, "old");
    TVideoEncoder encoder;
    encoder.Open(fileName, 200, 200);
    try {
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
    EXPECT_THROW(encoder.AddFrame(CellPicture(8, 8)), std::logic_error);
    EXPECT_THROW(encoder.Finish(), std::logic_error);
    encoder.Abandon(); // nothing open: nothing to do
    encoder.Open(folder.filePath("a.mp4"), 8, 8);
    EXPECT_THROW(encoder.Open(folder.filePath("b.mp4"), 8, 8), std::logic_error);
    EXPECT_THROW(encoder.AddFrame(QImage()), std::invalid_argument);
    EXPECT_THROW(encoder.Open(folder.filePath("a.mp4"), 8, 8), std::logic_error);
    EXPECT_EQ(encoder.FramesAdded(), 0);
}

// ---- Writing where nothing can be written --------------------------------------------------------------

struct TUnwritable {
    const char* name;
    const char* path;   // under the test's folder, which holds a regular file "file.txt"
    const char* reason; // empty: any reason the system gives
};

void PrintTo(const TUnwritable& u, std::ostream* out) {
    *out << u.name;
}

struct TWriter {
    const char* name;
    std::function<void(const QString&)> write;
};

class Unwritable : public testing::TestWithParam<std::tuple<TWriter, TUnwritable>> {};

TEST_P(Unwritable, FailsNamingTheFileAndLeavesNothing) {
    const auto& [writer, where] = GetParam();
    QTemporaryDir folder;
    WriteText(folder.filePath("file.txt"), "text");
    const QString path = QString(where.path).startsWith('/') ? where.path : folder.filePath(where.path);
    try {
        writer.write(path);
        FAIL() << "no error";
    } catch (const EPlatformError& e) {
        const std::string prefix = "Cannot write \"" + path.toStdString() + "\": ";
        ASSERT_EQ(e.Message().substr(0, prefix.size()), prefix);
        const std::string reason = e.Message().substr(prefix.size());
        if (*where.reason)
            EXPECT_EQ(reason, where.reason);
        else
            EXPECT_FALSE(reason.empty());
    }
    EXPECT_EQ(Entries(folder.path()), QStringList{"file.txt"});
    EXPECT_EQ(ReadAll(folder.filePath("file.txt")), "text");
}

INSTANTIATE_TEST_SUITE_P(
    Writers, Unwritable,
    testing::Combine(
        testing::Values(TWriter{"Video",
                                [](const QString& path) {
                                    TVideoEncoder encoder;
                                    encoder.Open(path, 200, 200);
                                    encoder.AddFrame(CellPicture(200, 200));
                                    encoder.Finish();
                                }},
                        TWriter{"Png", [](const QString& path) { SavePng(CellPicture(8, 8), {}, path); }}),
        testing::Values(TUnwritable{"UnderAFile", "file.txt/out", "Not a directory"},
                        TUnwritable{"MissingFolder", "missing/out", "No such file or directory"},
                        TUnwritable{"ProcFolder", "/proc/chromata-out", ""})),
    [](const testing::TestParamInfo<std::tuple<TWriter, TUnwritable>>& info) {
        return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
    });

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
    EXPECT_EQ(read.convertToFormat(QImage::Format_RGB32), picture);
    for (const auto& [key, text] : chunks)
        EXPECT_EQ(read.text(key), text) << key.toStdString();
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
        EXPECT_EQ(e.Message().substr(0, prefix.size()), prefix);
        EXPECT_GT(e.Message().size(), prefix.size());
    }
    EXPECT_EQ(Entries(folder.path()), QStringList{"view.png"});
    EXPECT_EQ(ReadAll(fileName), "old");
}

} // namespace
