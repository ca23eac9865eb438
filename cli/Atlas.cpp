// SPDX-License-Identifier: MIT
#include "Atlas.h"

#include "Bitmap.h"
#include "Progress.h"
#include "Run.h"
#include "WorldDrawing.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

const QColor Background(255, 255, 255);
const QColor Ink(0, 0, 0);

int Count(const std::optional<TAtlasAxis>& axis) {
    return axis ? static_cast<int>(axis->values.size()) : 1;
}

void Put(TTileParameters& p, const std::optional<TAtlasAxis>& axis, int index) {
    if (!axis)
        return;
    const int value = axis->values[index];
    switch (axis->axis) {
    case TAxis::Rule:
        p.rule = axis->rules[static_cast<std::size_t>(index)].rule;
        break;
    case TAxis::Red:
        p.divisors[0] = value;
        break;
    case TAxis::Green:
        p.divisors[1] = value;
        break;
    case TAxis::Blue:
        p.divisors[2] = value;
        break;
    }
}

QString Label(const std::optional<TAtlasAxis>& axis, int index) {
    if (!axis)
        return {};
    const QString value = axis->axis == TAxis::Rule
                              ? RuleName(axis->rules[static_cast<std::size_t>(index)].rule)
                              : QString::number(axis->values[index]);
    return QStringLiteral("%1 = %2").arg(AxisName(axis->axis), value);
}

} // namespace

TAtlasLayout::TAtlasLayout(const TRunOptions& options)
    : options_(options), columns_(Count(options.x)), rows_(Count(options.y)), side_(GridSize * options.scale),
      gap_(2 + 2 * options.scale) {
    font_.setStyleHint(QFont::SansSerif);
    font_.setPixelSize(10 + 4 * options.scale);
    const QFontMetrics metrics(font_);
    top_ = options.x ? metrics.height() + 2 * gap_ : 0;
    left_ = 0;
    for (int row = 0; options.y && row < rows_; ++row)
        left_ = std::max(left_, metrics.horizontalAdvance(RowLabel(row)) + 2 * gap_);
}

QSize TAtlasLayout::Size() const {
    return {left_ + gap_ + columns_ * (side_ + gap_), top_ + gap_ + rows_ * (side_ + gap_)};
}

QRect TAtlasLayout::Tile(int column, int row) const {
    return {left_ + gap_ + column * (side_ + gap_), top_ + gap_ + row * (side_ + gap_), side_, side_};
}

TTileParameters TAtlasLayout::Parameters(int column, int row) const {
    TTileParameters p{options_.rule.rule, options_.divisors};
    Put(p, options_.x, column);
    Put(p, options_.y, row);
    return p;
}

QString TAtlasLayout::ColumnLabel(int column) const {
    return Label(options_.x, column);
}

QString TAtlasLayout::RowLabel(int row) const {
    return Label(options_.y, row);
}

QImage MakeAtlas(const TRunOptions& options, const TWorld& start, int jobs, TProgress* progress,
                 const TThreadStart& startThread) {
    const TAtlasLayout layout(options);
    QImage atlas(layout.Size(), QImage::Format_RGB32);
    if (atlas.isNull())
        throw std::bad_alloc();
    atlas.fill(Background);

    // The threads write disjoint tiles straight into the rows, through pointers taken here, once.
    std::uint8_t* const pixels = atlas.bits();
    const qsizetype stride = atlas.bytesPerLine();
    std::atomic<int> next{0};
    std::exception_ptr failure;
    std::mutex failureMutex;
    auto work = [&] {
        try {
            auto world = std::make_unique<TWorld>();
            TBitmap tile;
            tile.SetWidth(GridSize * options.scale);
            tile.SetHeight(GridSize * options.scale);
            for (int i; (i = next.fetch_add(1)) < layout.Tiles();) {
                const int column = i % layout.Columns(), row = i / layout.Columns();
                const TTileParameters p = layout.Parameters(column, row);
                *world = start;
                world->Rule = p.rule;
                world->DivisorRed = p.divisors[0];
                world->DivisorGreen = p.divisors[1];
                world->DivisorBlue = p.divisors[2];
                RunGenerations(*world, options.generations, 1, nullptr, progress);
                DrawWorld(*world, tile, options.scale);
                const QRect place = layout.Tile(column, row);
                const QImage& drawn = tile.Image();
                for (int y = 0; y < place.height(); ++y)
                    std::memcpy(pixels + (place.y() + y) * stride + place.x() * 4, drawn.constScanLine(y),
                                static_cast<size_t>(place.width()) * 4);
            }
        } catch (...) {
            std::lock_guard lock(failureMutex);
            if (!failure)
                failure = std::current_exception();
            next = layout.Tiles(); // the others stop after their tile
        }
    };
    const int count = std::clamp(jobs, 1, layout.Tiles());
    std::vector<std::thread> threads;
    threads.reserve(static_cast<std::size_t>(count));
    // A thread that cannot start (std::system_error) stops those already started; a joinable thread
    // left behind would end the program.
    try {
        for (int t = 0; t < count; ++t)
            threads.push_back(startThread ? startThread(work) : std::thread(work));
    } catch (...) {
        std::lock_guard lock(failureMutex);
        if (!failure)
            failure = std::current_exception();
        next = layout.Tiles();
    }
    for (std::thread& thread : threads)
        if (thread.joinable())
            thread.join();
    if (failure)
        std::rethrow_exception(failure);

    QPainter painter(&atlas);
    painter.setFont(layout.Font());
    painter.setPen(Ink);
    for (int column = 0; options.x && column < layout.Columns(); ++column) {
        const QRect tile = layout.Tile(column, 0);
        painter.drawText(QRect(tile.x(), 0, tile.width(), tile.y()), Qt::AlignCenter,
                         layout.ColumnLabel(column));
    }
    for (int row = 0; options.y && row < layout.Rows(); ++row) {
        const QRect tile = layout.Tile(0, row);
        painter.drawText(QRect(0, tile.y(), tile.x() - 2 * layout.Gap(), tile.height()),
                         Qt::AlignRight | Qt::AlignVCenter, layout.RowLabel(row));
    }
    painter.end();
    return atlas;
}

QList<QPair<QString, QString>> AtlasTexts(const TRunOptions& options) {
    QList<QPair<QString, QString>> texts{
        {QStringLiteral("Software"), QStringLiteral("Chromata " CHROMATA_VERSION)},
        {QStringLiteral("Chromata.Generation"), QString::number(options.generations)},
        {QStringLiteral("Chromata.Source"), QFileInfo(options.picture).fileName()},
    };
    if (options.x)
        texts.append(
            {QStringLiteral("Chromata.AtlasColumns"), AxisName(options.x->axis) + u'=' + options.x->text});
    if (options.y)
        texts.append(
            {QStringLiteral("Chromata.AtlasRows"), AxisName(options.y->axis) + u'=' + options.y->text});
    std::vector<TNamedRule> rules;
    for (const auto& axis : {options.x, options.y})
        if (axis)
            rules.insert(rules.end(), axis->rules.begin(), axis->rules.end());
    if (rules.empty()) // no rule axis: every tile runs -r's
        rules.push_back(options.rule);
    for (const TNamedRule& rule : rules)
        if (rule.rule.IsCustom())
            texts.append({QStringLiteral("Chromata.RuleText.") + QFileInfo(rule.file).fileName(),
                          RuleText(rule.rule)});
    return texts;
}
