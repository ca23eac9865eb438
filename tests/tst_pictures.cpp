// SPDX-License-Identifier: MIT
// Opening picture files of every format into a bitmap, and copying a bitmap's top-left 200 x 200 pixels
// into the world. Every picture is made here: Qt writes the plain ones, BmpWriter every BMP variant and
// the GIFs.
#include "BmpWriter.h"

#include "Bitmap.h"
#include "BmpHeader.h"
#include "Exception.h"
#include "OpenPicture.h"
#include "PictureFile.h"
#include "SourcePicture.h"

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <future>
#include <malloc.h>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <tuple>
#include <type_traits>
#include <unistd.h>
#include <vector>

namespace {

using BmpWriter::InfoHeader;
using BmpWriter::Options;

// The tests compare these texts exactly, so a reworded message in the loader or the copy has to be
// changed here as well. Which of them appears also tells the reason: NotValid for a refused header
// or layout, Damaged for data that breaks off or fails to decode, NoRow and NotRgbRows for the
// copy into the world.
const std::string NotValid = "Bitmap image is not valid";
const std::string Damaged = "The picture is damaged or incomplete";
const std::string NoRow = "Scan line index out of range";
const std::string NotRgbRows = "Bitmap does not hold 200 pixels of 24-bit colour in a row";

// The message of the EPlatformError that `action` throws; empty when it throws none.
std::string FailureOf(const std::function<void()>& action) {
    // Only EPlatformError is turned into text. Any other exception, such as std::bad_alloc, passes
    // through to the caller, which the allocation test relies on when it catches that one itself.
    // An empty result is read as success by the callers.
    try {
        action();
    } catch (const EPlatformError& e) {
        return e.Message();
    }
    return {};
}

// Everything a bitmap shows of itself: size, pixel size and every byte of every row.
struct TSnapshot {
    // The sizes are compared along with the bytes because the bytes alone can't tell shapes apart:
    // a 2 x 3 and a 3 x 2 bitmap hold equally many.
    int width, height, bytesPerPixel;
    std::vector<std::uint8_t> bytes;
    bool operator==(const TSnapshot&) const = default;
};

// Rows are read one at a time through ScanLine, and just width times pixel size bytes of each, so
// padding between rows never enters the comparison. With height 0 the loop doesn't run and
// ScanLine isn't called, so an empty bitmap can be taken too.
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
    // Each channel mixes x and y with different weights. Pixel (10, 3) gives red 73, green 25,
    // blue 63, while its mirror (3, 10) gives 31, 53, 103, so swapped axes can't pass. Alpha
    // varies as well, which shows up code that lets transparency change the colours.
    return qRgba((x * 7 + y) & 255, (x + y * 5) & 255, (x * 3 ^ y * 11) & 255, (x + 2 * y) & 255);
}

// The world is compared field by field, so a copy that touches more than it should shows.
auto Fields(const TWorld& w) {
    // std::tie holds references, so comparing two worlds copies no planes. The list is written by
    // hand: a field of TWorld that isn't named here is not compared, so a new field has to be
    // added for SameWorld to notice it.
    return std::tie(w.CurrentRed, w.CurrentGreen, w.CurrentBlue, w.NextRed, w.NextGreen, w.NextBlue, w.SumRed,
                    w.SumGreen, w.SumBlue, w.LeftRed, w.RightRed, w.LeftGreen, w.RightGreen, w.LeftBlue,
                    w.RightBlue, w.CellX, w.CellY, w.Rule, w.DivisorRed, w.DivisorGreen, w.DivisorBlue,
                    w.ScaleRed, w.ScaleGreen, w.ScaleBlue);
}
bool SameWorld(const TWorld& a, const TWorld& b) {
    return Fields(a) == Fields(b);
}

// A world with every value set to something the copy never writes.
std::unique_ptr<TWorld> MarkedWorld() {
    auto w = std::make_unique<TWorld>();
    for (Plane* plane : {&w->CurrentRed, &w->CurrentGreen, &w->CurrentBlue})
        plane->fill(999);
    for (Plane* plane : {&w->NextRed, &w->NextGreen, &w->NextBlue})
        plane->fill(777);
    w->SumRed = w->LeftBlue = w->CellX = w->CellY = 5;
    w->Rule = RuleChoice::BuiltIn(2);
    return w;
}

// `world` with rows 0..rows-1 of its current planes replaced by the picture's pixels.
std::unique_ptr<TWorld> CopiedInto(const TWorld& world, const QImage& picture, int rows = GridSize) {
    // Starting from a full copy of `world` keeps every other field and the rows from `rows` on as
    // they were. The picture must be at least GridSize wide and `rows` high, since QImage::pixel
    // is not valid outside the image.
    auto w = std::make_unique<TWorld>(world);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < GridSize; ++x) {
            const QRgb c = picture.pixel(x, y);
            // PlaneIndex takes the column first: cell (10, 3) is element 10 * 200 + 3 = 2003 of a
            // plane, so neighbours in a picture row lie 200 elements apart.
            w->CurrentRed[PlaneIndex(x, y)] = qRed(c);
            w->CurrentGreen[PlaneIndex(x, y)] = qGreen(c);
            w->CurrentBlue[PlaneIndex(x, y)] = qBlue(c);
        }
    return w;
}

// GoogleTest builds a new fixture for each test, so each has its own temporary folder and file
// names can repeat between tests. Save records a failed write and still returns the path, so the
// load that follows reports its own error too.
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

    // QTemporaryDir deletes the folder with its contents when the fixture is destroyed, so files
    // saved by a test live exactly as long as that test.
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
    // The index is spelled out instead of using PlaneIndex, so a change of the plane layout shows
    // here. A transposed copy would light element 3 * 200 + 10 = 610 instead of 2003.
    EXPECT_EQ(world->CurrentRed[10 * 200 + 3], 255);
    EXPECT_EQ(world->CurrentGreen[10 * 200 + 3], 0);
    EXPECT_EQ(world->CurrentBlue[10 * 200 + 3], 0);
    EXPECT_TRUE(SameWorld(
        *world, *CopiedInto(*std::make_unique<TWorld>(), picture))); // nothing else lit, not transposed
}

TEST_F(Pictures, OnlyTheTopLeft200x200AreCopiedAndNothingElseIsTouched) {
    // The picture is larger than the world both ways, so reading rows at the wrong step or from
    // the wrong end would show. Converting to RGB32 first drops the pattern's alpha before the
    // file is written and the expectation is taken.
    const QImage picture = BmpWriter::MakePicture(300, 250, Pattern).convertToFormat(QImage::Format_RGB32);
    ASSERT_TRUE(picture.save(dir_.filePath("large.bmp"), "BMP"));
    TBitmap bitmap;
    bitmap.LoadFromFile(Path("large.bmp"));
    ASSERT_EQ(bitmap.Width(), 300);
    ASSERT_EQ(bitmap.Height(), 250);

    auto world = MarkedWorld();
    // The expectation has to be made before the copy runs, because it starts from the world's
    // marked values.
    const auto expected = CopiedInto(*world, picture);
    LoadWorldFromBitmap(bitmap, *world);
    EXPECT_TRUE(SameWorld(*world, *expected));
}

TEST_F(Pictures, WhatAFileIsDependsOnItsBytesNotItsName) {
    const QImage picture = BmpWriter::MakePicture(4, 3, Pattern);
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && picture.save(&buffer, "PNG"));
    TBitmap bitmap;
    // The same bitmap goes through all three loads: a BMP named .png, a PNG named .bmp, then plain
    // text. The last one must fail and leave the 4-pixel-wide picture of the load before it.
    EXPECT_EQ(FailureOf([&] { bitmap.LoadFromFile(SaveBmp("actually-a-bmp.png", picture)); }), "");
    EXPECT_EQ(bitmap.Width(), 4);
    EXPECT_EQ(FailureOf([&] { bitmap.LoadFromFile(Save("actually-a-png.bmp", png)); }), "");
    // Byte 3 * 3 + 2 = 11 is the red of pixel 3, since each pixel takes three bytes in the order
    // blue, green, red.
    EXPECT_EQ(bitmap.ScanLine(2)[3 * 3 + 2], qRed(picture.pixel(3, 2)));
    EXPECT_EQ(FailureOf([&] { bitmap.LoadFromFile(Save("text.png", "not a picture at all")); }), NotValid);
    EXPECT_EQ(bitmap.Width(), 4);
}

