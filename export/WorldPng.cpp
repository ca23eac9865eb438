// SPDX-License-Identifier: MIT
#include "WorldPng.h"

#include "Bitmap.h"
#include "RuleFile.h"
#include "TempFile.h"
#include "WorldDrawing.h"

#include <QFile>
#include <QFileInfo>
#include <QImageWriter>

#include <stdexcept>

TWorldPngInfo WorldPngInfo(const TWorld& world, std::int64_t generation, const QString& picturePath) {
    const TRuleChoice rule = RuleOf(world);
    TWorldPngInfo info{world.Rule,
                       {},
                       {},
                       world.DivisorRed,
                       world.DivisorGreen,
                       world.DivisorBlue,
                       generation,
                       QFileInfo(picturePath).fileName()};
    if (rule.IsCustom()) {
        info.ruleName = rule.Name();
        info.ruleText = rule.Text();
    }
    return info;
}

QList<QPair<QString, QString>> WorldPngTexts(const TWorldPngInfo& info) {
    // A custom rule always has a name (the text of an empty rule is empty too).
    const bool custom = !info.ruleName.isEmpty();
    QList<QPair<QString, QString>> texts = {
        {QStringLiteral("Software"), QStringLiteral("Chromata " CHROMATA_VERSION)},
        {QStringLiteral("Chromata.Rule"), custom ? info.ruleName : QString::number(info.rule)},
    };
    if (custom)
        texts.append({QStringLiteral("Chromata.RuleText"), info.ruleText});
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
    QFile file;
    if (!file.open(temporary.Descriptor(), QIODevice::WriteOnly, QFileDevice::DontCloseHandle))
        temporary.Fail(file.errorString());
    QImageWriter writer(&file, "png");
    // Qt maps quality to zlib's level (80: level 1): a large atlas or a run's frames write several
    // times faster than at the default level, for about a fifth more bytes.
    writer.setQuality(80);
    // On the image, not the writer: the writer's texts lose their line breaks, and a rule's text keeps them.
    QImage withTexts = image;
    for (const auto& [key, text] : texts)
        withTexts.setText(key, text);
    if (!writer.write(withTexts)) {
        // A failing device says why; the writer's own message is the fallback.
        temporary.Fail(file.error() != QFileDevice::NoError ? file.errorString() : writer.errorString());
    }
    if (!file.flush())
        temporary.Fail(file.errorString());
    file.close();
    temporary.Commit();
}
