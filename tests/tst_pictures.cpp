// Loading BMP files into a bitmap, and copying a bitmap's top-left 200 x 200 pixels into the world.
// Every picture is made here: Qt writes the plain ones, BmpWriter every other variant.
#include "BmpWriter.h"

#include "Bitmap.h"
#include "Exception.h"
#include "SourcePicture.h"

#include <QBuffer>
#include <QColor>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using BmpWriter::InfoHeader;
using BmpWriter::Options;

const std::string NotValid = "Bitmap image is not valid";
const std::string NoRow = "Scan line index out of range";

// The message of the EPlatformError that `action` throws; empty when it throws none.
std::string FailureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const EPlatformError& e) {
        return e.Message();
    }
    return {};
}

// Everything a bitmap shows of itself: size, pixel size and every byte of every row.
struct TSnapshot {
    int width, height, bytesPerPixel;
    std::vector<std::uint8_t> bytes;
    bool operator==(const TSnapshot&) const = default;
};

TSnapshot Snapshot(const TBitmap& bitmap) {
    TSnapshot s{bitmap.Width(), bitmap.Height(), bitmap.BytesPerPixel(), {}};
    for (int y = 0; y < bitmap.Height(); ++y) {
        const std::uint8_t* row = bitmap.ScanLine(y);
        s.bytes.insert(s.bytes.end(), row, row + bitmap.Width() * bitmap.BytesPerPixel());
    }
    return s;
}

// Distinct colours nearly everywhere, so a transposed or shifted copy shows.
QRgb Pattern(int x, int y) {
    return qRgba((x * 7 + y) & 255, (x + y * 5) & 255, (x * 3 ^ y * 11) & 255, (x + 2 * y) & 255);
}

// The world is compared whole (it has no padding), so a copy that touches more than it should shows.
static_assert(std::has_unique_object_representations_v<TWorld>);
bool SameWorld(const TWorld& a, const TWorld& b) {
    return std::memcmp(&a, &b, sizeof(TWorld)) == 0;
}

// A world with every value set to something the copy never writes.
std::unique_ptr<TWorld> MarkedWorld() {
    auto w = std::make_unique<TWorld>();
    for (Plane* plane : {&w->CurrentRed, &w->CurrentGreen, &w->CurrentBlue})
        plane->fill(999);
    for (Plane* plane : {&w->NextRed, &w->NextGreen, &w->NextBlue})
        plane->fill(777);
    w->SumRed = w->LeftBlue = w->CellX = w->CellY = 5;
    w->Rule = 2;
    return w;
}

// `world` with rows 0..rows-1 of its current planes replaced by the picture's pixels.
std::unique_ptr<TWorld> CopiedInto(const TWorld& world, const QImage& picture, int rows = GridSize) {
    auto w = std::make_unique<TWorld>(world);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < GridSize; ++x) {
            const QRgb c = picture.pixel(x, y);
            w->CurrentRed[PlaneIndex(x, y)] = qRed(c);
            w->CurrentGreen[PlaneIndex(x, y)] = qGreen(c);
            w->CurrentBlue[PlaneIndex(x, y)] = qBlue(c);
        }
    return w;
}

class Pictures : public ::testing::Test {
protected:
    std::string Path(const QString& name) const { return dir_.filePath(name).toStdString(); }
    std::string Save(const QString& name, const QByteArray& bytes) {
        EXPECT_TRUE(BmpWriter::WriteFile(dir_.filePath(name), bytes));
        return Path(name);
    }
    std::string SaveBmp(const QString& name, const QImage& picture, const Options& options = {}) {
        return Save(name, BmpWriter::Encode(picture, options));
    }

    QTemporaryDir dir_;
};