// ---- Every variant gives the colours the picture has, as 24-bit blue, green, red rows.

struct TVariant {
    // The name becomes part of the test's name, so it must be unique in the table and made of
    // letters and digits.
    const char* name;
    Options options;
};

// GoogleTest prints a parameter through this operator, so a failure shows the variant's name
// instead of a dump of the struct's bytes.
std::ostream& operator<<(std::ostream& out, const TVariant& v) {
    return out << v.name;
}

// A picture the variant can hold exactly, wider and taller than the world, with odd sizes so rows
// need padding: runs for RLE on the left, a pixel-by-pixel mix on the right.
QImage PictureFor(const Options& options) {
    // 203 pixels make a row of 609 bytes at 24 bits, 203 at 8 bits, 102 at 4 bits and 26 at 1 bit.
    // None is a multiple of four, so the loader has to skip padding after each row.
    const int bits = options.bitsPerPixel;
    return BmpWriter::MakePicture(203, 201, [bits](int x, int y) -> QRgb {
        if (bits >= 16)
            return Pattern(x, y);
        // Up to 8 bits the picture may use no more than 2^bits colours, so that the variant's
        // table can hold every one of them without loss.
        const int colours = 1 << bits;
        // Left of column 100 the index changes every nine columns, which gives RLE real runs; to
        // the right it changes nearly at every pixel. At 4 bits, pixel (50, 20) has index 5 + 2 =
        // 7 and the colour (3, 142, 216). Since 37 is odd, index * 37 & 255 differs for all 256
        // indices, so no two indices share a colour.
        const int index = (x < 100 ? x / 9 + y / 7 : x * x + 3 * y) % colours;
        return qRgb(index * 37 & 255, (index * 91 + 17) & 255, (index * 53 + 101) & 255);
    });
}

// `change` may be left out. The test before the call is needed because calling an empty
// std::function throws std::bad_function_call.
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
                                   // Red sits in the lowest byte and blue in the third, the
                                   // reverse of the usual order of a 32-bit BMP, so a loader that
                                   // ignored the masks would swap red and blue.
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
    // The expected colours go through BmpWriter::Stored with the same options, because a layout
    // may hold less than the picture has: a 16-bit pixel can't carry three full bytes. Comparing
    // with the original picture would fail on a correct load.
    const QImage stored = BmpWriter::MakePicture(picture.width(), picture.height(), [&](int x, int y) {
        return BmpWriter::Stored(picture.pixel(x, y), GetParam().options);
    });
    for (int y = 0; y < picture.height(); ++y) {
        const std::uint8_t* row = bitmap.ScanLine(y);
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb c = stored.pixel(x, y);
            // ASSERT stops at the first wrong byte. The picture has 203 x 201 = 40803 pixels, and
            // a shifted row would otherwise print a message for nearly each of them.
            ASSERT_EQ(row[3 * x], qBlue(c)) << "x " << x << " y " << y;
            ASSERT_EQ(row[3 * x + 1], qGreen(c)) << "x " << x << " y " << y;
            ASSERT_EQ(row[3 * x + 2], qRed(c)) << "x " << x << " y " << y;
        }
    }
    auto world = std::make_unique<TWorld>();
    LoadWorldFromBitmap(bitmap, *world);
    EXPECT_TRUE(SameWorld(*world, *CopiedInto(*std::make_unique<TWorld>(), stored)));
}

INSTANTIATE_TEST_SUITE_P(Bmp, Variant, ::testing::ValuesIn(Variants),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Bitmap, AlphaIsIgnoredWhateverThePicturesFormat) {
    // Pixel 0 half transparent, pixel 1 wholly transparent: both keep the colours they store.
    std::vector<QImage> pictures;
    // None of these formats is premultiplied, so a pixel with alpha 0 still stores its colour. In
    // a premultiplied format that colour would already be lost and the check would have nothing to
    // find.
    for (const auto format : {QImage::Format_ARGB32, QImage::Format_RGBA8888, QImage::Format_RGBA64,
                              QImage::Format_RGBA16FPx4, QImage::Format_RGBA32FPx4}) {
        QImage p(2, 1, format);
        p.setPixelColor(0, 0, QColor(200, 100, 50, 128));
        p.setPixelColor(1, 0, QColor(200, 101, 50, 0));
        pictures.push_back(p);
    }
    // Here the alpha sits in the colour table and not in the pixels. The table must be set before
    // the pixels, as Qt rejects an index that has no entry yet.
    QImage indexed(2, 1, QImage::Format_Indexed8);
    indexed.setColorTable({qRgba(200, 100, 50, 128), qRgba(200, 101, 50, 0)});
    indexed.setPixel(0, 0, 0);
    indexed.setPixel(1, 0, 1);
    pictures.push_back(indexed);
    for (const QImage& p : pictures) {
        TBitmap bitmap;
        bitmap.AssignPicture(p);
        const std::uint8_t* row = bitmap.ScanLine(0);
        // Green is 100 in one pixel and 101 in the other, so the pixels can be told apart and
        // swapping them shows. The expected bytes are in the stored order, blue first.
        EXPECT_EQ(std::vector<int>(row, row + 6), (std::vector<int>{50, 100, 200, 50, 101, 200}))
            << p.format();
    }
}

// Qt's reader refuses images above 128 MiB unless told otherwise; a 33.6-megapixel photograph is
// 134 MB in its 32-bit form, yet well within what the program accepts.
TEST_F(Pictures, PhotographSizedPicturesLoad) {
    // A row of 6000 pixels takes 18000 bytes, a multiple of four, so there is no padding and the
    // pixel data is exactly width * 3 * height = 100,800,000 bytes. Another width may need padding
    // added to the sums below.
    const int width = 6000, height = 5600;
    // A one-pixel file supplies valid headers, and the size fields are then patched. This avoids
    // building the whole photograph as a 32-bit image in memory just to encode it.
    QByteArray file = BmpWriter::Encode(BmpWriter::MakePicture(1, 1, Pattern));
    BmpWriter::PutLe32(file, BmpWriter::Field::Width, width);
    BmpWriter::PutLe32(file, BmpWriter::Field::Height, height);
    const qsizetype pixels = BmpWriter::ReadLe32(file, BmpWriter::Field::PixelOffset);
    file.resize(pixels + qsizetype{width} * 3 * height);
    // QByteArray::resize leaves the added bytes undefined, so they are cleared before the checks
    // can expect 0.
    std::memset(file.data() + pixels, 0, file.size() - pixels);
    // A height above zero means the rows are stored bottom first, so the picture's top row is the
    // last one in the file and starts 18000 * (height - 1) bytes into the pixels.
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
    // Cutting at the pixel offset keeps the headers and the colour table and drops the encoder's
    // own stream, so a hand-written one can follow for the patched 6 x 3 size.
    file.truncate(BmpWriter::ReadLe32(file, BmpWriter::Field::PixelOffset));
    BmpWriter::PutLe32(file, BmpWriter::Field::Width, 6);
    BmpWriter::PutLe32(file, BmpWriter::Field::Height, 3);
    // The stream reads: jump 3 right and 0 up, 3 pixels of colour 1, end of row; 2 pixels of
    // colour 1, end of row; end of picture. From the bottom up that gives 000111, 110000 and an
    // untouched row. The length of 14 is passed because the data contains zero bytes, at which a
    // plain string would end.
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
    // Taken before the copy, while the world still has its marks: the first 150 rows come from the
    // picture and the rest stays 999.
    const auto expected = CopiedInto(*world, picture, 150); // rows 150..199 and the next planes as they were
    // The copy goes down row by row and fails when it asks for row 150. It doesn't undo what it
    // has written, and the comparison below holds it to exactly that: rows 0 to 149 are replaced.
    EXPECT_EQ(FailureOf([&] { LoadWorldFromBitmap(bitmap, *world); }), NoRow);
    EXPECT_TRUE(SameWorld(*world, *expected));
}

