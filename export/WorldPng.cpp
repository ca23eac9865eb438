// SPDX-License-Identifier: MIT
#include "WorldPng.h"

#include "Bitmap.h"
#include "RuleFile.h"
#include "TempFile.h"
#include "WorldDrawing.h"

#include <QFileInfo>
#include <QIODevice>
#include <QImageWriter>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace {

// The temporary file's descriptor as the PNG writer's device. A write that fails keeps the system's
// reason (QFile loses it on the way, "Unknown error") and takes the rest in vain: libpng, told of the
// failure, would print its own "Write Error" on stderr and lose the reason too.
class TDescriptorDevice : public QIODevice {
public:
    explicit TDescriptorDevice(int fd) : fd_(fd) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
    int Error() const { return error_; }
    bool isSequential() const override { return true; }

    // What is buffered, to the file; false after any failure.
    bool Flush() {
        if (error_ == 0 && !WriteAll(fd_, buffer_.constData(), std::size_t(buffer_.size())))
            error_ = errno;
        buffer_.clear();
        return error_ == 0;
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override {
        if (error_ == 0) {
            buffer_.append(data, size);
            if (buffer_.size() >= BufferBytes)
                Flush();
        }
        return size;
    }

private:
    static constexpr qsizetype BufferBytes = qsizetype{1} << 16;
    int fd_;
    int error_ = 0;
    QByteArray buffer_;
};

} // namespace

TWorldPngInfo WorldPngInfo(const TWorld& world, std::int64_t generation, const QString& picturePath) {
    return {world.Rule,        world.DivisorRed, world.DivisorGreen,
            world.DivisorBlue, generation,       QFileInfo(picturePath).fileName()};
}

QList<QPair<QString, QString>> WorldPngTexts(const TWorldPngInfo& info) {
    QList<QPair<QString, QString>> texts = {
        {QStringLiteral("Software"), QStringLiteral("Chromata " CHROMATA_VERSION)},
        {QStringLiteral("Chromata.Rule"), RuleName(info.rule)},
    };
    // Even the empty rule's, which is empty.
    if (info.rule.IsCustom())
        texts.append({QStringLiteral("Chromata.RuleText"), RuleText(info.rule)});
    texts.append({
        {QStringLiteral("Chromata.Divisors"),
         QStringLiteral("%1,%2,%3").arg(info.divisorRed).arg(info.divisorGreen).arg(info.divisorBlue)},
        {QStringLiteral("Chromata.Generation"), QString::number(info.generation)},
        {QStringLiteral("Chromata.Source"), info.source},
    });
    return texts;
}

QImage WorldImage(const TWorld& world, int scale) {
    if (scale < 1 || scale > MaxScale)
        throw std::invalid_argument("scale outside 1..8");
    TBitmap bitmap;
    bitmap.SetWidth(GridSize * scale);
    bitmap.SetHeight(GridSize * scale);
    DrawWorld(world, bitmap, scale);
    return bitmap.Image();
}

void SaveWorldPng(const TWorld& world, const TWorldPngInfo& info, int scale, const QString& fileName) {
    SavePng(WorldImage(world, scale), WorldPngTexts(info), fileName);
}

void SavePng(const QImage& image, const QList<QPair<QString, QString>>& texts, const QString& fileName) {
    TTempFile temporary(fileName);
    TDescriptorDevice file(temporary.Descriptor());
    QImageWriter writer(&file, "png");
    // Qt maps quality to zlib's level (80: level 1): a large atlas or a run's frames write several
    // times faster than at the default level, for about a fifth more bytes.
    writer.setQuality(80);
    // On the image, not the writer: the writer's texts lose their line breaks, and a rule's text keeps them.
    QImage withTexts = image;
    for (const auto& [key, text] : texts)
        withTexts.setText(key, text);
    const bool written = writer.write(withTexts);
    // A failing file says why; the writer's own message is the fallback.
    if (!file.Flush())
        temporary.Fail(QString::fromStdString(std::generic_category().message(file.Error())));
    if (!written)
        temporary.Fail(writer.errorString());
    temporary.Commit();
}