TEST_F(Pictures, RedPixelAtColumn10Row3LandsInCell10_3) {
    QImage picture(200, 200, QImage::Format_RGB32);
    picture.fill(Qt::black);
    picture.setPixel(10, 3, qRgb(255, 0, 0));
    ASSERT_TRUE(picture.save(dir_.filePath("red.bmp"), "BMP"));

    TBitmap bitmap;
    bitmap.LoadFromFile(Path("red.bmp"));
    EXPECT_EQ(bitmap.Width(), 200);
    EXPECT_EQ(bitmap.Height(), 200);
    EXPECT_EQ(bitmap.BytesPerPixel(), 3);
    auto world = std::make_unique<TWorld>();
    LoadWorldFromBitmap(bitmap, *world);
    EXPECT_EQ(world->CurrentRed[10 * 200 + 3], 255);
    EXPECT_EQ(world->CurrentGreen[10 * 200 + 3], 0);
    EXPECT_EQ(world->CurrentBlue[10 * 200 + 3], 0);
    EXPECT_TRUE(SameWorld(
        *world, *CopiedInto(*std::make_unique<TWorld>(), picture))); // nothing else lit, not transposed
}

TEST_F(Pictures, OnlyTheTopLeft200x200AreCopiedAndNothingElseIsTouched) {
    const QImage picture = BmpWriter::MakePicture(300, 250, Pattern).convertToFormat(QImage::Format_RGB32);
    ASSERT_TRUE(picture.save(dir_.filePath("large.bmp"), "BMP"));
    TBitmap bitmap;
    bitmap.LoadFromFile(Path("large.bmp"));
    ASSERT_EQ(bitmap.Width(), 300);
    ASSERT_EQ(bitmap.Height(), 250);

    auto world = MarkedWorld();
    const auto expected = CopiedInto(*world, picture);
    LoadWorldFromBitmap(bitmap, *world);
    EXPECT_TRUE(SameWorld(*world, *expected));
}

TEST_F(Pictures, WhatAFileIsDependsOnItsBytesNotItsName) {
    const QImage picture = BmpWriter::MakePicture(4, 3, Pattern);
    TBitmap bitmap;
    EXPECT_EQ(FailureOf([&] { bitmap.LoadFromFile(SaveBmp("actually-a-bmp.png", picture)); }), "");
    EXPECT_EQ(bitmap.Width(), 4);

    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && picture.save(&buffer, "PNG"));
    EXPECT_EQ(FailureOf([&] { bitmap.LoadFromFile(Save("actually-a-png.bmp", png)); }), NotValid);
    EXPECT_EQ(bitmap.Width(), 4);
}

// ---- Every variant gives the colours the picture has, as 24-bit blue, green, red rows.

struct TVariant {
    const char* name;
    Options options;
};

std::ostream& operator<<(std::ostream& out, const TVariant& v) {
    return out << v.name;
}

// A picture the variant can hold exactly, wider and taller than the world, with odd sizes so rows
// need padding: runs for RLE on the left, a pixel-by-pixel mix on the right.
QImage PictureFor(const Options& options) {
    const int bits = options.bitsPerPixel;
    return BmpWriter::MakePicture(203, 201, [bits](int x, int y) -> QRgb {
        if (bits == 16) // 0, 8, 16, 24: exact in 5 and 6-bit fields, whichever way a reader widens them
            return qRgb(8 * (x % 4), 8 * (y % 4), 8 * ((x + y) / 3 % 4));
        if (bits > 16)
            return Pattern(x, y);
        const int colours = 1 << bits;
        const int index = (x < 100 ? x / 9 + y / 7 : x * x + 3 * y) % colours;
        return qRgb(index * 37 & 255, (index * 91 + 17) & 255, (index * 53 + 101) & 255);
    });
}

Options With(int bits, std::function<void(Options&)> change = {}) {
    Options o;
    o.bitsPerPixel = bits;
    if (change)
        change(o);
    return o;
}

