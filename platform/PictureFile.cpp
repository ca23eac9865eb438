// SPDX-License-Identifier: MIT
#include "PictureFile.h"

#include "Exception.h"
#include "PictureDecoders.h"

#include <QBuffer>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <span>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The largest decoded form of the largest picture accepted: 16 bits a channel with alpha, 8 bytes a
// pixel. Only a reader that gives no size in its header comes near it.
constexpr int QtReaderLimitMiB = static_cast<int>((MaxPictureBytes / 3 * 8 >> 20) + 1);

// A file larger than any acceptable picture needs is refused unread.
constexpr std::int64_t MaxFileBytes = MaxBmpFileBytes;

[[noreturn]] void NotValid() {
    throw EPlatformError(PictureNotValid);
}

[[noreturn]] void Damaged() {
    throw EPlatformError(PictureDamaged);
}

[[noreturn]] void CannotOpen(const std::string& fileName, const std::string& reason) {
    throw EPlatformError("Cannot open file \"" + fileName + "\". " + reason);
}

// Only a regular file is read: a named pipe would block until a writer comes, a device may never end.
void CheckRegular(const std::string& fileName, const struct stat& status) {
    if (S_ISDIR(status.st_mode))
        CannotOpen(fileName, std::strerror(EISDIR));
    if (!S_ISREG(status.st_mode))
        CannotOpen(fileName, "Not a regular file");
}

class TFileDescriptor {
public:
    explicit TFileDescriptor(int fd) : fd_(fd) {}
    ~TFileDescriptor() {
        if (fd_ >= 0)
            close(fd_);
    }
    TFileDescriptor(const TFileDescriptor&) = delete;
    TFileDescriptor& operator=(const TFileDescriptor&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

// The file's bytes, read once. Checked before it is opened (so a pipe is never opened) and again once
// open (the name may have been replaced in between); opened without blocking.
QByteArray ReadWholeFile(const std::string& fileName) {
    struct stat status {};
    if (stat(fileName.c_str(), &status) != 0)
        CannotOpen(fileName, std::strerror(errno));
    CheckRegular(fileName, status);
    const TFileDescriptor file(open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.Get() < 0)
        CannotOpen(fileName, std::strerror(errno));
    if (fstat(file.Get(), &status) != 0)
        CannotOpen(fileName, std::strerror(errno));
    CheckRegular(fileName, status);
    if (status.st_size > MaxFileBytes)
        NotValid();

    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(status.st_size));
    constexpr qsizetype Chunk = qsizetype{1} << 20;
    for (;;) {
        const qsizetype had = bytes.size();
        bytes.resize(had + Chunk);
        const ssize_t got = read(file.Get(), bytes.data() + had, Chunk);
        if (got < 0 && errno == EINTR) {
            bytes.resize(had);
            continue;
        }
        if (got < 0)
            CannotOpen(fileName, std::strerror(errno));
        bytes.resize(had + got);
        if (got == 0)
            return bytes;
        if (bytes.size() > MaxFileBytes) // grown since it was measured
            NotValid();
    }
}

std::span<const std::uint8_t> Bytes(const QByteArray& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())};
}

// More than the guard allows as 24-bit rows, either way up.
bool TooLarge(QSize size) {
    for (const QSize s : {size, size.transposed()}) {
        const std::int64_t rowBytes = (std::int64_t{s.width()} * 3 + 3) / 4 * 4;
        if (rowBytes * s.height() > MaxPictureBytes)
            return true;
    }
    return false;
}

// A picture of no pixels is not valid; one larger than the guard allows says so, with both sizes.
void CheckSize(QSize size) {
    if (size.width() <= 0 || size.height() <= 0)
        NotValid();
    if (TooLarge(size))
        throw EPlatformError(PictureTooLarge(size.width(), size.height()));
}

// A JPEG whose markers lead, segment by segment and through its entropy-coded data, to the end-of-image
// marker. The JPEG reader fills whatever a cut-short file lacks with grey and reports success.
bool JpegReachesItsEnd(std::span<const std::uint8_t> b) {
    if (b.size() < 4 || b[0] != 0xFF || b[1] != 0xD8)
        return false;
    std::size_t at = 2;
    for (;;) {
        if (at >= b.size() || b[at] != 0xFF)
            return false;
        while (at < b.size() && b[at] == 0xFF) // fill bytes
            ++at;
        if (at >= b.size())
            return false;
        const int marker = b[at++];
        if (marker == 0xD9)
            return true;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) // no length follows
            continue;
        if (b.size() - at < 2)
            return false;
        const std::size_t length = std::size_t{b[at]} << 8 | b[at + 1];
        if (length < 2 || b.size() - at < length)
            return false;
        at += length;
        if (marker != 0xDA)
            continue;
        // Entropy-coded data runs to the next marker that is neither a stuffed 0xFF nor a restart.
        for (;; ++at) {
            if (b.size() - at < 2)
                return false;
            const int next = b[at + 1];
            if (b[at] == 0xFF && next != 0 && next != 0xFF && !(next >= 0xD0 && next <= 0xD7))
                break;
        }
    }
}

