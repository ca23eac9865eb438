// SPDX-License-Identifier: MIT
// Writes the fuzzer's seed pictures into the folder named on the command line, all of our own making:
// a BMP in every variant the reader takes and a picture in every other format Qt's readers take (small
// ones for speed, 200 x 200 ones that reach the copy, the paint and the generations), and a few damaged
// ones.
#include "BmpWriter.h"

#include <QBuffer>
#include <QDir>
#include <QImageWriter>
#include <QString>

#include <cstdio>
#include <cstdlib>

namespace {

// 37 and 53 are odd and both sides stay under 256, so no two pixels of a seed share a colour: far
// too many for a palette at world size. Pixel (10, 4) gives red 370 & 255 = 114, green 212 and
// blue 154.
QRgb Colourful(int x, int y) {
    return qRgb((x * 37) & 255, (y * 53) & 255, ((x + y) * 11) & 255);
}
// A chequerboard of blocks 3 wide and 5 high in two colours, so it fits a one-bit palette and has
// runs for RLE. Pixel (4, 0) gives 1 + 0, odd, so red; (4, 5) gives 1 + 1, even, so blue.
QRgb FewColours(int x, int y) {
    return ((x / 3 + y / 5) % 2) ? qRgb(255, 0, 0) : qRgb(0, 0, 255);
}
// Red and green each take one of 0, 85, 170 and 255 in 4 x 4 blocks, which makes at most 16
// colours, as many as a 4-bit palette holds. Pixel (9, 5) gives red 2 * 85 = 170 and green 1 * 85
// = 85.
QRgb SixteenColours(int x, int y) {
    return qRgb(((x / 4) % 4) * 85, ((y / 4) % 4) * 85, 0);
}

// Encodes in memory through Qt. A failure is only printed here and the bytes come back as they
// are; it is save() in main that ends the run when they are empty.
QByteArray Written(const QImage& picture, const char* format, int quality = -1) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    // The default of -1 leaves the writer's own quality setting alone.
    if (quality >= 0)
        writer.setQuality(quality);
    if (!writer.write(picture))
        std::fprintf(stderr, "cannot write %s: %s\n", format, qPrintable(writer.errorString()));
    return bytes;
}

// A JPEG with an EXIF orientation (turned a quarter clockwise) in front of its frame.
QByteArray TurnedJpeg(const QImage& picture) {
    const QByteArray jpeg = Written(picture, "jpeg", 80);
    // The length is passed because the data holds zero bytes, at the first of which a plain C
    // string would end.
    const QByteArray exif("Exif\0\0MM\0*\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x06\0\0\0\0\0\0", 32);
    // The segment goes right after the two-byte start marker that opens every JPEG. Its length
    // field counts itself: 0x22 is 34, the 32 bytes of exif plus 2. Change the payload's size and
    // this number must follow.
    return jpeg.left(2) + QByteArray("\xFF\xE1\0\x22", 4) + exif + jpeg.mid(2);
}

QImage Picture(int width, int height, QRgb (*pixel)(int, int), QImage::Format format) {
    return BmpWriter::MakePicture(width, height, pixel).convertToFormat(format);
}

} // namespace