const TVariant Variants[] = {
    {"Rgb24", With(24)},
    {"Rgb24TopDown", With(24, [](Options& o) { o.topDown = true; })},
    {"Rgb24Core", With(24, [](Options& o) { o.header = InfoHeader::Core; })},
    {"Rgb24V4", With(24, [](Options& o) { o.header = InfoHeader::V4; })},
    {"Rgb24V5TopDown", With(24,
                            [](Options& o) {
                                o.header = InfoHeader::V5;
                                o.topDown = true;
                            })},
    {"Rgb32AlphaByteIgnored", With(32)},
    {"Rgb32V4AlphaMask", With(32, [](Options& o) { o.header = InfoHeader::V4; })},
    {"BitFields32", With(32, [](Options& o) { o.bitFields = true; })},
    {"BitFields32V5Alpha", With(32,
                                [](Options& o) {
                                    o.bitFields = true;
                                    o.header = InfoHeader::V5;
                                })},
    {"BitFields32RedLow", With(32,
                               [](Options& o) {
                                   o.bitFields = true;
                                   o.masks = {{0xFF, 0xFF00, 0xFF0000, 0xFF000000}};
                               })},
    {"Rgb16", With(16)},
    {"BitFields16", With(16, [](Options& o) { o.bitFields = true; })},
    {"BitFields16V4TopDown", With(16,
                                  [](Options& o) {
                                      o.bitFields = true;
                                      o.header = InfoHeader::V4;
                                      o.topDown = true;
                                  })},
    {"Palette8", With(8)},
    {"Palette8TopDown", With(8, [](Options& o) { o.topDown = true; })},
    {"Palette8Core", With(8, [](Options& o) { o.header = InfoHeader::Core; })},
    {"Palette8V5", With(8, [](Options& o) { o.header = InfoHeader::V5; })},
    {"Rle8", With(8, [](Options& o) { o.rle = true; })},
    {"Rle8V4", With(8,
                    [](Options& o) {
                        o.rle = true;
                        o.header = InfoHeader::V4;
                    })},
    {"Palette4", With(4)},
    {"Palette4Core", With(4, [](Options& o) { o.header = InfoHeader::Core; })},
    {"Rle4", With(4, [](Options& o) { o.rle = true; })},
    {"Palette1", With(1)},
    {"Palette1TopDown", With(1, [](Options& o) { o.topDown = true; })},
    {"Palette1Core", With(1, [](Options& o) { o.header = InfoHeader::Core; })},
};

class Variant : public Pictures, public ::testing::WithParamInterface<TVariant> {};

TEST_P(Variant, LoadsAsTheSame24BitRowsAndTheSameWorld) {
    const QImage picture = PictureFor(GetParam().options);
    TBitmap bitmap;
    bitmap.LoadFromFile(SaveBmp("variant.bmp", picture, GetParam().options));
    ASSERT_EQ(bitmap.Width(), picture.width());
    ASSERT_EQ(bitmap.Height(), picture.height());
    ASSERT_EQ(bitmap.BytesPerPixel(), 3);
    for (int y = 0; y < picture.height(); ++y) {
        const std::uint8_t* row = bitmap.ScanLine(y);
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb c = picture.pixel(x, y);
            ASSERT_EQ(row[3 * x], qBlue(c)) << "x " << x << " y " << y;
            ASSERT_EQ(row[3 * x + 1], qGreen(c)) << "x " << x << " y " << y;
            ASSERT_EQ(row[3 * x + 2], qRed(c)) << "x " << x << " y " << y;
        }
    }
    auto world = std::make_unique<TWorld>();
    LoadWorldFromBitmap(bitmap, *world);
    EXPECT_TRUE(SameWorld(*world, *CopiedInto(*std::make_unique<TWorld>(), picture)));
}