// A GIF whose first image's data ends with its terminating block inside the file. The GIF reader
// shows whatever part of the first frame it reached.
bool GifFirstFrameWhole(std::span<const std::uint8_t> b) {
    std::size_t at = 13;
    if (b.size() < at)
        return false;
    const auto skipTable = [&](int flags) {
        if (flags & 0x80)
            at += std::size_t{3} << ((flags & 7) + 1);
    };
    const auto skipSubBlocks = [&] {
        while (at < b.size()) {
            const int length = b[at++];
            if (length == 0)
                return true;
            at += length;
        }
        return false;
    };
    skipTable(b[10]);
    for (;;) {
        if (at >= b.size())
            return false;
        const int block = b[at++];
        if (block == 0x21) { // an extension: its label, then data blocks
            ++at;
            if (!skipSubBlocks())
                return false;
        } else if (block == 0x2C) { // the first image: descriptor, colour table, code size, data
            if (b.size() - at < 9)
                return false;
            const int flags = b[at + 8];
            at += 9;
            skipTable(flags);
            ++at;
            return skipSubBlocks();
        } else {
            return false;
        }
    }
}

// Hears what Qt's image readers warn about while it lives: a reader that saw corrupt data and decoded
// around it says so only there.
class TReaderWarnings {
public:
    TReaderWarnings() : previous_(qInstallMessageHandler(&Hear)) { current_ = this; }
    ~TReaderWarnings() {
        current_ = nullptr;
        qInstallMessageHandler(previous_);
    }
    TReaderWarnings(const TReaderWarnings&) = delete;
    TReaderWarnings& operator=(const TReaderWarnings&) = delete;
    bool Heard() const { return heard_; }

private:
    static void Hear(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        TReaderWarnings* self = current_;
        const bool reader = context.category && std::strncmp(context.category, "qt.gui.imageio", 14) == 0;
        if (self && reader && type != QtDebugMsg && type != QtInfoMsg) {
            self->heard_ = true;
            return;
        }
        if (self && self->previous_)
            self->previous_(type, context, message);
        else
            std::fprintf(stderr, "%s\n", qPrintable(message));
    }

    static inline TReaderWarnings* current_ = nullptr;
    QtMessageHandler previous_;
    bool heard_ = false;
};

QImage KeepRegion(QImage picture, const QRect& region) {
    const QRect kept = region & picture.rect();
    if (region.isEmpty() || kept == picture.rect())
        return picture;
    QImage copy = picture.copy(kept);
    if (copy.isNull() && !kept.isEmpty())
        throw EPlatformError("Out of memory"); // not an empty picture
    return copy;
}

QImage DecodeWithQt(QByteArray bytes, const std::function<TPictureRequest(QSize)>& choose) {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer); // no name: the content alone decides the format
    const QByteArray format = reader.format();
    if (format.isEmpty()) {
        if (bytes.size() < BmpFileHeaderBytes)
            throw EPlatformError("Stream read error");
        NotValid();
    }
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
    QSize expected = turned ? stored.transposed() : stored;
    TPictureRequest request;
    if (stored.isValid()) {
        CheckSize(expected);
        request = choose(expected);
        const QSize& scaled = request.ScaledSize;
        if (request.Region.isEmpty() && scaled.isValid() && format == "jpeg" &&
            scaled.width() < expected.width() && scaled.height() < expected.height()) {
            reader.setScaledSize(turned ? scaled.transposed() : scaled); // before the turn
            expected = scaled;
        }
    }

    QImage picture;
    bool read = false, warned = false;
    {
        const TReaderWarnings warnings;
        const TReaderLimit limit(QtReaderLimitMiB);
        read = reader.read(&picture);
        warned = warnings.Heard();
    }
    if (!read) {
        if (!stored.isValid() && reader.size().isValid())
            CheckSize(reader.size());
        Damaged();
    }
    if (warned || picture.isNull() || (format == "jpeg" && !JpegReachesItsEnd(Bytes(bytes))) ||
        (format == "gif" && !GifFirstFrameWhole(Bytes(bytes))))
        Damaged();
    if (stored.isValid() && picture.size() != expected)
        Damaged();
    buffer.close();
    bytes = QByteArray();
    if (!stored.isValid()) { // only now is the size known
        CheckSize(picture.size());
        request = choose(picture.size());
    }
    return KeepRegion(std::move(picture), request.Region);
}

} // namespace

std::string PictureTooLarge(int width, int height) {
    return "The picture is " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels, larger than the " + std::to_string(MaxPictureBytes / 3 / 1000000) +
           " megapixels this program opens";
}

QImage ReadPicture(const std::string& fileName, const std::function<TPictureRequest(QSize)>& choose) {
    QByteArray bytes = ReadWholeFile(fileName);
    if (bytes.isEmpty()) // an empty file is an empty picture
        return {};
    if (!StartsAsBmp(Bytes(bytes)))
        return DecodeWithQt(std::move(bytes), choose);
    if (bytes.size() < BmpFileHeaderBytes)
        throw EPlatformError("Stream read error");
    const auto header = ReadBmpHeader(Bytes(bytes));
    if (!header)
        NotValid();
    const TPictureRequest request = choose(QSize(header->Width, header->Height));
    return DecodeBmp(std::move(bytes), *header, request.Region);
}