// Writes the BMP table first, then the other formats, the damaged copies and last the
// non-pictures. Returns 2 for a wrong command line and 1 at the first seed that cannot be written,
// so a build step notices an incomplete set.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    using BmpWriter::InfoHeader;
    using BmpWriter::Options;
    struct Seed {
        const char* name;
        int width, height;
        QRgb (*pixel)(int, int);
        Options options;
    };
    // Options not named in a row keep their defaults. The last two rows fail LoadWorldFromBitmap
    // in different places: 200 x 150 passes the width check and fails at row 150 with 150 rows
    // copied, while 150 x 200 is refused before anything is copied.
    const Seed seeds[] = {
        {"24-small", 16, 16, Colourful, {}},
        {"24-topdown", 16, 9, Colourful, {.topDown = true}},
        {"24-core", 12, 12, Colourful, {.header = InfoHeader::Core}},
        {"24-v4", 8, 8, Colourful, {.header = InfoHeader::V4}},
        {"24-v5", 8, 8, Colourful, {.header = InfoHeader::V5}},
        {"32-small", 16, 16, Colourful, {.bitsPerPixel = 32}},
        {"32-bitfields",
         16,
         16,
         Colourful,
         {.bitsPerPixel = 32, .header = InfoHeader::V5, .bitFields = true}},
        {"16-555", 16, 16, Colourful, {.bitsPerPixel = 16}},
        {"16-565", 16, 16, Colourful, {.bitsPerPixel = 16, .bitFields = true}},
        {"32-10-10-10",
         16,
         16,
         Colourful,
         {.bitsPerPixel = 32,
          .bitFields = true,
          .masks = std::array<quint32, 4>{0x3FF00000, 0xFFC00, 0x3FF, 0}}},
        {"8-small", 16, 16, SixteenColours, {.bitsPerPixel = 8}},
        {"8-rle", 16, 16, FewColours, {.bitsPerPixel = 8, .rle = true}},
        {"4-small", 16, 16, SixteenColours, {.bitsPerPixel = 4}},
        {"4-rle", 16, 16, FewColours, {.bitsPerPixel = 4, .rle = true}},
        {"1-small", 16, 16, FewColours, {.bitsPerPixel = 1}},
        {"1-core", 16, 16, FewColours, {.bitsPerPixel = 1, .header = InfoHeader::Core}},
        // Large enough to reach the world: 200 x 200 and more.
        {"1-world", 200, 200, FewColours, {.bitsPerPixel = 1}},
        {"4-world-rle", 200, 200, FewColours, {.bitsPerPixel = 4, .rle = true}},
        {"8-world-rle", 210, 205, FewColours, {.bitsPerPixel = 8, .rle = true}},
        {"4-world", 200, 200, SixteenColours, {.bitsPerPixel = 4, .topDown = true}},
        {"8-world", 200, 201, SixteenColours, {.bitsPerPixel = 8}},
        {"24-world", 200, 200, Colourful, {}},
        // Short and narrow: the copy's refusals.
        {"24-short", 200, 150, Colourful, {}},
        {"24-narrow", 150, 200, Colourful, {}},
    };
    int written = 0;
    for (const Seed& s : seeds) {
        const QString path = folder.filePath(QString::fromLatin1(s.name) + QStringLiteral(".bmp"));
        if (!BmpWriter::WriteBmp(path, BmpWriter::MakePicture(s.width, s.height, s.pixel), s.options)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        ++written;
    }
    // Every other format, small and world-sized, through Qt's writers (GIF through ours).
    const auto save = [&](const char* name, const QByteArray& bytes) {
        // The check for empty bytes catches an encoder that gave nothing, for instance a format
        // for which Qt has no writer installed.
        if (!BmpWriter::WriteFile(folder.filePath(QString::fromLatin1(name)), bytes) || bytes.isEmpty()) {
            std::fprintf(stderr, "cannot write %s\n", name);
            // A return would only leave the lambda; exit ends the whole run with the failure code.
            std::exit(1);
        }
        ++written;
    };
    const QImage small = Picture(16, 12, Colourful, QImage::Format_RGB32);
    // Ten columns wider than the world, so the copy has to leave out the right edge.
    const QImage world = Picture(210, 200, Colourful, QImage::Format_RGB32);
    save("png-small.png", Written(small, "png"));
    save("png-world.png", Written(world, "png"));
    // The colours are all opaque, so this exercises the alpha channel's layout, not transparency.
    save("png-alpha.png", Written(Picture(16, 12, Colourful, QImage::Format_ARGB32), "png"));
    save("png-16.png", Written(small.convertToFormat(QImage::Format_RGBX64), "png"));
    save("png-grey.png", Written(small.convertToFormat(QImage::Format_Grayscale8), "png"));
    // Sixteen by twelve pixels reach only three of the four green levels, so 12 colours, and the
    // indexed conversion has room for each of them.
    save("png-palette.png", Written(Picture(16, 12, SixteenColours, QImage::Format_Indexed8), "png"));
    save("jpeg-small.jpg", Written(small, "jpeg", 80));
    save("jpeg-world.jpg", Written(world, "jpeg", 80));
    save("jpeg-exif.jpg", TurnedJpeg(small));
    save("webp-lossy.webp", Written(small, "webp", 80));
    // Qt's WebP writer switches to lossless coding at quality 100; anything lower, as in the line
    // above, is lossy.
    save("webp-lossless.webp", Written(small, "webp", 100));
    save("tiff-small.tif", Written(small, "tiff"));
    save("ppm-small.ppm", Written(small, "ppm"));
    save("pgm-small.pgm", Written(small.convertToFormat(QImage::Format_Grayscale8), "pgm"));
    save("pbm-small.pbm", Written(small.convertToFormat(QImage::Format_Mono), "pbm"));
    save("gif-small.gif", BmpWriter::EncodeGif(Picture(16, 12, SixteenColours, QImage::Format_Indexed8)));
    save("gif-world.gif", BmpWriter::EncodeGif(Picture(200, 200, SixteenColours, QImage::Format_Indexed8)));
    save("ico-small.ico", Written(small, "ico"));
    // Damaged: cut short, or a byte spoiled inside the data.
    for (const char* format : {"png", "jpeg", "webp", "tiff"}) {
        const QByteArray whole = Written(small, format, 80);
        // Keeps the first two thirds: of 900 bytes, 600. Were the encoding empty, save() would end
        // the run here, so the indexing below has at least one byte to work on. The temporary name
        // lives until the call returns.
        save(qPrintable(QStringLiteral("cut-%1").arg(QLatin1String(format))),
             whole.left(whole.size() * 2 / 3));
        QByteArray spoiled = whole;
        // XOR with a value other than zero is certain to change the byte, whatever it was. The
        // length stays the same, and `whole` is untouched because the copy detaches on writing.
        spoiled[spoiled.size() / 2] = char(spoiled[spoiled.size() / 2] ^ 0x5A);
        save(qPrintable(QStringLiteral("spoiled-%1").arg(QLatin1String(format))), spoiled);
    }
    const QByteArray gif = BmpWriter::EncodeGif(Picture(16, 12, SixteenColours, QImage::Format_Indexed8));
    save("cut-gif", gif.left(gif.size() / 2));

    // A few non-pictures: the loader must refuse them without harm.
    BmpWriter::WriteFile(folder.filePath(QStringLiteral("empty")), QByteArray());
    // Written directly and not through save(), which would take the empty file for a failure and
    // count these as pictures. The explicit length of 4 keeps the final zero byte.
    BmpWriter::WriteFile(folder.filePath(QStringLiteral("short")), QByteArray("BM\x10\x00", 4));
    // The eight signature bytes alone, with no chunk after them.
    BmpWriter::WriteFile(folder.filePath(QStringLiteral("png-signature")),
                         QByteArray("\x89PNG\r\n\x1a\n", 8));
    // The count covers the table and whatever went through save(), not the three non-pictures.
    std::printf("%d seed pictures in %s\n", written, argv[1]);
    return 0;
}