INSTANTIATE_TEST_SUITE_P(Bmp, Variant, ::testing::ValuesIn(Variants),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Bitmap, AlphaIsIgnoredWhateverThePicturesFormat) {
    // Pixel 0 half transparent, pixel 1 wholly transparent: both keep the colours they store.
    std::vector<QImage> pictures;
    for (const auto format : {QImage::Format_ARGB32, QImage::Format_RGBA8888, QImage::Format_RGBA64,
                              QImage::Format_RGBA16FPx4, QImage::Format_RGBA32FPx4}) {
        QImage p(2, 1, format);
        p.setPixelColor(0, 0, QColor(200, 100, 50, 128));
        p.setPixelColor(1, 0, QColor(200, 101, 50, 0));
        pictures.push_back(p);
    }
    QImage indexed(2, 1, QImage::Format_Indexed8);
    indexed.setColorTable({qRgba(200, 100, 50, 128), qRgba(200, 101, 50, 0)});
    indexed.setPixel(0, 0, 0);
    indexed.setPixel(1, 0, 1);
    pictures.push_back(indexed);
    for (const QImage& p : pictures) {
        TBitmap bitmap;
        bitmap.AssignPicture(p);
        const std::uint8_t* row = bitmap.ScanLine(0);
        EXPECT_EQ(std::vector<int>(row, row + 6), (std::vector<int>{50, 100, 200, 50, 101, 200}))
            << p.format();
    }
}

// Qt's reader refuses images above 128 MiB unless told otherwise; a 33.6-megapixel photograph is
// 134 MB in its 32-bit form, yet well within what the program accepts.
TEST_F(Pictures, PhotographSizedPicturesLoad) {
    const int width = 6000, height = 5600;
    QByteArray file = BmpWriter::Encode(BmpWriter::MakePicture(1, 1, Pattern));
    BmpWriter::PutLe32(file, BmpWriter::Field::Width, width);
    BmpWriter::PutLe32(file, BmpWriter::Field::Height, height);
    const qsizetype pixels = BmpWriter::ReadLe32(file, BmpWriter::Field::PixelOffset);
    file.resize(pixels + qsizetype{width} * 3 * height);
    std::memset(file.data() + pixels, 0, file.size() - pixels);
    file[pixels + qsizetype{width} * 3 * (height - 1) + 2] = char(77); // red of the top-left pixel
    TBitmap bitmap;
    bitmap.LoadFromFile(Save("photo.bmp", file));
    file.clear();
    EXPECT_EQ(bitmap.Width(), width);
    EXPECT_EQ(bitmap.Height(), height);
    EXPECT_EQ(bitmap.ScanLine(0)[2], 77);
    EXPECT_EQ(bitmap.ScanLine(height - 1)[2], 0);
}

TEST_F(Pictures, PixelsAnRleStreamSkipsTakeColourZero) {
    // 6 x 3, RLE8 over a table of two colours: row 0 (the bottom) jumps over its start, row 1 ends
    // early, row 2 is never reached.
    const QImage two =
        BmpWriter::MakePicture(2, 1, [](int x, int) { return x ? qRgb(250, 0, 0) : qRgb(0, 0, 90); });
    QByteArray file = BmpWriter::Encode(two, With(8, [](Options& o) { o.rle = true; }));
    file.truncate(BmpWriter::ReadLe32(file, BmpWriter::Field::PixelOffset));
    BmpWriter::PutLe32(file, BmpWriter::Field::Width, 6);
    BmpWriter::PutLe32(file, BmpWriter::Field::Height, 3);
    file += QByteArray("\x00\x02\x03\x00"
                       "\x03\x01"
                       "\x00\x00"
                       "\x02\x01"
                       "\x00\x00"
                       "\x00\x01",
                       14);

    TBitmap bitmap;
    bitmap.LoadFromFile(Save("skips.bmp", file));
    const char* expected[] = {"000000", "110000", "000111"}; // top row first
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(bitmap.ScanLine(y)[3 * x + 2], expected[y][x] == '1' ? 250 : 0) << x << ", " << y;
}

// ---- The copy.

