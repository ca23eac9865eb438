// SPDX-License-Identifier: MIT
// Opening a photo: a 4000 x 3000 JPEG opened end to end (OpenPicture, then the reset's copy into the
// world) against a bare QImageReader::read() of the same file in the same run. The guards and the
// conversions should add at most 20 % to the bare read with TopLeft; WholePicture decodes at a reduced
// size and should be far faster than either.
#include "OpenPicture.h"
#include "SourcePicture.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>

#include <random>

namespace {

// A photo-like picture (smooth light, some grain), written once as a JPEG of ordinary quality.
const QString& PhotoPath() {
    static QTemporaryDir dir;
    static const QString path = [] {
        QImage photo(4000, 3000, QImage::Format_RGB32);
        std::mt19937 rng(11);
        for (int y = 0; y < photo.height(); ++y) {
            QRgb* row = reinterpret_cast<QRgb*>(photo.scanLine(y));
            for (int x = 0; x < photo.width(); ++x) {
                const int grain = static_cast<int>(rng() % 24);
                row[x] = qRgb((x / 16 + grain) & 255, (y / 12 + grain) & 255, ((x + y) / 28 + grain) & 255);
            }
        }
        const QString name = dir.filePath(QStringLiteral("photo.jpg"));
        photo.save(name, "JPEG", 90);
        return name;
    }();
    return path;
}

void BareRead(benchmark::State& state) {
    const QString& path = PhotoPath();
    for (auto _ : state) {
        QImageReader reader(path);
        QImage picture;
        if (!reader.read(&picture))
            state.SkipWithError("the photo does not read");
        benchmark::DoNotOptimize(picture.constBits());
    }
}

void Open(benchmark::State& state, TPictureFit fit) {
    const std::string path = PhotoPath().toStdString();
    auto world = std::make_unique<TWorld>();
    for (auto _ : state) {
        TBitmap bitmap;
        OpenPicture(bitmap, path, fit);
        LoadWorldFromBitmap(bitmap, *world);
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BareRead)->Name("OpenPhoto/BareQImageReader")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Open, TopLeft, TPictureFit::TopLeft)
    ->Name("OpenPhoto/TopLeft")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Open, Fit, TPictureFit::WholePicture)
    ->Name("OpenPhoto/WholePicture")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