TEST_F(Pictures, NothingIsCopiedFromAnEmptyNarrowOrSizedBitmap) {
    TBitmap empty;
    TBitmap fromEmptyFile;
    // A real picture is loaded first, so the sizes of 0 below show that an empty file replaces the
    // old picture instead of leaving it in place.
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
        // A reference, so the four bitmaps above must outlive the table. The message expected for
        // each also fixes the order of the checks: an empty bitmap has no row 0 and fails with
        // NoRow, while the narrow and the sized ones have rows and fail on what these hold.
        const TBitmap& bitmap;
        std::string message;
    } cases[] = {
        {"never loaded", empty, NoRow},
        {"empty file", fromEmptyFile, NoRow},
        {"199 wide", narrow, NotRgbRows},
        {"sized", sized, NotRgbRows},
    };
    for (const auto& c : cases) {
        auto world = MarkedWorld();
        EXPECT_EQ(FailureOf([&] { LoadWorldFromBitmap(c.bitmap, *world); }), c.message) << c.name;
        EXPECT_TRUE(SameWorld(*world, *MarkedWorld())) << c.name;
    }
}

// SourceBitmap and World are globals shared by the whole test program. This holds as long as no
// test that ran earlier in the same process loads a picture into SourceBitmap, which is why the
// other tests here load into bitmaps of their own.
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
    // The bitmap starts with a real 21 x 13 picture, so a failed load that empties it, resizes it
    // or overwrites part of it differs from the snapshot.
    void SetUp() override {
        bitmap_.LoadFromFile(SaveBmp("before.bmp", BmpWriter::MakePicture(21, 13, Pattern)));
        before_ = Snapshot(bitmap_);
        // The allocation limit is a static setting of QImageReader that applies to the whole
        // process. A load that raises it must put it back even when it fails, or every later
        // reader would run with the wrong limit, so ExpectRefused compares it after each attempt.
        limit_ = QImageReader::allocationLimit();
    }
    // Loads `path`, expecting `message`, and checks that the bitmap is as it was.
    void ExpectRefused(const std::string& path, const std::string& message, const std::string& what) {
        // `bitmap_` is used again from call to call. As every refusal must leave it unchanged, the
        // one snapshot from SetUp serves any number of cases in a loop; `what` says which case a
        // failure belongs to.
        EXPECT_EQ(FailureOf([&] { bitmap_.LoadFromFile(path); }), message) << what;
        EXPECT_TRUE(Snapshot(bitmap_) == before_) << what << ": the bitmap changed";
        EXPECT_EQ(QImageReader::allocationLimit(), limit_) << what;
    }
    // Does the same through OpenPicture, once for each way of fitting, so a refusal can't depend
    // on which part of the picture was wanted.
    void OpenPictureRefused(const std::string& path, const std::string& message, const std::string& what) {
        for (const auto fit : {TPictureFit::TopLeft, TPictureFit::WholePicture}) {
            EXPECT_EQ(FailureOf([&] { OpenPicture(bitmap_, path, fit); }), message) << what;
            EXPECT_TRUE(Snapshot(bitmap_) == before_) << what << ": the bitmap changed";
        }
    }

    TBitmap bitmap_;
    TSnapshot before_;
    int limit_ = 0;
};

// Reasons the system gives whoever runs the tests (root reads a file without permissions, so that
// case cannot be made here; the message is built the same way for every reason).
TEST_F(FailedLoad, FilesThatCannotBeOpenedNameTheSystemsReason) {
    const std::string missing = Path("no such picture.bmp");
    ExpectRefused(missing, "Cannot open file \"" + missing + "\". No such file or directory", "missing");
    const std::string folder = dir_.path().toStdString();
    ExpectRefused(folder, "Cannot open file \"" + folder + "\". Is a directory", "folder");
    // A regular file is used as if it were a folder, which makes the system answer "Not a
    // directory".
    const std::string inFile = SaveBmp("file.bmp", BmpWriter::MakePicture(2, 2, Pattern)) + "/inside.bmp";
    ExpectRefused(inFile, "Cannot open file \"" + inFile + "\". Not a directory", "below a file");
    const std::string loop = Path("loop.bmp");
    // The link points to itself, so following it never reaches a file and the system gives up with
    // the error for too many links.
    ASSERT_EQ(symlink(loop.c_str(), loop.c_str()), 0);
    ExpectRefused(loop, "Cannot open file \"" + loop + "\". Too many levels of symbolic links", "link loop");
}

// A named pipe would block the window until something writes to it, a device may never end: neither
// is opened. Should the load block after all, the test opens the pipe's other end to set it free.
TEST_F(FailedLoad, OnlyRegularFilesAreReadAndNothingBlocks) {
    const std::string fifo = Path("pipe.bmp");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::promise<std::string> failure;
    auto message = failure.get_future();
    // The load runs in a thread of its own so that the test can stop waiting after 20 seconds. On
    // a plain blocking open of a pipe with no writer, a direct call would hang the whole run.
    std::thread load(
        [&] { failure.set_value(FailureOf([&] { OpenPicture(bitmap_, fifo, TPictureFit::TopLeft); })); });
    const bool blocked = message.wait_for(std::chrono::seconds(20)) != std::future_status::ready;
    if (blocked) {
        // Opening the writing end lets a reader that is stuck in open go on, and closing it then
        // gives that reader the end of the file. With O_NONBLOCK this open fails at once when
        // nobody is reading, instead of blocking in its turn.
        const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            close(writer);
    }
    // The thread must be joined before `bitmap_` is looked at, because the load works on it, and
    // before the function ends, because a std::thread destroyed while still joinable terminates
    // the program.
    load.join();
    EXPECT_FALSE(blocked) << "the load waited for a writer";
    EXPECT_EQ(message.get(), "Cannot open file \"" + fifo + "\". Not a regular file");
    EXPECT_TRUE(Snapshot(bitmap_) == before_);
    ExpectRefused("/dev/zero", "Cannot open file \"/dev/zero\". Not a regular file", "device");
}

TEST_F(FailedLoad, FilesThatAreNotBitmapsAreRefused) {
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    ASSERT_TRUE(BmpWriter::MakePicture(5, 5, Pattern).save(&buffer, "PNG"));
    // The first cases lie around the 14 bytes of a BMP file header. Thirteen bytes give a read
    // error whether or not they begin with BM; with the fourteenth the same text is refused for
    // what it says. The cut PNG keeps its whole 8-byte signature, so it counts as a PNG and is
    // reported as damaged instead of unknown.
    const struct {
        const char* name;
        QByteArray bytes;
        std::string message;
    } cases[] = {
        {"one byte", "B", "Stream read error"},
        {"13 bytes", QByteArray("BM") + QByteArray(11, '\0'), "Stream read error"},
        {"13 bytes of text", "not a picture", "Stream read error"},
        {"14 bytes of text", "not a picture.", NotValid},
        {"png cut after its signature", png.left(20), Damaged},
        {"bm in lower case", "bm" + BmpWriter::Encode(BmpWriter::MakePicture(2, 2, Pattern)).mid(2),
         NotValid},
    };
    for (const auto& c : cases)
        ExpectRefused(Save("file.bmp", c.bytes), c.message, c.name);
}

// ---- Malformed bitmaps: each refused whole, none read outside its bytes (the sanitizer build checks).

struct TSpoiled {
    const char* name;
    // A function and not the bytes themselves, so each file is built when its own test runs and
    // the table holds no file contents.
    std::function<QByteArray()> bytes;
};

namespace Field = BmpWriter::Field;

