// SPDX-License-Identifier: MIT
// Decoding a checked BMP. Qt's BMP reader is named explicitly, never guessed from the content, and gets
// only the 1, 4 and 8-bit pictures (with their RLE forms): it widens bit-field channels by shifting
// (a 5-bit 31 becomes 248, a 10-bit channel 0), so 16, 24 and 32-bit pixels are decoded here.
#include "Bitmap.h"
#include "Exception.h"
#include "PictureDecoders.h"

#include <QBuffer>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

namespace {

// Qt's own image of the largest picture accepted holds 4 bytes a pixel.
constexpr int ReaderLimitMiB = static_cast<int>((MaxPictureBytes / 3 * 4 >> 20) + 1);

[[noreturn]] void NotValid() {
    throw EPlatformError(PictureNotValid);
}

// A 1, 4 or 8-bit picture may use no index past its colour table.
bool IndicesInTable(const QImage& picture) {
    const int colours = picture.colorCount();
    const int width = picture.width();
    for (int y = 0; y < picture.height(); ++y) {
        const uchar* row = picture.constScanLine(y);
        if (picture.format() == QImage::Format_Indexed8 && colours < 256) {
            if (std::any_of(row, row + width, [&](uchar index) { return index >= colours; }))
                return false;
        } else if (picture.format() == QImage::Format_Mono && colours < 2) {
            const bool anyOne = std::any_of(row, row + width / 8, [](uchar bits) { return bits != 0; }) ||
                                (width % 8 && (row[width / 8] & (0xFF00 >> (width % 8))));
            if (anyOne)
                return false;
        }
    }
    return true;
}

QImage DecodeIndexed(QByteArray bytes, const TBmpHeader& header) {
    QImage picture;
    if (header.Rle) {
        // The reader writes only the pixels the stream reaches and keeps an image of the right size
        // and format: the pixels it skips stay colour 0 instead of whatever the memory held.
        picture = QImage(header.Width, header.Height, QImage::Format_Indexed8);
        if (picture.isNull())
            throw EPlatformError("Out of memory");
        picture.fill(0);
    }
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "bmp");
        reader.setAutoDetectImageFormat(false);
        const TReaderLimit limit(ReaderLimitMiB);
        if (!reader.read(&picture))
            NotValid();
    }
    bytes = QByteArray(); // not needed any more: let the copy have the memory
    if (picture.width() != header.Width || picture.height() != header.Height || !IndicesInTable(picture))
        NotValid();
    return picture;
}

// Every value of a channel of at most 16 bits, widened once.
struct TChannel {
    std::uint32_t mask;
    std::vector<std::uint8_t> table; // by the channel's value; empty for wider channels

    explicit TChannel(std::uint32_t m) : mask(m) {
        const std::uint32_t largest = m ? m >> std::countr_zero(m) : 0; // none at 24 bits
        if (m && largest < 0x10000)
            for (std::uint32_t v = 0; v <= largest; ++v)
                table.push_back(ChannelTo8Bits(v << std::countr_zero(m), m));
    }
    std::uint8_t operator()(std::uint32_t pixel) const {
        return table.empty() ? ChannelTo8Bits(pixel, mask) : table[(pixel & mask) >> std::countr_zero(mask)];
    }
};

QImage DecodeDirect(const QByteArray& bytes, const TBmpHeader& h, const QRect& region) {
    QImage out(region.size(), QImage::Format_BGR888);
    if (out.isNull())
        throw EPlatformError("Out of memory");
    const std::int64_t rowBytes = (std::int64_t{h.Width} * h.BitCount + 31) / 32 * 4;
    const int pixelBytes = h.BitCount / 8;
    const auto* pixels = reinterpret_cast<const std::uint8_t*>(bytes.constData()) + h.PixelOffset;
    const TChannel red(h.Masks[0]), green(h.Masks[1]), blue(h.Masks[2]);
    for (int y = region.top(); y <= region.bottom(); ++y) {
        const std::int64_t stored = h.TopDown ? y : h.Height - 1 - y;
        const std::uint8_t* in = pixels + stored * rowBytes + std::int64_t{region.left()} * pixelBytes;
        std::uint8_t* o = out.scanLine(y - region.top());
        if (h.BitCount == 24) { // stored blue, green, red: the rows' own order
            std::memcpy(o, in, static_cast<std::size_t>(region.width()) * 3);
            continue;
        }
        for (int x = 0; x < region.width(); ++x, in += pixelBytes, o += 3) {
            std::uint32_t value = in[0] | std::uint32_t{in[1]} << 8;
            if (pixelBytes == 4)
                value |= std::uint32_t{in[2]} << 16 | std::uint32_t{in[3]} << 24;
            o[0] = blue(value);
            o[1] = green(value);
            o[2] = red(value);
        }
    }
    return out;
}

} // namespace

QImage DecodeBmp(QByteArray bytes, const TBmpHeader& header, const QRect& wanted) {
    const QRect whole(0, 0, header.Width, header.Height);
    const QRect region = wanted.isEmpty() ? whole : wanted & whole;
    if (header.BitCount >= 16)
        return DecodeDirect(bytes, header, region);
    QImage picture = DecodeIndexed(std::move(bytes), header);
    return region == whole ? picture : picture.copy(region);
}

void TBitmap::LoadFromFile(const std::string& fileName) {
    Assign(ReadPicture(fileName, [](QSize) { return TPictureRequest{}; }));
}