TEST_F(Pictures, AShortPictureIsCopiedUpToItsLastRowThenFails) {
    const QImage picture = BmpWriter::MakePicture(200, 150, Pattern);
    TBitmap bitmap;
    bitmap.LoadFromFile(SaveBmp("short.bmp", picture));
    auto world = MarkedWorld();
    const auto expected = CopiedInto(*world, picture, 150); // rows 150..199 and the next planes as they were
    EXPECT_EQ(FailureOf([&] { LoadWorldFromBitmap(bitmap, *world); }), NoRow);
    EXPECT_TRUE(SameWorld(*world, *expected));
}

TEST_F(Pictures, NothingIsCopiedFromAnEmptyNarrowOrSizedBitmap) {
    TBitmap empty;
    TBitmap fromEmptyFile;
    fromEmptyFile.LoadFromFile(SaveBmp("a.bmp", BmpWriter::MakePicture(200, 200, Pattern)));
    fromEmptyFile.LoadFromFile(Save("empty.bmp", {})); // an empty file is an empty picture
    EXPECT_EQ(fromEmptyFile.Width(), 0);
    EXPECT_EQ(fromEmptyFile.Height(), 0);
    TBitmap narrow;
    narrow.LoadFromFile(SaveBmp("narrow.bmp", BmpWriter::MakePicture(199, 200, Pattern)));
    TBitmap sized; // 32-bit pixels: its rows are not what the copy reads
    sized.SetWidth(200);
    sized.SetHeight(200);

    const struct {
        const char* name;
        const TBitmap& bitmap;
        std::string message;
    } cases[] = {
        {"never loaded", empty, NoRow},
        {"empty file", fromEmptyFile, NoRow},
        {"199 wide", narrow, "Bitmap is narrower than 200 pixels"},
        {"sized", sized, "Bitmap does not hold 24-bit pixels"},
    };
    for (const auto& c : cases) {
        auto world = MarkedWorld();
        EXPECT_EQ(FailureOf([&] { LoadWorldFromBitmap(c.bitmap, *world); }), c.message) << c.name;
        EXPECT_TRUE(SameWorld(*world, *MarkedWorld())) << c.name;
    }
}

TEST(SourcePicture, StartsEmptySoAResetBeforeAnyPictureFailsOnRow0) {
    EXPECT_EQ(SourceBitmap.Width(), 0);
    EXPECT_EQ(SourceBitmap.Height(), 0);
    const auto before = std::make_unique<TWorld>(World);
    EXPECT_EQ(FailureOf([] { LoadWorldFromBitmap(SourceBitmap); }), NoRow);
    EXPECT_TRUE(SameWorld(World, *before));
}

// ---- Loads that fail say why and change nothing.

class FailedLoad : public Pictures {
protected:
    void SetUp() override {
        bitmap_.LoadFromFile(SaveBmp("before.bmp", BmpWriter::MakePicture(21, 13, Pattern)));
        before_ = Snapshot(bitmap_);
        limit_ = QImageReader::allocationLimit();
    }
    // Loads `path`, expecting `message`, and checks that the bitmap is as it was.
    void ExpectRefused(const std::string& path, const std::string& message, const std::string& what) {
        EXPECT_EQ(FailureOf([&] { bitmap_.LoadFromFile(path); }), message) << what;
        EXPECT_TRUE(Snapshot(bitmap_) == before_) << what << ": the bitmap changed";
        EXPECT_EQ(QImageReader::allocationLimit(), limit_) << what;
    }

    TBitmap bitmap_;
    TSnapshot before_;
    int limit_ = 0;
};

TEST_F(FailedLoad, FilesThatCannotBeOpenedNameTheSystemsReason) {
    const std::string missing = Path("no such picture.bmp");
    ExpectRefused(missing, "Cannot open file \"" + missing + "\". No such file or directory", "missing");
    const std::string folder = dir_.path().toStdString();
    ExpectRefused(folder, "Cannot open file \"" + folder + "\". Is a directory", "folder");

    // Refused whoever runs the tests (file permissions stop no one running as root): a path through a
    // file, and a name longer than the system allows.
    const std::string throughFile =
        SaveBmp("picture.bmp", BmpWriter::MakePicture(2, 2, Pattern)) + "/inside.bmp";
    ExpectRefused(throughFile, "Cannot open file \"" + throughFile + "\". Not a directory", "through a file");
    const std::string tooLong = Path(QString(300, QLatin1Char('a')) + ".bmp");
    ExpectRefused(tooLong, "Cannot open file \"" + tooLong + "\". File name too long", "name too long");
}