// A 20 x 10 corner: at 24 bits a row is 60 bytes without padding and the pixels are 600 bytes, so
// cutting a single byte loses picture data. In this corner x / 9 + y / 7 runs from 0 to 3, so at 8
// bits four colours occur, and a table cut down to two leaves pixels that point past it.
QByteArray Small(const Options& options) {
    return BmpWriter::Encode(PictureFor(options).copy(0, 0, 20, 10), options);
}
QByteArray Rgb24() {
    return Small(With(24));
}
QByteArray Palette8() {
    return Small(With(8));
}
// `b` is taken by value, so the caller's array stays as it was and calls can be nested to change
// several fields of one file.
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
    // Only the stream is exchanged. The header still says 20 x 10 and the other fields keep what
    // the encoder wrote, so whatever is wrong with such a file lies in `stream`, unless a caller
    // patches the header as well.
    QByteArray b = Small(With(bits, [](Options& o) { o.rle = true; }));
    b.truncate(BmpWriter::ReadLe32(b, Field::PixelOffset));
    return b + stream;
}
// The length is given because RLE streams are full of zero bytes, and a QByteArray made from a
// bare string would stop at the first one.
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
         // Headers and colour table are complete and not one byte of pixels follows.
         const QByteArray b = Palette8();
         return b.left(BmpWriter::ReadLe32(b, Field::PixelOffset));
     }},
    {"halfway through the pixels",
     [] {
         // 300 bytes are five of the ten 60-byte rows.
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
         // At 1 bit a row of 20 pixels fills 3 bytes and is padded to 4, so the byte cut off here
         // is padding and no pixel is lost. The file must be refused all the same: a picture needs
         // its full padded rows.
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
         // The offset is the first position after the file, which leaves no pixels at all.
         // Together with the entry before it, this covers the limit itself and a value beyond it.
         return Set32(b, Field::PixelOffset, b.size());
     }},
    {"pixel offset 0", [] { return Set32(Rgb24(), Field::PixelOffset, 0); }},
    {"pixel offset inside the header", [] { return Set32(Rgb24(), Field::PixelOffset, 30); }},
    {"pixel offset inside the colour table", [] { return Set32(Palette8(), Field::PixelOffset, 54 + 8); }},
    {"pixel offset huge", [] { return Set32(Rgb24(), Field::PixelOffset, 0xFFFFFFFF); }},
    {"pixel offset pushes the last row out",
     [] {
         const QByteArray b = Rgb24();
         // Moving the start by 4 bytes leaves 596 of the 600 bytes the rows need, so only the last
         // row runs over the end.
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
         // InfoEnd is where the red mask lies. With all 32 bits set it overlaps the masks of green
         // and blue.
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

// GoogleTest wants plain letters and digits in test names, so everything else is dropped and the
// letter after a space or a dash is made a capital: "8-bit one byte short" becomes
// 8BitOneByteShort. Two descriptions that differ only in the dropped characters would collide.
std::string TestName(const ::testing::TestParamInfo<TSpoiled>& info) {
    std::string name;
    // Reading c[-1] is valid because it is reached only when the name already has a character,
    // which means that `c` has moved past the start of the string.
    for (const char* c = info.param.name; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c)))
            name += (name.empty() || c[-1] == ' ' || c[-1] == '-') ? char(std::toupper(*c)) : *c;
    return name;
}

INSTANTIATE_TEST_SUITE_P(Bmp, Malformed, ::testing::ValuesIn(Spoiled), TestName);

// ---- Every format Qt's readers take opens as 24-bit rows holding what was written.

QByteArray Written(const QImage& picture, const char* format, int quality = -1) {
    // The writer refers to the buffer and the buffer to the byte array, so they are declared in
    // this order and destroyed in reverse. A quality below 0 leaves the format's default. A failed
    // write is recorded as a test failure, and the bytes are returned anyway.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (quality >= 0)
        writer.setQuality(quality);
    EXPECT_TRUE(writer.write(picture)) << format << ": " << writer.errorString().toStdString();
    return bytes;
}

// 16 bits to 8, rounded: round(v * 255 / 65535).
int Round16(int v) {
    // Adding 32767, half the divisor, makes the integer division round to nearest: 0x01FF is 511,
    // and (511 * 255 + 32767) / 65535 is 2. The largest product, 65535 * 255, fits easily in an
    // int.
    return (v * 255 + 32767) / 65535;
}

// Values whose rounding differs from cutting off the low byte (0x01FF is 2, not 1; 0x80FF 129).
int Deep(int x, int y, int k) {
    // The high byte comes from the position and channel; the low byte is 0x7F or 0xFF in turn. For
    // (1, 0, 0) the value is 0x58FF, which rounds to 89, while dropping the low byte would give
    // 88.
    return ((x * 613 + y * 1409 + k * 4111) * 37 & 0xFF00) | (0x7F + 0x80 * ((x + y + k) % 2));
}

// The same colours as Pattern with alpha forced to 255. That is why it can also serve as the
// expectation for a file written with Pattern's own alpha, when the loader ignores alpha.
QImage Opaque(int width, int height) {
    return BmpWriter::MakePicture(width, height, [](int x, int y) { return Pattern(x, y) | 0xFF000000; });
}

// Grey values are written straight into the rows as 16-bit words, so the image holds exactly what
// Deep returned with no colour conversion in between. In the other formats the channels take k =
// 0, 1 and 2, so swapped channels show.
QImage DeepPicture(QImage::Format format) {
    QImage p(203, 201, format);
    for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x)
            if (format == QImage::Format_Grayscale16)
                reinterpret_cast<quint16*>(p.scanLine(y))[x] = quint16(Deep(x, y, 0));
            else
                p.setPixelColor(x, y, QColor::fromRgba64(Deep(x, y, 0), Deep(x, y, 1), Deep(x, y, 2)));
    return p;
}

// Works out what a right load gives from the 16-bit values themselves, not from a conversion by
// Qt, so the loader's rounding is measured against Round16. A grey value is repeated in all three
// channels.
QImage DeepExpected(const QImage& deep) {
    return BmpWriter::MakePicture(deep.width(), deep.height(), [&](int x, int y) {
        if (deep.format() == QImage::Format_Grayscale16) {
            const int v = Round16(reinterpret_cast<const quint16*>(deep.constScanLine(y))[x]);
            return qRgb(v, v, v);
        }
        const QRgba64 c = deep.pixelColor(x, y).rgba64();
        return qRgb(Round16(c.red()), Round16(c.green()), Round16(c.blue()));
    });
}

// Every entry of the table has its own index as green, so a wrong pixel in a failure message tells
// which index was looked up.
QImage Palette256() {
    QImage p(203, 201, QImage::Format_Indexed8);
    QList<QRgb> table;
    for (int i = 0; i < 256; ++i)
        table.append(qRgb(i * 37 & 255, i, 255 - i));
    p.setColorTable(table);
    for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x)
            p.setPixel(x, y, (x * 3 + y * 7) & 255);
    return p;
}

// `file` and `expected` each build their picture anew. They agree because the generators depend on
// nothing but the coordinates.
struct TFormat {
    const char* name;
    std::function<QByteArray()> file;
    std::function<QImage()> expected; // what the file holds, as colours
};

void PrintTo(const TFormat& f, std::ostream* out) {
    *out << f.name;
}

// These files are compared byte for byte, so only lossless ways of writing belong here; JPEG has a
// test of its own with a tolerance.
const TFormat Formats[] = {
    {"Png", [] { return Written(Opaque(203, 201), "png"); }, [] { return Opaque(203, 201); }},
    {"Png16", [] { return Written(DeepPicture(QImage::Format_RGBX64), "png"); },
     [] { return DeepExpected(DeepPicture(QImage::Format_RGBX64)); }},
    {"PngGrey", [] { return Written(Opaque(203, 201).convertToFormat(QImage::Format_Grayscale8), "png"); },
     [] { return Opaque(203, 201).convertToFormat(QImage::Format_Grayscale8); }},
    {"PngGrey16", [] { return Written(DeepPicture(QImage::Format_Grayscale16), "png"); },
     [] { return DeepExpected(DeepPicture(QImage::Format_Grayscale16)); }},
    {"PngPalette", [] { return Written(Palette256(), "png"); }, [] { return Palette256(); }},
    // Alpha ignored: every pixel keeps the colour it stores, the wholly transparent ones too.
    {"PngAlpha", [] { return Written(BmpWriter::MakePicture(203, 201, Pattern), "png"); },
     [] { return Opaque(203, 201); }},
    {"PngAlpha16", [] { return Written(DeepPicture(QImage::Format_RGBA64), "png"); },
     [] { return DeepExpected(DeepPicture(QImage::Format_RGBA64)); }},
    {"WebpLossless", [] { return Written(Opaque(203, 201), "webp", 100); }, [] { return Opaque(203, 201); }},
    {"Tiff", [] { return Written(Opaque(203, 201), "tiff"); }, [] { return Opaque(203, 201); }},
    {"Ppm", [] { return Written(Opaque(203, 201), "ppm"); }, [] { return Opaque(203, 201); }},
    {"Pgm", [] { return Written(Palette256().convertToFormat(QImage::Format_Grayscale8), "pgm"); },
     [] { return Palette256().convertToFormat(QImage::Format_Grayscale8); }},
    {"Pbm", [] { return Written(Palette256().convertToFormat(QImage::Format_Mono), "pbm"); },
     [] { return Palette256().convertToFormat(QImage::Format_Mono); }},
    {"Gif", [] { return BmpWriter::EncodeGif(Palette256()); }, [] { return Palette256(); }},
};

