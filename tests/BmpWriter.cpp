// SPDX-License-Identifier: MIT
#include "BmpWriter.h"

#include <QFile>

#include <algorithm>
#include <bit>
#include <stdexcept>

namespace BmpWriter {
namespace {

// Turns a QImage into the bytes of a BMP or GIF in memory, and writes, reads or patches such
// bytes. Encode first rejects options that cannot go together, then converts to ARGB32, settles
// the colour table, and builds all pixel rows through PixelRow, or through IndexRow and RleRow.
// The headers come last because they hold the sizes of what is already built. Pack and Widen undo
// each other up to rounding, and Stored chains them to predict what a reader gets back. No state
// is kept between calls.
constexpr int FileHeaderBytes = 14;
constexpr quint32 BiRgb = 0, BiRle8 = 1, BiRle4 = 2, BiBitFields = 3;

// Only the low 16 bits are stored, so the value must fit; AppendLe32 sends its low half first,
// then its high half.
void AppendLe16(QByteArray& out, quint32 value) {
    out.append(char(value & 0xFF));
    out.append(char((value >> 8) & 0xFF));
}

void AppendLe32(QByteArray& out, quint32 value) {
    AppendLe16(out, value & 0xFFFF);
    AppendLe16(out, value >> 16);
}

// Custom masks count only together with bitFields. The last return serves 32 bits, but Encode also
// calls this for the other depths, where the result goes unused.
std::array<quint32, 4> MasksFor(const Options& options) {
    if (options.bitFields && options.masks)
        return *options.masks;
    if (options.bitsPerPixel == 16)
        return options.bitFields ? std::array<quint32, 4>{0xF800, 0x07E0, 0x001F, 0}
                                 : std::array<quint32, 4>{0x7C00, 0x03E0, 0x001F, 0};
    return {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
}

// Alpha is forced to opaque here and again in IndexRow, so that two pixels differing only in alpha
// share one entry and the lookup compares like with like. Colours taken from the picture are
// collected from the top row down, whatever order the rows are stored in.
QList<QRgb> PaletteFor(const QImage& argb, const Options& options) {
    QList<QRgb> palette;
    for (const QRgb c : options.palette)
        palette.append(c | 0xFF000000);
    if (options.palette.isEmpty())
        for (int y = 0; y < argb.height(); ++y)
            for (int x = 0; x < argb.width(); ++x)
                if (const QRgb c = argb.pixel(x, y) | 0xFF000000; !palette.contains(c))
                    palette.append(c);
    if (palette.size() > (1 << options.bitsPerPixel))
        throw std::invalid_argument("BmpWriter: more colours than the colour table holds");
    return palette;
}

// One row of colour-table indices, one byte per pixel.
QByteArray IndexRow(const QImage& argb, int y, const QList<QRgb>& palette) {
    QByteArray row(argb.width(), 0);
    for (int x = 0; x < argb.width(); ++x) {
        const qsizetype i = palette.indexOf(argb.pixel(x, y) | 0xFF000000);
        if (i < 0)
            throw std::invalid_argument("BmpWriter: a pixel is not in the colour table");
        // An index of 128 or more may turn negative as a char, so readers of the row go through
        // quint8.
        row[x] = char(i);
    }
    return row;
}

QByteArray PixelRow(const QImage& argb, int y, const Options& options, const QList<QRgb>& palette) {
    QByteArray out;
    const int bits = options.bitsPerPixel;
    if (bits <= 8) {
        const QByteArray indices = IndexRow(argb, y, palette);
        const int perByte = 8 / bits;
        for (int x = 0; x < argb.width(); x += perByte) {
            int byte = 0;
            for (int k = 0; k < perByte; ++k) {
                const int index = x + k < argb.width() ? quint8(indices[x + k]) : 0;
                // The leftmost pixel takes the highest bits. At 4 bits the indices 1, 2, 3 give
                // 0x12 and 0x30, the missing fourth pixel counting as 0.
                byte |= index << (8 - bits * (k + 1));
            }
            out.append(char(byte));
        }
    } else {
        const auto masks = MasksFor(options);
        // Reading the line as QRgb relies on the ARGB32 conversion made in Encode.
        const QRgb* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            const QRgb c = line[x];
            if (bits == 24) {
                out.append(char(qBlue(c)));
                out.append(char(qGreen(c)));
                out.append(char(qRed(c)));
                continue;
            }
            const quint32 value = Pack(qRed(c), masks[0]) | Pack(qGreen(c), masks[1]) |
                                  Pack(qBlue(c), masks[2]) | Pack(qAlpha(c), masks[3]);
            if (bits == 16)
                AppendLe16(out, value);
            else
                AppendLe32(out, value);
        }
    }
    // BMP rows start on 4-byte boundaries: three 24-bit pixels take 9 bytes and are padded to 12.
    while (out.size() % 4)
        out.append('\0');
    return out;
}

// RLE8 (one index a byte) or RLE4 (two a byte) for one row of indices, without the end-of-line code.
QByteArray RleRow(const QByteArray& indices, int bits) {
    QByteArray out;
    const int w = int(indices.size());
    // Length of the run of equal indices from x, capped at 255 because the count is stored in one
    // byte; 300 equal pixels become runs of 255 and 45.
    auto runAt = [&](int x) {
        int n = 1;
        while (x + n < w && n < 255 && indices[x + n] == indices[x])
            ++n;
        return n;
    };
    int x = 0;
    while (x < w) {
        if (runAt(x) >= 2) {
            const int n = runAt(x);
            const int v = quint8(indices[x]);
            out.append(char(n));
            // RLE4 alternates between the two halves of the byte, so both must hold the same
            // index.
            out.append(char(bits == 8 ? v : (v << 4 | v)));
            x += n;
            continue;
        }
        int n = 0; // literal pixels, up to where the next run of two begins
        while (x + n < w && n < 255 && (n == 0 || runAt(x + n) < 2))
            ++n;
        // After a zero byte, the values 0, 1 and 2 mean end of line, end of bitmap and a position
        // jump, so one or two literals go out as runs of length 1. In RLE8, 5 5 5 1 2 3 3 becomes
        // 03 05, 01 01, 01 02, 02 03.
        if (n < 3) { // absolute mode needs at least three pixels
            for (int k = 0; k < n; ++k) {
                const int v = quint8(indices[x + k]);
                out.append(char(1));
                out.append(char(bits == 8 ? v : v << 4));
            }
        } else {
            out.append('\0');
            out.append(char(n));
            QByteArray literal;
            // RLE4 packs two literals a byte, with a zero half after an odd last one: 1, 2, 3
            // become 12 30 after the codes 00 03.
            for (int k = 0; k < n; k += (bits == 8 ? 1 : 2)) {
                if (bits == 8)
                    literal.append(indices[x + k]);
                else
                    literal.append(
                        char(quint8(indices[x + k]) << 4 | (k + 1 < n ? quint8(indices[x + k + 1]) : 0)));
            }
            if (literal.size() % 2)
                literal.append('\0'); // absolute runs end on a 16-bit boundary
            out += literal;
        }
        x += n;
    }
    return out;
}

} // namespace

quint32 Pack(int value, quint32 mask) {
    // An absent channel adds no bits; returning early also avoids a shift by 32, which is
    // undefined.
    if (mask == 0)
        return 0;
    const int shift = std::countr_zero(mask);
    const int width = std::popcount(mask);
    // Leading zeros, set bits and trailing zeros fill all 32 bits only if the set bits are
    // adjacent.
    if (std::countl_zero(mask) + width + shift != 32)
        throw std::invalid_argument("BmpWriter: a mask must be one run of bits");
    const quint64 largest = mask >> shift;
    // For mask 0xF800, 200 keeps its top five bits, 25, and is stored as 0xC800.
    if (width <= 8)
        return (quint32(value) >> (8 - width)) << shift;
    // Rounds value * largest / 255 to nearest, in 64 bits because the product can exceed 32: in a
    // 10-bit channel 128 becomes 514.
    return quint32((quint64(value) * largest * 2 + 255) / 510) << shift;
}

// The mask needs at least one set bit, since the largest value is the divisor. A stored 25 in a
// 5-bit channel gives 206, so 200 does not come back exactly.
int Widen(quint32 pixel, quint32 mask) {
    const quint64 largest = mask >> std::countr_zero(mask);
    const quint64 value = (pixel & mask) >> std::countr_zero(mask);
    return int((value * 255 * 2 + largest) / (largest * 2));
}

// At 16 and 32 bits the result is opaque, whatever alpha the colour had; at the other depths it is
// returned untouched, alpha included.
QRgb Stored(QRgb c, const Options& options) {
    if (options.bitsPerPixel != 16 && options.bitsPerPixel != 32)
        return c;
    const auto m = MasksFor(options);
    return qRgb(Widen(Pack(qRed(c), m[0]), m[0]), Widen(Pack(qGreen(c), m[1]), m[1]),
                Widen(Pack(qBlue(c), m[2]), m[2]));
}

QByteArray EncodeGif(const QImage& indexed) {
    QByteArray out("GIF89a");
    const int w = indexed.width(), h = indexed.height();
    AppendLe16(out, quint32(w));
    AppendLe16(out, quint32(h));
    out.append(char(0xF7)); // a global table of 256 colours, 8 bits each
    out.append('\0');       // background
    out.append('\0');       // aspect
    QList<QRgb> table = indexed.colorTable();
    // The header promises 256 entries, so a shorter table is filled up with black.
    table.resize(256, 0);
    for (const QRgb c : table) {
        out.append(char(qRed(c)));
        out.append(char(qGreen(c)));
        out.append(char(qBlue(c)));
    }
    out.append(char(0x2C));
    AppendLe32(out, 0);
    AppendLe16(out, quint32(w));
    AppendLe16(out, quint32(h));
    out.append('\0');
    out.append(char(8)); // LZW minimum code size
    // Every pixel its own 9-bit code, with a clear code before the table would need 10 bits.
    QByteArray data;
    quint32 bits = 0;
    int held = 0;
    // Codes are packed from the lowest bit up. At most 7 bits wait between calls, so adding 9
    // gives at most 16, and whole bytes are moved out at once.
    const auto put = [&](int code) {
        bits |= quint32(code) << held;
        for (held += 9; held >= 8; held -= 8, bits >>= 8)
            data.append(char(bits & 0xFF));
    };
    put(256);
    int sinceClear = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Codes below 256 stand for the pixel index itself, 256 clears and 257 ends. A decoder
            // adds an entry for each pixel after the first, starting at 258; 253 pixels reach
            // entry 509, still within 9 bits.
            if (sinceClear++ == 253) {
                put(256);
                sinceClear = 1;
            }
            put(indexed.pixelIndex(x, y));
        }
    put(257);
    if (held)
        data.append(char(bits & 0xFF));
    // GIF data is cut into blocks of at most 255 bytes, each after its length; the zero byte that
    // follows ends the chain.
    for (qsizetype at = 0; at < data.size(); at += 255) {
        const qsizetype n = std::min<qsizetype>(255, data.size() - at);
        out.append(char(n));
        out.append(data.mid(at, n));
    }
    out.append('\0');
    out.append(char(0x3B));
    return out;
}