TEST_F(FailedLoad, FilesThatAreNotBitmapsAreRefused) {
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    ASSERT_TRUE(BmpWriter::MakePicture(5, 5, Pattern).save(&buffer, "PNG"));
    const struct {
        const char* name;
        QByteArray bytes;
        std::string message;
    } cases[] = {
        {"one byte", "B", "Stream read error"},
        {"13 bytes", QByteArray("BM") + QByteArray(11, '\0'), "Stream read error"},
        {"14 bytes of text", "not a picture.", NotValid},
        {"png", png, NotValid},
        {"bm in lower case", "bm" + BmpWriter::Encode(BmpWriter::MakePicture(2, 2, Pattern)).mid(2),
         NotValid},
    };
    for (const auto& c : cases)
        ExpectRefused(Save("file.bmp", c.bytes), c.message, c.name);
}

// ---- Malformed bitmaps: each refused whole, none read outside its bytes (the sanitizer build checks).

struct TSpoiled {
    const char* name;
    std::function<QByteArray()> bytes;
};

namespace Field = BmpWriter::Field;

QByteArray Small(const Options& options) {
    return BmpWriter::Encode(PictureFor(options).copy(0, 0, 20, 10), options);
}
QByteArray Rgb24() {
    return Small(With(24));
}
QByteArray Palette8() {
    return Small(With(8));
}
QByteArray Set32(QByteArray b, int at, quint32 value) {
    BmpWriter::PutLe32(b, at, value);
    return b;
}
QByteArray Set16(QByteArray b, int at, quint16 value) {
    BmpWriter::PutLe16(b, at, value);
    return b;
}
// A 20 x 10 RLE file (8 or 4 bits) whose stream is `stream`.
QByteArray RleWith(int bits, const QByteArray& stream) {
    QByteArray b = Small(With(bits, [](Options& o) { o.rle = true; }));
    b.truncate(BmpWriter::ReadLe32(b, Field::PixelOffset));
    return b + stream;
}
QByteArray Raw(const char* bytes, int n) {
    return QByteArray(bytes, n);
}