// Every channel of `bitmap` within `tolerance` of `expected`'s top-left pixels, the sizes equal.
void ExpectPixels(const TBitmap& bitmap, const QImage& expected, int tolerance = 0) {
    // An ASSERT leaves only this function, and the calling test goes on after it. The sizes are
    // checked first, since with other sizes the loops below could read past a row.
    ASSERT_EQ(bitmap.Width(), expected.width());
    ASSERT_EQ(bitmap.Height(), expected.height());
    ASSERT_EQ(bitmap.BytesPerPixel(), 3);
    for (int y = 0; y < expected.height(); ++y) {
        const std::uint8_t* row = bitmap.ScanLine(y);
        for (int x = 0; x < expected.width(); ++x) {
            const QRgb c = expected.pixel(x, y);
            ASSERT_NEAR(row[3 * x + 2], qRed(c), tolerance) << "red at " << x << ", " << y;
            ASSERT_NEAR(row[3 * x + 1], qGreen(c), tolerance) << "green at " << x << ", " << y;
            ASSERT_NEAR(row[3 * x], qBlue(c), tolerance) << "blue at " << x << ", " << y;
        }
    }
}

class Format : public Pictures, public ::testing::WithParamInterface<TFormat> {};

TEST_P(Format, OpensToExactlyItsTopLeftPixels) {
    TBitmap bitmap;
    // The file is saved without an extension, so the format has to be found from its contents.
    OpenPicture(bitmap, Save("picture", GetParam().file()), TPictureFit::TopLeft);
    ExpectPixels(bitmap, GetParam().expected().copy(0, 0, GridSize, GridSize));
}

INSTANTIATE_TEST_SUITE_P(Qt, Format, ::testing::ValuesIn(Formats),
                         [](const auto& info) { return std::string(info.param.name); });

// A smooth picture, so JPEG's losses stay small.
QRgb Smooth(int x, int y) {
    // The divisors match a 400 x 300 picture: at its far corner the channels reach 254 and don't
    // overflow a byte. A larger picture needs other divisors.
    return qRgb(x * 255 / 400, y * 255 / 300, (x + y) * 255 / 700);
}

TEST_F(Pictures, AJpegOpensCloseToWhatWasWritten) {
    const QImage picture = BmpWriter::MakePicture(400, 300, Smooth);
    TBitmap bitmap;
    OpenPicture(bitmap, Save("photo.jpg", Written(picture, "jpeg", 95)), TPictureFit::TopLeft);
    ExpectPixels(bitmap, picture.copy(0, 0, GridSize, GridSize), 4);
}

// A JPEG Qt wrote, with an EXIF block saying its rows are to be shown turned a quarter clockwise.
QByteArray TurnedJpeg(const QImage& stored) {
    const QByteArray jpeg = Written(stored, "jpeg", 95);
    const QByteArray tiff("MM\0*\0\0\0\x08"          // big-endian, first directory at 8
                          "\0\x01"                   // one entry
                          "\x01\x12\0\x03\0\0\0\x01" // orientation, SHORT, one value
                          "\0\x06\0\0"               // 6: turn 90 degrees clockwise
                          "\0\0\0\0",                // no further directory
                          26);
    // The payload is the 6-byte Exif mark followed by the 26-byte TIFF block, 32 bytes together.
    const QByteArray app1 = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xFF\xE1", 2);
    // A JPEG segment's length counts its own two bytes but not the marker, high byte first: 32 + 2
    // = 34, stored as 00 22. With a wrong length the reader would look for the next marker in the
    // wrong place.
    segment.append(char((app1.size() + 2) >> 8));
    segment.append(char((app1.size() + 2) & 0xFF));
    // The block goes directly after the two bytes that open a JPEG, ahead of everything Qt wrote.
    return jpeg.left(2) + segment + app1 + jpeg.mid(2);
}

TEST_F(Pictures, AnExifTurnedJpegStandsUpright) {
    // Stored 300 x 220: the top 110 rows red, the rest blue. Upright it is 220 x 300 with the red on
    // the right, the blue on the left.
    const QImage stored = BmpWriter::MakePicture(
        300, 220, [](int, int y) { return y < 110 ? qRgb(250, 0, 0) : qRgb(0, 0, 250); });
    const std::string path = Save("turned.jpg", TurnedJpeg(stored));
    for (const auto fit : {TPictureFit::TopLeft, TPictureFit::WholePicture}) {
        TBitmap bitmap;
        OpenPicture(bitmap, path, fit);
        ASSERT_EQ(bitmap.Width(), 200);
        ASSERT_EQ(bitmap.Height(), 200);
        // Upright, the left 110 of the 220 columns are blue. The top-left cut changes colour at
        // column 110 and the fitted one at column 100, so columns 10 and 190 lie well inside
        // either colour for both. Without the turn this row wouldn't go from blue to red.
        const std::uint8_t* row = bitmap.ScanLine(100);
        EXPECT_NEAR(row[3 * 10], 250, 8) << "left blue";
        EXPECT_NEAR(row[3 * 10 + 2], 0, 8) << "left not red";
        EXPECT_NEAR(row[3 * 190 + 2], 250, 8) << "right red";
        EXPECT_NEAR(row[3 * 190], 0, 8) << "right not blue";
    }
}

// ---- Fitting the whole picture.

