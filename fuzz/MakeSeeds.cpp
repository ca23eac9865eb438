// Writes the fuzzer's seed pictures into the folder named on the command line: one BMP of our own
// making in every variant the reader takes, small ones for speed and 200 x 200 ones that reach the
// copy, the paint and the generations.
#include "BmpWriter.h"

#include <QDir>
#include <QString>

#include <cstdio>

namespace {

QRgb Colourful(int x, int y) {
    return qRgb((x * 37) & 255, (y * 53) & 255, ((x + y) * 11) & 255);
}
QRgb FewColours(int x, int y) {
    return ((x / 3 + y / 5) % 2) ? qRgb(255, 0, 0) : qRgb(0, 0, 255);
}
QRgb SixteenColours(int x, int y) {
    return qRgb(((x / 4) % 4) * 85, ((y / 4) % 4) * 85, 0);
}

} // namespace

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
    // A few non-pictures: the loader must refuse them without harm.
    BmpWriter::WriteFile(folder.filePath(QStringLiteral("empty")), QByteArray());
    BmpWriter::WriteFile(folder.filePath(QStringLiteral("short")), QByteArray("BM\x10\x00", 4));
    BmpWriter::WriteFile(folder.filePath(QStringLiteral("png-signature")),
                         QByteArray("\x89PNG\r\n\x1a\n", 8));
    std::printf("%d seed pictures in %s\n", written, argv[1]);
    return 0;
}