const TSpoiled Spoiled[] = {
    // Cut short.
    {"header only", [] { return Rgb24().left(14); }},
    {"inside the info header", [] { return Rgb24().left(30); }},
    {"one byte short of the info header", [] { return Rgb24().left(53); }},
    {"inside the colour table", [] { return Palette8().left(54 + 4 + 2); }},
    {"at the pixel offset",
     [] {
         const QByteArray b = Palette8();
         return b.left(BmpWriter::ReadLe32(b, Field::PixelOffset));
     }},
    {"halfway through the pixels",
     [] {
         const QByteArray b = Rgb24();
         return b.left(b.size() - 300);
     }},
    {"one byte short",
     [] {
         const QByteArray b = Rgb24();
         return b.left(b.size() - 1);
     }},
    {"8-bit one byte short",
     [] {
         const QByteArray b = Palette8();
         return b.left(b.size() - 1);
     }},
    {"1-bit one byte short",
     [] {
         const QByteArray b = Small(With(1));
         return b.left(b.size() - 1);
     }},
    {"core header one byte short",
     [] {
         const QByteArray b = Small(With(24, [](Options& o) { o.header = InfoHeader::Core; }));
         return b.left(b.size() - 1);
     }},
    {"V5 header cut",
     [] { return Small(With(24, [](Options& o) { o.header = InfoHeader::V5; })).left(100); }},
    // Sizes.
    {"width 0", [] { return Set32(Rgb24(), Field::Width, 0); }},
    {"negative width", [] { return Set32(Rgb24(), Field::Width, quint32(-20)); }},
    {"height 0", [] { return Set32(Rgb24(), Field::Height, 0); }},
    {"height INT_MIN", [] { return Set32(Rgb24(), Field::Height, quint32(INT_MIN)); }},
    {"absurd width", [] { return Set32(Rgb24(), Field::Width, 0x7FFFFFFF); }},
    {"absurd height", [] { return Set32(Rgb24(), Field::Height, 0x7FFFFFFF); }},
    {"absurd top-down height", [] { return Set32(Rgb24(), Field::Height, quint32(-0x7FFFFFFF)); }},
    {"more rows than the file holds", [] { return Set32(Rgb24(), Field::Height, 11); }},
    {"wider than the file holds", [] { return Set32(Rgb24(), Field::Width, 21); }},
    {"core header negative width",
     [] { return Set16(Small(With(24, [](Options& o) { o.header = InfoHeader::Core; })), 18, 0xFFEC); }},
    // 10000 x 10000 is 300 MB as 24-bit rows, though the RLE file is tiny.
    {"RLE too large to hold",
     [] { return Set32(Set32(RleWith(8, Raw("\0\1", 2)), Field::Width, 10000), Field::Height, 10000); }},
    // Header fields.
    {"info header size 0", [] { return Set32(Rgb24(), Field::HeaderSize, 0); }},
    {"info header size 56", [] { return Set32(Rgb24(), Field::HeaderSize, 56); }},
    {"info header size 64", [] { return Set32(Rgb24(), Field::HeaderSize, 64); }},
    {"info header size huge", [] { return Set32(Rgb24(), Field::HeaderSize, 0xFFFFFFF0); }},
    {"0 planes", [] { return Set16(Rgb24(), Field::Planes, 0); }},
    {"2 planes", [] { return Set16(Rgb24(), Field::Planes, 2); }},
    {"0 bits per pixel", [] { return Set16(Rgb24(), Field::BitCount, 0); }},
    {"2 bits per pixel", [] { return Set16(Palette8(), Field::BitCount, 2); }},
    {"64 bits per pixel", [] { return Set16(Rgb24(), Field::BitCount, 64); }},
    // Offsets.
    {"pixel offset past the end",
     [] {
         const QByteArray b = Rgb24();
         return Set32(b, Field::PixelOffset, b.size() + 10);
     }},
    {"pixel offset at the end",
     [] {
         const QByteArray b = Rgb24();
         return Set32(b, Field::PixelOffset, b.size());
     }},
    {"pixel offset 0", [] { return Set32(Rgb24(), Field::PixelOffset, 0); }},
    {"pixel offset inside the header", [] { return Set32(Rgb24(), Field::PixelOffset, 30); }},
    {"pixel offset inside the colour table", [] { return Set32(Palette8(), Field::PixelOffset, 54 + 8); }},
    {"pixel offset huge", [] { return Set32(Rgb24(), Field::PixelOffset, 0xFFFFFFFF); }},
    {"pixel offset pushes the last row out",
     [] {
         const QByteArray b = Rgb24();
         return Set32(b, Field::PixelOffset, BmpWriter::ReadLe32(b, Field::PixelOffset) + 4);
     }},
    // Colour tables.
    {"index past the colour table", [] { return Set32(Palette8(), Field::ColoursUsed, 2); }},
    {"1-bit index past a one-colour table", [] { return Set32(Small(With(1)), Field::ColoursUsed, 1); }},
    {"RLE index past the colour table", [] { return RleWith(8, Raw("\x03\x05\0\1", 4)); }},
    {"257 colours", [] { return Set32(Palette8(), Field::ColoursUsed, 257); }},
    {"17 colours at 4 bits", [] { return Set32(Small(With(4)), Field::ColoursUsed, 17); }},
    {"huge colour count", [] { return Set32(Palette8(), Field::ColoursUsed, 0xFFFFFFFF); }},
    {"24-bit table over the pixels", [] { return Set32(Rgb24(), Field::ColoursUsed, 100); }},
    // Compression.
    {"JPEG compression", [] { return Set32(Rgb24(), Field::Compression, 4); }},
    {"PNG compression", [] { return Set32(Rgb24(), Field::Compression, 5); }},
    {"compression 6", [] { return Set32(Rgb24(), Field::Compression, 6); }},
    {"compression huge", [] { return Set32(Rgb24(), Field::Compression, 0x80000001); }},
    {"RLE8 on 24 bits", [] { return Set32(Rgb24(), Field::Compression, 1); }},
    {"RLE4 on 8 bits", [] { return Set32(Palette8(), Field::Compression, 2); }},
    {"bit fields on 24 bits", [] { return Set32(Rgb24(), Field::Compression, 3); }},
    {"bit fields on 8 bits", [] { return Set32(Palette8(), Field::Compression, 3); }},
    {"all-ones bit field",
     [] {
         return Set32(Small(With(32, [](Options& o) { o.bitFields = true; })), Field::InfoEnd, 0xFFFFFFFF);
     }},
    // RLE streams on a 20 x 10 picture.
    {"RLE8 run past the row", [] { return RleWith(8, Raw("\x15\x01\0\1", 4)); }},
    {"RLE8 runs adding up past the row", [] { return RleWith(8, Raw("\x0A\x01\x0B\x01\0\1", 6)); }},
    {"RLE8 literal past the row",
     [] { return RleWith(8, QByteArray("\x10\x01\x00\x05", 4) + QByteArray(6, 1) + Raw("\0\1", 2)); }},
    {"RLE8 jump past the right edge", [] { return RleWith(8, Raw("\0\x02\x14\x00\0\1", 6)); }},
    {"RLE8 jump below the last row", [] { return RleWith(8, Raw("\0\x02\x00\x0A\0\1", 6)); }},
    {"RLE8 cut inside a run", [] { return RleWith(8, Raw("\x05", 1)); }},
    {"RLE8 cut inside a jump", [] { return RleWith(8, Raw("\0\x02\x01", 3)); }},
    {"RLE8 cut inside a literal", [] { return RleWith(8, Raw("\0\x06\1\1\1", 5)); }},
    {"RLE8 literal without its padding", [] { return RleWith(8, Raw("\0\x03\1\1\1", 5)); }},
    {"RLE8 without an end", [] { return RleWith(8, Raw("\x14\x01\0\0\x14\x01", 6)); }},
    {"RLE4 run past the row", [] { return RleWith(4, Raw("\x15\x12\0\1", 4)); }},
    {"RLE4 literal past the row",
     [] { return RleWith(4, QByteArray("\x12\x11\x00\x03", 4) + Raw("\x12\x30", 2) + Raw("\0\1", 2)); }},
    {"RLE4 cut inside a literal", [] { return RleWith(4, Raw("\0\x05\x12\x34", 4)); }},
};

void PrintTo(const TSpoiled& spoiled, std::ostream* out) {
    *out << spoiled.name;
}

class Malformed : public FailedLoad, public ::testing::WithParamInterface<TSpoiled> {};

TEST_P(Malformed, IsRefusedAsNotValid) {
    ExpectRefused(Save("spoiled.bmp", GetParam().bytes()), NotValid, GetParam().name);
}

std::string TestName(const ::testing::TestParamInfo<TSpoiled>& info) {
    std::string name;
    for (const char* c = info.param.name; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c)))
            name += (name.empty() || c[-1] == ' ' || c[-1] == '-') ? char(std::toupper(*c)) : *c;
    return name;
}

INSTANTIATE_TEST_SUITE_P(Bmp, Malformed, ::testing::ValuesIn(Spoiled), TestName);

} // namespace
