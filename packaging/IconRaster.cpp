// SPDX-License-Identifier: MIT
// A build-time tool: draws the icon's PNG sizes from its SVG, so the scalable and the fixed sizes are one
// drawing. It reads only what the icon uses (the root's viewBox and plain <rect>s with x, y, width,
// height, rx and a #rrggbb fill) and refuses anything else, so a drawing it cannot follow fails the build
// instead of giving a PNG that differs from the SVG.
//
//   chromata-icon-raster ICON.svg SIZE OUT.png
#include <QColor>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QSaveFile>
#include <QString>
#include <QXmlStreamReader>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// One <rect> in the units of the viewBox, not in pixels; Draw's transform does the conversion.
struct TCell {
    QRectF Rect;
    double Radius;
    QColor Fill;
};

// Cells keep the order of the SVG, so a later one is painted over an earlier one.
struct TDrawing {
    QRectF ViewBox;
    std::vector<TCell> Cells;
};

// Being noreturn, it lets callers carry on below a failed check without an else or a dummy result.
[[noreturn]] void Fail(const QString& message) {
    std::fprintf(stderr, "chromata-icon-raster: %s\n", qPrintable(message));
    std::exit(1);
}

// An optional attribute gives 0 only when it is absent or empty; text that is not a number fails
// even then. So a <rect> without rx gets square corners.
double Number(const QXmlStreamAttributes& attributes, const char* name, bool required = true) {
    const QStringView text = attributes.value(QLatin1String(name));
    if (text.isEmpty() && !required)
        return 0;
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok)
        Fail(QStringLiteral("<rect> needs a number for %1").arg(QLatin1String(name)));
    return value;
}

// Walks the start tags and ignores the rest, such as comments and end tags. A returned drawing has
// at least one cell and a viewBox with positive sides.
TDrawing ReadDrawing(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        Fail(fileName + QStringLiteral(": ") + file.errorString());
    QXmlStreamReader xml(&file);
    TDrawing drawing;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes attributes = xml.attributes();
        if (xml.name() == QLatin1String("svg")) {
            // Split at single spaces: "0 0 64 64" gives four parts, while commas or a doubled
            // space give another count and are refused.
            const QList<QStringView> box = attributes.value(QLatin1String("viewBox")).split(u' ');
            if (box.size() != 4)
                Fail(QStringLiteral("the <svg> needs a viewBox of four numbers"));
            drawing.ViewBox =
                QRectF(box[0].toDouble(), box[1].toDouble(), box[2].toDouble(), box[3].toDouble());
        } else if (xml.name() == QLatin1String("rect")) {
            const QColor fill = QColor::fromString(attributes.value(QLatin1String("fill")));
            if (!fill.isValid())
                Fail(QStringLiteral("<rect> needs a #rrggbb fill"));
            drawing.Cells.push_back({QRectF(Number(attributes, "x"), Number(attributes, "y"),
                                            Number(attributes, "width"), Number(attributes, "height")),
                                     Number(attributes, "rx", false), fill});
        } else {
            Fail(QStringLiteral("<%1> is not drawn by this tool").arg(xml.name()));
        }
    }
    // Malformed XML also ends the loop, so without this check a drawing cut short would pass with
    // the cells read so far.
    if (xml.hasError())
        Fail(fileName + QStringLiteral(": ") + xml.errorString());
    // An empty viewBox must stop here, because Draw divides by its width and height.
    if (drawing.ViewBox.isEmpty() || drawing.Cells.empty())
        Fail(fileName + QStringLiteral(": nothing to draw"));
    return drawing;
}

QImage Draw(const TDrawing& drawing, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Scale comes before translate, so the shift is in viewBox units. With viewBox "8 8 64 64" at
    // size 128 the scale is 2, and x = 10 lands at (10 - 8) * 2 = 4.
    painter.scale(size / drawing.ViewBox.width(), size / drawing.ViewBox.height());
    painter.translate(-drawing.ViewBox.topLeft());
    for (const TCell& cell : drawing.Cells) {
        painter.setBrush(cell.Fill);
        painter.drawRoundedRect(cell.Rect, cell.Radius, cell.Radius);
    }
    return image;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4)
        Fail(QStringLiteral("usage: chromata-icon-raster ICON.svg SIZE OUT.png"));
    bool ok = false;
    const int size = QString::fromLocal8Bit(argv[2]).toInt(&ok);
    if (!ok || size < 16 || size > 1024)
        Fail(QStringLiteral("SIZE must be 16..1024"));
    // The drawing is read and painted before the output is opened, so a refused SVG leaves an
    // existing PNG alone.
    const QImage image = Draw(ReadDrawing(QString::fromLocal8Bit(argv[1])), size);
    QSaveFile out(QString::fromLocal8Bit(argv[3]));
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed
    // save leaves no half-written PNG under the final name.
    if (!out.open(QIODevice::WriteOnly) || !image.save(&out, "png") || !out.commit())
        Fail(out.fileName() + QStringLiteral(": ") + out.errorString());
    return 0;
}