TEST_F(Pictures, FittingKeepsTheScaledCentreAndGrowsSmallPictures) {
    // The side of the square is the shorter side of the picture and the rest is split evenly: 400
    // x 300 starts at (400 - 300) / 2 = 50, and 150 x 200 starts 25 rows down and grows from 150
    // to 200.
    const struct {
        int width, height;
        QRect centre; // the square that becomes the world
    } cases[] = {{400, 300, {50, 0, 300, 300}}, {150, 200, {0, 25, 150, 150}}, {200, 200, {0, 0, 200, 200}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const QImage picture = BmpWriter::MakePicture(c.width, c.height, Pattern);
        TBitmap bitmap;
        OpenPicture(bitmap, Save("fit.png", Written(picture, "png")), TPictureFit::WholePicture);
        // Alpha is dropped before scaling. The other way round, smooth scaling would weigh the
        // neighbouring pixels by their transparency and give other colours than a load that
        // ignores alpha.
        const QImage expected =
            picture.convertToFormat(QImage::Format_RGB32)
                .copy(c.centre)
                .scaled(GridSize, GridSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        ExpectPixels(bitmap, expected);
    }
}

TEST_F(Pictures, AFittedLargePhotoIsItsCentreScaledDown) {
    // 2400 x 1600: a colour for each third across, so the centre square (400..2000) shows them all.
    const QImage picture = BmpWriter::MakePicture(2400, 1600, [](int x, int y) {
        // The centre square keeps 400 columns of red, 800 of the middle and 400 of blue, which is
        // 50, 100 and 50 cells after scaling by 8. Blue rises downwards in the middle third, so a
        // picture turned upside down shows too.
        return x < 800 ? qRgb(200, 0, 0) : x < 1600 ? qRgb(0, 200, y * 255 / 1600) : qRgb(0, 0, 200);
    });
    const QImage centre = picture.copy(400, 0, 1600, 1600)
                              .scaled(GridSize, GridSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The tolerance of 8 leaves room for JPEG's losses; the PNG goes through the same check to
    // cover a lossless large picture.
    for (const char* format : {"jpeg", "png"}) {
        SCOPED_TRACE(format);
        TBitmap bitmap;
        OpenPicture(bitmap, Save("large", Written(picture, format, 95)), TPictureFit::WholePicture);
        ExpectPixels(bitmap, centre, 8);
    }
}

// ---- Damaged pictures are refused whole, never shown in part.

TEST_F(FailedLoad, DamagedPicturesOfEveryFormatAreRefused) {
    const QImage picture = Opaque(203, 201);
    const struct {
        const char* format;
        QByteArray bytes;
    } files[] = {
        {"png", Written(picture, "png")},   {"jpeg", Written(picture, "jpeg")},
        {"webp", Written(picture, "webp")}, {"tiff", Written(picture, "tiff")},
        {"ppm", Written(picture, "ppm")},   {"gif", BmpWriter::EncodeGif(Palette256())},
    };
    for (const auto& f : files)
        for (const double kept : {0.1, 0.5, 0.9}) {
            const std::string what = std::string(f.format) + " cut at " + std::to_string(kept);
            // Saves the shortened file under the name "cut", which the next line opens again
            // through Path, so the two calls must stay in this order.
            ExpectRefused(Save("cut", f.bytes.left(qsizetype(f.bytes.size() * kept))), Damaged, what);
            OpenPictureRefused(Path("cut"), Damaged, what);
        }
    QByteArray jpegWithoutEnd = Written(picture, "jpeg");
    // The last two bytes of a JPEG are its end marker. All the picture data is still there, yet
    // the file counts as incomplete.
    jpegWithoutEnd.chop(2);
    ExpectRefused(Save("cut", jpegWithoutEnd), Damaged, "jpeg without its end marker");
    QByteArray badPngData = Written(picture, "png");
    // Byte 40 from the chunk's name is well inside the compressed data, and an XOR with a value
    // that isn't zero is sure to change it. The file keeps its length, so this is damage that a
    // check for missing bytes can't find.
    badPngData[badPngData.indexOf("IDAT") + 40] ^= 0x55;
    ExpectRefused(Save("bad", badPngData), Damaged, "png with a spoiled byte");
}

// ---- Bit fields: every channel scaled to 8 bits whatever its width, or the masks refused.

// A 40-byte-header BMP, `pixels.size()` x 1, holding `pixels` as stored; with `masks` as its bit fields
// (else the fixed layout of its bit count).
QByteArray StoredPixelsBmp(int bits, std::optional<std::array<quint32, 3>> masks,
                           const std::vector<quint32>& pixels) {
    const Options o = With(bits, [&](Options& o) { o.bitFields = masks.has_value(); });
    QByteArray b =
        BmpWriter::Encode(BmpWriter::MakePicture(int(pixels.size()), 1, [](int, int) { return 0u; }), o);
    // Without masks the condition fails at once and nothing is written. The three masks lie
    // directly after the 40-byte header, four bytes each, in the order red, green, blue.
    for (int i = 0; masks && i < 3; ++i)
        BmpWriter::PutLe32(b, Field::InfoEnd + 4 * i, (*masks)[i]);
    const qsizetype at = BmpWriter::ReadLe32(b, Field::PixelOffset);
    for (std::size_t k = 0; k < pixels.size(); ++k)
        if (bits == 16)
            BmpWriter::PutLe16(b, at + 2 * qsizetype(k), quint16(pixels[k]));
        else
            BmpWriter::PutLe32(b, at + 4 * qsizetype(k), pixels[k]);
    return b;
}

TEST_F(FailedLoad, BitFieldChannelsOfEveryWidthGiveTheirColours) {
    using Masks = std::array<quint32, 3>;
    // A channel's value is multiplied by 255, divided by its largest value and rounded. In 5-6-5,
    // 0x0400 is green 32 of 63, and 32 * 255 / 63 = 129.5 gives 130; in 10-10-10, 512 of 1023 is
    // 127.6 and gives 128, while 3 gives 1.
    const struct {
        const char* name;
        QByteArray file;
        std::vector<int> rgb; // expected red, green, blue of each pixel
    } cases[] = {
        // 5-5-5: 31 is 255 and 3 is 25 (shifting would give 248 and 24), 16 is 132 (not 128).
        {"16-bit 5-5-5",
         StoredPixelsBmp(16, std::nullopt, {0x7FFF, 0x0C63, 0x4210, 0x0001}),
         {255, 255, 255, 25, 25, 25, 132, 132, 132, 0, 0, 8}},
        {"16-bit 5-6-5",
         StoredPixelsBmp(16, Masks{0xF800, 0x07E0, 0x001F}, {0xFFFF, 0x0400, 0x0020}),
         {255, 255, 255, 0, 130, 0, 0, 4, 0}},
        {"32-bit 10-10-10",
         StoredPixelsBmp(32, Masks{0x3FF00000, 0xFFC00, 0x3FF}, {0x3FFFFFFF, 512u << 20 | 3u << 10 | 1022}),
         {255, 255, 255, 128, 1, 255}},
        // 16 bits of red, rounded: 0x00FF is 1 and 0x01FF is 2 (cutting the low byte: 0 and 1).
        {"32-bit 16-8-8",
         StoredPixelsBmp(32, Masks{0xFFFF0000, 0xFF00, 0xFF}, {0x00FF1234, 0x01FFFF00}),
         {1, 0x12, 0x34, 2, 255, 0}},
        {"32-bit blue high",
         StoredPixelsBmp(32, Masks{0xFF, 0xFF00, 0xFF000000}, {0x8000FF40}),
         {0x40, 0xFF, 0x80}},
    };
    for (const auto& c : cases) {
        TBitmap bitmap;
        ASSERT_EQ(FailureOf([&] { bitmap.LoadFromFile(Save("fields.bmp", c.file)); }), "") << c.name;
        const std::uint8_t* row = bitmap.ScanLine(0);
        // Collects the pixels as red, green, blue to match the table, although the row stores blue
        // first.
        std::vector<int> rgb;
        for (int x = 0; x < bitmap.Width(); ++x)
            rgb.insert(rgb.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x]});
        EXPECT_EQ(rgb, c.rgb) << c.name;
    }

    // A mask must have at least one bit, share none with another, be one unbroken run and lie
    // within the pixel. The second entry shares bits 8 to 15 between red and green; the last puts
    // red at bits 16 to 20, outside a 16-bit pixel.
    const struct {
        const char* name;
        QByteArray file;
    } refused[] = {
        {"zero mask", StoredPixelsBmp(16, Masks{0xF800, 0, 0x001F}, {0})},
        {"overlapping masks", StoredPixelsBmp(32, Masks{0xFFFF00, 0x00FFF0, 0xF}, {0})},
        {"gap inside a mask", StoredPixelsBmp(32, Masks{0xF0F00000, 0xFF00, 0xFF}, {0})},
        {"mask beyond 16 bits", StoredPixelsBmp(16, Masks{0x1F0000, 0x07E0, 0x001F}, {0})},
    };
    for (const auto& r : refused)
        ExpectRefused(Save("fields.bmp", r.file), NotValid, r.name);
}

// ---- The size guard, and what the source picture keeps.

quint32 Crc32(const QByteArray& bytes) {
    // The check sum that PNG uses, worked out bit by bit without a table. It starts with all bits
    // set and is inverted at the end.
    quint32 crc = 0xFFFFFFFF;
    for (const char c : bytes) {
        // The cast keeps a byte of 0x80 or more from being extended with its sign, which would
        // flip the upper 24 bits of the sum as well.
        crc ^= quint8(c);
        // 0 - (crc & 1) is all ones when the lowest bit is set and 0 otherwise, so the constant is
        // mixed in only when a 1 is shifted out.
        for (int k = 0; k < 8; ++k)
            crc = crc >> 1 ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

// A PNG of a few hundred bytes whose header says `width` x `height`.
QByteArray PngClaiming(int width, int height) {
    // The 8-byte signature, a 4-byte length and the 4-byte chunk name come first, so the width is
    // at 16 and the height at 20.
    QByteArray png = Written(Opaque(8, 8), "png");
    const auto putBe32 = [&](int at, quint32 v) {
        for (int k = 0; k < 4; ++k)
            png[at + k] = char(v >> (24 - 8 * k));
    };
    putBe32(16, quint32(width));
    putBe32(20, quint32(height));
    // The sum covers the chunk's name and its 13 data bytes, 17 bytes from offset 12, and is
    // stored right after them at 29. It has to be written after both sizes: with the old sum the
    // reader could reject the header as damaged before its size counted.
    putBe32(29, Crc32(png.mid(12, 17))); // the header chunk's check sum
    return png;
}

// A 58-byte RLE8 file of 9400 x 9500 pixels (268 MB as 24-bit rows, within the guard), all colour 0.
QByteArray RleBomb() {
    return Set32(Set32(RleWith(8, Raw("\0\1", 2)), Field::Width, 9400), Field::Height, 9500);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC announces a sanitizer with a macro and Clang through __has_feature. The second test is
// nested because a preprocessor without __has_feature couldn't parse the call in the same
// condition.
#define CHROMATA_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define CHROMATA_SANITIZED 1
#endif
#endif

#if defined(CHROMATA_SANITIZED)
// A constant beside the macro lets tests use an ordinary `if`, so the skipped code is still
// compiled. The replaced malloc needs the macro itself, because there the definition has to
// disappear.
constexpr bool Sanitized = true;
#else
constexpr bool Sanitized = false;
#endif

// Expects `action` to return true in a fresh run of this test program (no threads yet, so nothing
// waits for a thread that a fork would lose) whose address space may grow by at most `mib` MiB from
// where it stands: more memory at any moment ends it. Call it before anything else in a test.
[[noreturn]] void RunWithin(int mib, const std::function<bool()>& action) {
    // The size now comes from the VmSize line, which Linux gives in kB. It has to be read before
    // the limit is set, since the limit covers the whole address space and not just what is added.
    std::int64_t kib = 0;
    if (QFile status("/proc/self/status"); status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmSize:"))
                kib = line.mid(7).trimmed().split(' ').front().toLongLong();
    mallopt(M_ARENA_MAX, 1); // a thread's own arena reserves 64 MiB of addresses
    // With 200000 kB in use and 50 MiB allowed the limit is (200000 + 51200) * 1024 = 257,228,800
    // bytes.
    const rlim_t limit = rlim_t(kib + std::int64_t{mib} * 1024) * 1024;
    const rlimit bound{limit, limit};
    setrlimit(RLIMIT_AS, &bound);
    bool ok = false;
    // Any exception, including the std::bad_alloc of an allocation over the limit, leaves `ok`
    // false and so ends in exit code 1, which the parent takes as a failure.
    try {
        ok = action();
    } catch (...) {
    }
    // std::_Exit ends the process without running destructors or exit handlers, which would
    // otherwise still have to work under the tight limit and could change the exit code.
    std::_Exit(ok ? 0 : 1);
}

void ExpectWithinMemory(int mib, const std::function<bool()>& action) {
    // In this style the child starts the program again and runs the test from its beginning up to
    // this point, with a fixture and temporary folder of its own. Whatever stands before the call
    // is therefore done twice.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunWithin(mib, action), ::testing::ExitedWithCode(0), "");
}

// A picture other than a BMP that is too large says so, with its size and the limit: refused from its
// header, before any pixel memory (the reader would refuse the decoded form of these tiny files as
// "damaged", so the message shows the header did). A BMP keeps its own message (Malformed).
TEST_F(FailedLoad, AHugePictureIsRefusedFromItsHeaderBeforeAnyPixelMemory) {
    const struct {
        int width, height;
    } sizes[] = {{10000, 10000}, {30000, 30000}, {100000, 1000}, {1000, 100000}};
    for (const auto [width, height] : sizes) {
        const std::string what = std::to_string(width) + " x " + std::to_string(height) + " png";
        const std::string path = Save(QString::fromStdString(what), PngClaiming(width, height));
        const std::string message = "The picture is " + std::to_string(width) + " x " +
                                    std::to_string(height) +
                                    " pixels, larger than the 89 megapixels this program opens";
        OpenPictureRefused(path, message, what);
        ExpectRefused(path, message, what);
    }
    const std::string path = Save("huge.png", PngClaiming(30000, 30000));
    if (!Sanitized)
        ExpectWithinMemory(50, [&] {
            return FailureOf([&] { OpenPicture(bitmap_, path, TPictureFit::WholePicture); }) ==
                   PictureTooLarge(30000, 30000);
        });
}

// An Apple icon file holding one PNG: the icon reader gives no size before decoding.
QByteArray IcnsHolding(const QByteArray& png) {
    QByteArray icns("icns");
    const auto appendBe32 = [&](quint32 v) {
        for (int k = 0; k < 4; ++k)
            icns.append(char(v >> (24 - 8 * k)));
    };
    // Both lengths include their own headers: the file's counts its 8 bytes and the entry's 8, the
    // entry's only its own 8. They are stored high byte first.
    appendBe32(quint32(16 + png.size()));
    icns.append("ic10");
    appendBe32(quint32(8 + png.size()));
    return icns + png;
}

// Without a size from the header, the picture is decoded under the reader's allocation limit and
// measured afterwards.
TEST_F(FailedLoad, APictureWithoutASizeInItsHeaderIsGuardedToo) {
    const std::string huge = Save("huge.icns", IcnsHolding(PngClaiming(30000, 30000)));
    if (!Sanitized)
        ExpectWithinMemory(50, [&] {
            // Inside the limited process any message counts as a refusal; the exact text is
            // checked outside, in the parent.
            return !FailureOf([&] { OpenPicture(bitmap_, huge, TPictureFit::TopLeft); }).empty();
        });
    OpenPictureRefused(huge, Damaged, "30000 x 30000 icon");

    const QImage icon = Opaque(64, 64);
    // The test only means something while the icon reader reports no size up front, so that is
    // checked before relying on it. The file saved here is the one opened by path a few lines
    // below.
    QImageReader probe(QString::fromStdString(Save("icon.icns", Written(icon, "icns"))));
    ASSERT_FALSE(probe.size().isValid())
        << "the icon reader now gives a size: this test no longer tests that";
    TBitmap bitmap;
    // The icon is smaller than the world, and the top-left fit neither enlarges nor pads it: the
    // bitmap is expected to be 64 x 64.
    OpenPicture(bitmap, Path("icon.icns"), TPictureFit::TopLeft);
    ExpectPixels(bitmap, icon);
}

// The n-th allocation of 64 KB or more from now on fails (0: none fails): every pixel buffer of a
// large picture is one. The toolkit's own allocations go through this malloc too.
std::atomic<int> FailingLargeAllocation{0};

} // namespace

#if !defined(CHROMATA_SANITIZED) // the sanitizers bring their own malloc
extern "C" void* __libc_malloc(std::size_t size);
// Defined outside the unnamed namespace with C linkage, so it takes the place of the library's
// malloc throughout the program; __libc_malloc is glibc's own entry to the real one. Only malloc
// is replaced, so calls to calloc and realloc are not counted.
extern "C" void* malloc(std::size_t size) {
    // The counter is armed with n and goes down by one with each large request. fetch_sub returns
    // the value before the step, so the request that finds 1 is the n-th and gets null: with 3 the
    // first two succeed. The test for more than 0 keeps the counter at 0 when nothing is armed,
    // and small requests don't touch it.
    if (size >= 65536 && FailingLargeAllocation.load(std::memory_order_relaxed) > 0 &&
        FailingLargeAllocation.fetch_sub(1) == 1)
        return nullptr;
    return __libc_malloc(size);
}
#endif

namespace {

// Whichever buffer of an Open cannot be allocated, the picture is opened whole or refused with a
// message ("Out of memory" for the buffers it allocates itself): never a write through a buffer that
// is not there, never an empty picture passed off as the one asked for.
TEST_F(FailedLoad, AnAllocationThatFailsAnywhereInAnOpenIsReported) {
    if (Sanitized)
        GTEST_SKIP() << "the sanitizers bring their own malloc";
    // Large enough for the picture's pixel buffers to pass the 64 KB mark. Even the final 200 x
    // 200 rows of 24-bit colour take 120,000 bytes and so count as well.
    const QImage picture = BmpWriter::MakePicture(1700, 1300, Pattern);
    for (const std::string& path :
         {Save("large.png", Written(picture, "png")), SaveBmp("large.bmp", picture)})
        for (const TPictureFit fit : {TPictureFit::WholePicture, TPictureFit::TopLeft})
            for (int n = 1;; ++n) {
                // The trace text is built before the counter is armed, so none of its own
                // allocations can be the one that fails.
                SCOPED_TRACE(testing::Message()
                             << path << (fit == TPictureFit::TopLeft ? ", top-left" : ", whole")
                             << ", allocation " << n << " fails");
                TBitmap bitmap;
                std::string failure;
                FailingLargeAllocation = n;
                // FailureOf catches only EPlatformError, so a std::bad_alloc arrives here and is
                // treated as a refusal like the others.
                try {
                    failure = FailureOf([&] { OpenPicture(bitmap, path, fit); });
                } catch (const std::bad_alloc&) { // the error box says "Out of memory" for it too
                    failure = "Out of memory";
                }
                // A counter at 0 means that the n-th request came and was refused. This has to be
                // read before the next line disarms the counter, and that in turn must come before
                // the checks, so that GoogleTest's own allocations succeed.
                const bool failed = FailingLargeAllocation == 0;
                FailingLargeAllocation = 0;
                // An Open may succeed even though an allocation failed, if the code that asked for
                // it got by without. Then the result must have its full size; after a refusal the
                // new bitmap must still be empty.
                if (failure.empty()) {
                    EXPECT_EQ(bitmap.Width(), GridSize);
                    EXPECT_EQ(bitmap.Height(), GridSize);
                } else {
                    EXPECT_EQ(bitmap.Width(), 0);
                }
                // If the n-th large request never came, the Open makes fewer than n of them, so
                // each has had its turn at failing and the loop can end.
                if (!failed)
                    break; // every allocation of the Open was tried
            }
}

TEST_F(Pictures, TheSourcePictureKeepsNoMoreThanTheWorldUses) {
    const std::string bomb = Save("bomb.bmp", RleBomb());
    // Decoded, the picture takes 90 MB (one byte a pixel); as 24-bit rows it would take 268 MB.
    for (const auto fit : {TPictureFit::TopLeft, TPictureFit::WholePicture})
        if (!Sanitized)
            ExpectWithinMemory(160, [&] {
                // The limit of 160 MiB lies between the two sizes: the decoded one-byte form fits,
                // a full set of 24-bit rows doesn't.
                TBitmap bitmap;
                OpenPicture(bitmap, bomb, fit);
                return bitmap.Width() == 200;
            });
    for (const auto fit : {TPictureFit::TopLeft, TPictureFit::WholePicture}) {
        TBitmap bitmap;
        OpenPicture(bitmap, bomb, fit);
        EXPECT_EQ(bitmap.Width(), 200);
        EXPECT_EQ(bitmap.Height(), 200);
        // Byte 199 * 3 + 2 = 599 is the red of the last pixel in the last row, so this reads the
        // far end of what was kept.
        EXPECT_EQ(bitmap.ScanLine(199)[599], 0);
    }
}

// ---- Random BMP layouts, each loading to exactly the colours its file holds.

Options RandomLayout(std::mt19937& random) {
    // Gives 0 to n - 1, so n must be at least 1. The cast to unsigned keeps the remainder from
    // ever being negative.
    const auto pick = [&](int n) { return int(random() % unsigned(n)); };
    Options o;
    o.bitsPerPixel = std::array{1, 4, 8, 16, 24, 32}[pick(6)];
    o.header = std::array{InfoHeader::Core, InfoHeader::Info, InfoHeader::V4, InfoHeader::V5}[pick(4)];
    // A Core header leaves here with the other options at their defaults, so it is never combined
    // with RLE, top-down rows or bit fields.
    if (o.header == InfoHeader::Core)
        return o;
    o.rle = (o.bitsPerPixel == 4 || o.bitsPerPixel == 8) && pick(2);
    // Top-down is drawn only without RLE, since the BMP format doesn't allow compressed pictures
    // to be stored top-down.
    o.topDown = !o.rle && pick(2);
    o.bitFields = (o.bitsPerPixel == 16 || o.bitsPerPixel == 32) && pick(3) > 0;
    if (o.bitFields) { // three runs of bits in a random order with random gaps, wider than 8 at 32 bits
        // The limits keep `spare` from going below zero: three channels take at most 15 of 16 bits
        // or 30 of 32.
        const int widest = o.bitsPerPixel == 16 ? 5 : 10;
        std::array<int, 3> widths{}, order{0, 1, 2};
        for (int& w : widths)
            w = 1 + pick(widest);
        std::shuffle(order.begin(), order.end(), random);
        int spare = o.bitsPerPixel - (widths[0] + widths[1] + widths[2]);
        int at = 0;
        std::array<quint32, 4> masks{};
        for (const int channel : order) {
            // Each gap comes out of the bits still spare, so after the last channel the masks
            // can't have passed the end of the pixel. Bits left over stay above the last mask.
            const int gap = pick(spare + 1);
            spare -= gap;
            at += gap;
            // A run of ones as wide as the channel, moved to its place: width 5 at bit 3 gives
            // 0xF8. The fourth mask, for alpha, stays 0.
            masks[channel] = ((1u << widths[channel]) - 1) << at;
            at += widths[channel];
        }
        o.masks = masks;
    }
    return o;
}

QImage RandomPicture(std::mt19937& random, const Options& o) {
    // Widths of 1 to 37 bring rows with and without padding, and with a last byte that is only
    // partly used at 1 and 4 bits.
    const int width = 1 + int(random() % 37), height = 1 + int(random() % 23);
    QList<QRgb> palette;
    // At least one colour and at most as many as the bit count can number; 0 stands for no table
    // and makes the pixels below take any colour.
    const int colours = o.bitsPerPixel <= 8 ? 1 + int(random() % (1u << o.bitsPerPixel)) : 0;
    for (int i = 0; i < colours; ++i)
        palette.append(random() | 0xFF000000);
    // 0 means that no pixel has been drawn yet. It can't be mistaken for a colour, because each
    // one drawn has its alpha bits set.
    QRgb last = 0;
    return BmpWriter::MakePicture(width, height, [&](int, int) {
        if (random() % 3 == 0 && last) // runs, for RLE
            return last;
        last = colours ? palette[int(random() % unsigned(colours))] : QRgb(random() | 0xFF000000);
        return last;
    });
}

// Names the layout in a failure message: size, bits, header, row order, RLE and the masks in
// hexadecimal.
std::string Describe(const Options& o, const QImage& p) {
    std::string d = std::to_string(p.width()) + " x " + std::to_string(p.height()) + ", " +
                    std::to_string(o.bitsPerPixel) + " bits, header " + std::to_string(int(o.header));
    d += o.topDown ? ", top down" : "";
    d += o.rle ? ", RLE" : "";
    if (o.masks)
        for (const quint32 m : *o.masks)
            d += " " + QString::number(m, 16).toStdString();
    return d;
}

TEST_F(Pictures, RandomBmpLayoutsLoadToExactlyTheColoursWritten) {
    // The seed is fixed, so the same sequence of layouts is drawn on each run and a failure can be
    // repeated. Changing the order of the draws in RandomLayout or RandomPicture changes every
    // layout that follows.
    std::mt19937 random(20261214);
    for (int n = 0; n < 400; ++n) {
        const Options o = RandomLayout(random);
        const QImage picture = RandomPicture(random, o);
        SCOPED_TRACE(Describe(o, picture));
        TBitmap bitmap;
        ASSERT_EQ(FailureOf([&] { bitmap.LoadFromFile(SaveBmp("random.bmp", picture, o)); }), "");
        // The colours are passed through Stored because random masks may keep only a few bits of a
        // channel, and the load can give back no more than that.
        ExpectPixels(bitmap, BmpWriter::MakePicture(picture.width(), picture.height(), [&](int x, int y) {
                         return BmpWriter::Stored(picture.pixel(x, y), o);
                     }));
    }
}

// Every file the fuzzer ever found a fault with still opens or is refused, both ways.
TEST_F(FailedLoad, FuzzFindingsStayMended) {
    const QDir findings(QStringLiteral(CHROMATA_SOURCE_DIR "/tests/data/fuzz"));
    for (const QString& name : findings.entryList(QDir::Files)) {
        const std::string path = findings.filePath(name).toStdString();
        for (const auto fit : {TPictureFit::TopLeft, TPictureFit::WholePicture}) {
            TBitmap bitmap;
            // The message is dropped on purpose, as opening and refusing are both allowed here. An
            // exception of another type isn't caught by FailureOf and fails the test, and a bitmap
            // larger than the world fails the checks below.
            FailureOf([&] { OpenPicture(bitmap, path, fit); });
            EXPECT_LE(bitmap.Width(), GridSize) << name.toStdString();
            EXPECT_LE(bitmap.Height(), GridSize) << name.toStdString();
        }
    }
}

} // namespace
