// SPDX-License-Identifier: MIT
// Makes the generated sample pictures at build time, each 200 x 200 pixels (one pixel a cell):
// `chromata-sample-maker FOLDER` writes them into FOLDER, each file whole or not at all.
#include <QImage>
#include <QSaveFile>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>

namespace {

constexpr int Side = 200;

// Clamping comes before rounding, so a colour formula may overshoot 0..255 and simply saturate;
// halves round up here, 127.5 to 128.
int Byte(double v) {
    return static_cast<int>(std::lround(std::clamp(v, 0.0, 255.0)));
}

// Each sample: its file name and its colour at pixel (x, y).
struct TSample {
    const char* file;
    std::function<QRgb(int x, int y)> colour;
};

// Dividing by Side - 1 makes the edges reach the full range: x = 0 gives red 0 and x = 199 gives
// 255, while blue runs the opposite way.
QRgb Gradients(int x, int y) {
    return qRgb(x * 255 / (Side - 1), y * 255 / (Side - 1), (Side - 1 - x) * 255 / (Side - 1));
}

QRgb Checkerboard(int x, int y) {
    // The parity of square column plus square row alternates the colours: pixel (30, 0) is in
    // column 1, row 0, so it is dark.
    const bool dark = ((x / 25) + (y / 25)) % 2 == 1;
    return dark ? qRgb(30, 30, 90) : qRgb(240, 220, 120);
}

QRgb Stripes(int x, int y) {
    static const QRgb colours[] = {qRgb(220, 40, 40), qRgb(250, 200, 40), qRgb(40, 160, 70),
                                   qRgb(40, 90, 220)};
    // x + y is constant along a diagonal, so the bands slant; the colours repeat every 40, as 45 /
    // 10 = 4 wraps to the first.
    return colours[((x + y) / 10) % 4];
}

QRgb ConcentricRings(int x, int y) {
    // The half pixel puts the centre between pixels 99 and 100, so the rings are symmetric.
    const double r = std::hypot(x - Side / 2.0 + 0.5, y - Side / 2.0 + 0.5);
    const double wave = std::sin(r / 4.0);
    // Blue grows with the distance and nearly fills its range at the corners, where r is about
    // 140.7 and gives 253.
    return qRgb(Byte(128 + 127 * wave), Byte(128 - 127 * wave), Byte(r * 255 / (Side * 0.71)));
}

QRgb Mandelbrot(int x, int y) {
    // Both axes advance 0.014 a pixel, so the shape is not stretched.
    const double cr = -2.1 + 2.8 * x / Side;
    const double ci = -1.4 + 2.8 * y / Side;
    double zr = 0, zi = 0;
    int n = 0;
    constexpr int Limit = 120;
    // Once the squared distance from zero passes 4 the sequence is sure to diverge; comparing
    // squares avoids a root.
    while (n < Limit && zr * zr + zi * zi <= 4.0) {
        // The new real part waits in t because the next line still needs the old zr.
        const double t = zr * zr - zi * zi + cr;
        zi = 2 * zr * zi + ci;
        zr = t;
        ++n;
    }
    if (n == Limit)
        return qRgb(0, 0, 0);
    // Here n is 1..119. Green passes 255 once t exceeds about 0.58 and relies on Byte to cap it; n
    // = 30 gives t = 0.25 and the colour (128, 48, 215).
    const double t = static_cast<double>(n) / Limit;
    return qRgb(Byte(255 * std::sqrt(t)), Byte(255 * t * t * 3),
                Byte(120 + 135 * std::sin(t * std::numbers::pi)));
}

QRgb Plasma(int x, int y) {
    // Four sines keep v within -4..4; the offsets 2.1 and 4.2 below set the channels about a third
    // of a cycle apart.
    const double v = std::sin(x / 13.0) + std::sin(y / 9.0) + std::sin((x + y) / 17.0) +
                     std::sin(std::hypot(x - 60.0, y - 140.0) / 11.0);
    return qRgb(Byte(128 + 127 * std::sin(v * std::numbers::pi / 2)),
                Byte(128 + 127 * std::sin(v * std::numbers::pi / 2 + 2.1)),
                Byte(128 + 127 * std::sin(v * std::numbers::pi / 2 + 4.2)));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("Usage: chromata-sample-maker FOLDER\n", stderr);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const TSample samples[] = {
        {"gradients.png", Gradients},   {"checkerboard.png", Checkerboard},
        {"stripes.png", Stripes},       {"concentric-rings.png", ConcentricRings},
        {"mandelbrot.png", Mandelbrot}, {"plasma.png", Plasma},
    };
    for (const TSample& sample : samples) {
        QImage image(Side, Side, QImage::Format_RGB32);
        for (int y = 0; y < Side; ++y)
            for (int x = 0; x < Side; ++x)
                image.setPixel(x, y, sample.colour(x, y));
        QSaveFile file(folder + QLatin1Char('/') + QLatin1String(sample.file));
        // The order matters: QSaveFile replaces the target only on commit, which is reached only
        // after the whole PNG was written. The first failure stops the run, leaving samples
        // already committed in place.
        if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit()) {
            std::fprintf(stderr, "chromata-sample-maker: cannot write %s: %s\n", qPrintable(file.fileName()),
                         qPrintable(file.errorString()));
            return 1;
        }
    }
    return 0;
}