QByteArray Encode(const QImage& picture, const Options& options) {
    const int bits = options.bitsPerPixel;
    const bool core = options.header == InfoHeader::Core;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        throw std::invalid_argument("BmpWriter: unsupported bits per pixel");
    if (picture.isNull())
        throw std::invalid_argument("BmpWriter: a BMP has at least one pixel");
    if (options.rle && bits != 4 && bits != 8)
        throw std::invalid_argument("BmpWriter: RLE is for 4 and 8 bits");
    if (options.bitFields && bits != 16 && bits != 32)
        throw std::invalid_argument("BmpWriter: bit fields are for 16 and 32 bits");
    if (core && (options.topDown || options.rle || options.bitFields))
        throw std::invalid_argument("BmpWriter: the core header has no compression and no top-down rows");

    const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
    const int w = argb.width(), h = argb.height();
    QList<QRgb> palette = bits <= 8 ? PaletteFor(argb, options) : QList<QRgb>{};
    // The core header has no field for the number of colours, so a reader assumes all 2, 16 or 256
    // entries.
    if (core && bits <= 8)
        palette.resize(1 << bits, 0xFF000000); // the core header's table is always full
    const quint32 compression = options.rle         ? (bits == 8 ? BiRle8 : BiRle4)
                                : options.bitFields ? BiBitFields
                                                    : BiRgb;

    QByteArray pixels;
    for (int i = 0; i < h; ++i) {
        // i counts rows in file order and y in picture order; bottom-up, a height of 3 stores rows
        // 2, 1, 0.
        const int y = options.topDown ? i : h - 1 - i;
        if (!options.rle) {
            pixels += PixelRow(argb, y, options, palette);
            continue;
        }
        pixels += RleRow(IndexRow(argb, y, palette), bits);
        pixels.append('\0');
        pixels.append(i + 1 < h ? '\0' : '\1'); // end of line; end of bitmap after the last
    }

    QByteArray info;
    const auto masks = MasksFor(options);
    if (core) {
        AppendLe32(info, 12);
        AppendLe16(info, quint32(w));
        AppendLe16(info, quint32(h));
        AppendLe16(info, 1);
        AppendLe16(info, quint32(bits));
    } else {
        AppendLe32(info, quint32(options.header));
        AppendLe32(info, quint32(w));
        AppendLe32(info, quint32(options.topDown ? -h : h));
        AppendLe16(info, 1);
        AppendLe16(info, quint32(bits));
        AppendLe32(info, compression);
        AppendLe32(info, quint32(pixels.size()));
        AppendLe32(info, 2835); // 72 dots per inch
        AppendLe32(info, 2835);
        AppendLe32(info, quint32(palette.size()));
        AppendLe32(info, 0);
        // The 40 bytes so far grow by 16 for masks, 4 for the colour space and 48 of zeros to the
        // 108 of V4; V5 adds 16 more for 124. The sum must match the size written first.
        if (options.header >= InfoHeader::V4) {
            const bool hasMasks = bits == 16 || bits == 32;
            for (const quint32 m : masks)
                AppendLe32(info, hasMasks ? m : 0);
            AppendLe32(info, 0x73524742);   // 'sRGB'
            info += QByteArray(36 + 12, 0); // end points and gammas, unused with sRGB
            if (options.header == InfoHeader::V5) {
                AppendLe32(info, 4); // LCS_GM_IMAGES
                info += QByteArray(12, 0);
            }
        } else if (options.bitFields) {
            // With the 40-byte header the masks follow it and are not counted in its size, which
            // moves the pixels from offset 54 to 66. There is no place for the alpha mask.
            for (int i = 0; i < 3; ++i)
                AppendLe32(info, masks[i]);
        }
    }
    // Entries are stored blue first, in four bytes, or three with the core header.
    for (const QRgb c : palette) {
        info.append(char(qBlue(c)));
        info.append(char(qGreen(c)));
        info.append(char(qRed(c)));
        if (!core)
            info.append('\0');
    }

    QByteArray file("BM");
    // A 2 x 2 picture at 24 bits has its pixels at 14 + 40 = 54 and two rows of 8 bytes, so the
    // file size is 70.
    const quint32 offset = FileHeaderBytes + quint32(info.size());
    AppendLe32(file, offset + quint32(pixels.size()));
    AppendLe32(file, 0);
    AppendLe32(file, offset);
    return file + info + pixels;
}

QImage MakePicture(int width, int height, const std::function<QRgb(int x, int y)>& pixel) {
    QImage picture(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = pixel(x, y);
    }
    return picture;
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

bool WriteBmp(const QString& path, const QImage& picture, const Options& options) {
    // Encode finishes before the file is opened, so options it rejects throw and leave an existing
    // file as it was.
    return WriteFile(path, Encode(picture, options));
}

// Starts from the highest byte, at + 3, so all four bytes must exist; quint8 keeps a byte above
// 127 from spreading its sign bit.
quint32 ReadLe32(const QByteArray& bytes, qsizetype at) {
    quint32 value = 0;
    for (int k = 3; k >= 0; --k)
        value = value << 8 | quint8(bytes.at(at + k));
    return value;
}

// Overwrites in place, so both bytes must already exist.
void PutLe16(QByteArray& bytes, qsizetype at, quint16 value) {
    bytes[at] = char(value & 0xFF);
    bytes[at + 1] = char(value >> 8);
}

void PutLe32(QByteArray& bytes, qsizetype at, quint32 value) {
    PutLe16(bytes, at, quint16(value & 0xFFFF));
    PutLe16(bytes, at + 2, quint16(value >> 16));
}

} // namespace BmpWriter
