// Loading a picture from a BMP file. What a file is depends on its bytes alone: Qt's BMP reader is
// named explicitly, never picked from the file's name or guessed from its content, so a PNG called
// "x.bmp" is refused like any other file that does not start with "BM".
#include "Bitmap.h"
#include "BmpHeader.h"
#include "Exception.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr qsizetype FileHeaderBytes = 14;

// Qt's own image of the largest picture accepted holds 4 bytes a pixel.
constexpr int ReaderLimitMiB = static_cast<int>((MaxPictureBytes / 3 * 4 >> 20) + 1);

[[noreturn]] void NotValid() {
    throw EPlatformError("Bitmap image is not valid");
}

[[noreturn]] void CannotOpen(const std::string& fileName, int error) {
    throw EPlatformError("Cannot open file \"" + fileName + "\". " + std::strerror(error));
}

struct TFileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The file's bytes, read once. A file larger than any acceptable picture needs is refused as soon as
// that much has been read.
QByteArray ReadWholeFile(const std::string& fileName) {
    errno = 0;
    const std::unique_ptr<std::FILE, TFileCloser> file(std::fopen(fileName.c_str(), "rb"));
    if (!file)
        CannotOpen(fileName, errno);
    constexpr qsizetype Chunk = qsizetype{1} << 20;
    QByteArray bytes;
    for (;;) {
        const qsizetype had = bytes.size();
        bytes.resize(had + Chunk);
        const std::size_t got = std::fread(bytes.data() + had, 1, Chunk, file.get());
        bytes.resize(had + static_cast<qsizetype>(got));
        if (std::ferror(file.get())) // a folder opens but cannot be read
            CannotOpen(fileName, errno ? errno : EIO);
        if (got < static_cast<std::size_t>(Chunk))
            return bytes;
        if (bytes.size() > MaxBmpFileBytes)
            NotValid();
    }
}

// Qt's reader limit is process-wide: raised for this one read, then put back.
class TReaderLimit {
public:
    explicit TReaderLimit(int mib) : saved_(QImageReader::allocationLimit()) {
        QImageReader::setAllocationLimit(mib);
    }
    ~TReaderLimit() { QImageReader::setAllocationLimit(saved_); }
    TReaderLimit(const TReaderLimit&) = delete;
    TReaderLimit& operator=(const TReaderLimit&) = delete;

private:
    int saved_;
};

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

QImage Decode(QByteArray bytes, const TBmpHeader& header) {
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
    bytes = QByteArray(); // not needed any more: let the conversion have the memory
    if (picture.width() != header.Width || picture.height() != header.Height || !IndicesInTable(picture))
        NotValid();
    return picture;
}

} // namespace

void TBitmap::LoadFromFile(const std::string& fileName) {
    QByteArray bytes = ReadWholeFile(fileName);
    if (bytes.isEmpty()) { // an empty file is an empty picture
        Assign(QImage());
        return;
    }
    if (bytes.size() < FileHeaderBytes)
        throw EPlatformError("Stream read error");
    if (!bytes.startsWith("BM"))
        NotValid();
    const auto header = ReadBmpHeader(
        {reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())});
    if (!header)
        NotValid();
    Assign(Decode(std::move(bytes), *header));
}
