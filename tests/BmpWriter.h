// SPDX-License-Identifier: MIT
// Builds BMP files (and GIF files, which Qt cannot write) byte by byte, in the variants a reader meets: 1, 4,
// 8, 16, 24 and 32 bits per pixel, colour tables, RLE4 and RLE8, bit fields, bottom-up and top-down rows, and
// the 12-byte core, 40-byte, V4 and V5 info headers. Tests and the fuzz corpus generator make every picture
// they read with it, so none comes from outside. Qt Gui only: no widgets, no test framework.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <array>
#include <functional>
#include <optional>

namespace BmpWriter {

// Size in bytes of the info header, which names its kind.
enum class InfoHeader { Core = 12, Info = 40, V4 = 108, V5 = 124 };

struct Options {
    int bitsPerPixel = 24; // 1, 4, 8, 16, 24 or 32
    InfoHeader header = InfoHeader::Info;
    bool topDown = false; // top row first, height stored negative (not with the core header)
    bool rle = false;     // RLE8 at 8 bits, RLE4 at 4 bits
    // 16 and 32 bits: stored with BI_BITFIELDS and these masks (red, green, blue, alpha; each one run of
    // bits, alpha may be 0). Without bit fields 16 bits are 5-5-5 and 32 bits are blue, green, red, alpha.
    bool bitFields = false;
    std::optional<std::array<quint32, 4>> masks; // default 5-6-5 at 16 bits, 8-8-8-8 at 32 bits
    // 1, 4, 8 bits: the colour table. Empty: the picture's own colours in the order they first appear.
    // Every pixel must be in it (alpha aside).
    QList<QRgb> palette;
};

// The whole file for `picture` (alpha is written only at 32 bits, in the fourth byte of a pixel).
// Throws std::invalid_argument for what these options cannot hold (too many colours, a bad mask).
QByteArray Encode(const QImage& picture, const Options& options = {});

// The colour a faithful reader gives for pixel colour `c` once stored with `options`: `c` itself,
// except in channels of other widths than 8 bits, which hold Pack(channel) and read back widened by
// Widen.
QRgb Stored(QRgb c, const Options& options);
// A channel's 8-bit value in the bits of `mask`: its top bits in a narrower channel, scaled (rounded) up
// to a wider one.
quint32 Pack(int value, quint32 mask);
// A channel's stored value (the bits of `mask` in `pixel`) as 8 bits: round(value * 255 / largest).
int Widen(quint32 pixel, quint32 mask);

// A GIF (GIF89a, one image, a full 256-colour table, no compression to speak of) of an Indexed8 picture.
QByteArray EncodeGif(const QImage& indexed);

// A width x height picture (ARGB32) whose pixel (x, y) is pixel(x, y).
QImage MakePicture(int width, int height, const std::function<QRgb(int x, int y)>& pixel);

// Writes `bytes` to `path`, replacing it; false when the file cannot be written.
bool WriteFile(const QString& path, const QByteArray& bytes);
bool WriteBmp(const QString& path, const QImage& picture, const Options& options = {});

// Offsets of header fields, for tests that spoil a file on purpose (info fields: 40-byte and larger).
namespace Field {
constexpr int FileSize = 2;
constexpr int PixelOffset = 10;
constexpr int HeaderSize = 14;
constexpr int Width = 18;
constexpr int Height = 22;
constexpr int Planes = 26;
constexpr int BitCount = 28;
constexpr int Compression = 30;
constexpr int ImageSize = 34;
constexpr int ColoursUsed = 46;
constexpr int InfoEnd = 54; // where masks or the colour table of a 40-byte header begin
} // namespace Field

quint32 ReadLe32(const QByteArray& bytes, qsizetype at);
void PutLe16(QByteArray& bytes, qsizetype at, quint16 value);
void PutLe32(QByteArray& bytes, qsizetype at, quint32 value);

} // namespace BmpWriter
