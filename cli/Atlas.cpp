// SPDX-License-Identifier: MIT
#include "Atlas.h"

#include "Bitmap.h"
#include "ByteWorld.h"
#include "CellsImage.h"
#include "Progress.h"
#include "Run.h"
#include "WorldDrawing.h"
#include "WorldPng.h"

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

// Draws one labelled picture from a grid of parameter combinations. The layout turns the options
// into a rectangle and a parameter set for each tile. Worker threads claim tile numbers from a
// shared counter, run that tile's world from the common start and write its pixels into its own
// rectangle. Two kinds of tile drawer plug into the same drawing template, one for the window's
// world and one for worlds of any size. Labels are painted only after the threads have been
// joined.
const QColor Background(255, 255, 255);
const QColor Ink(0, 0, 0);

// A missing axis counts as one, so the grid keeps a single column or row and the tile count is a
// plain product.
int Count(const std::optional<TAtlasAxis>& axis) {
    return axis ? static_cast<int>(axis->values.size()) : 1;
}

// Without an axis the parameters stay as they were, which leaves the -r and -d values in place.
void Put(TTileParameters& p, const std::optional<TAtlasAxis>& axis, int index) {
    if (!axis)
        return;
    // The index must be below Count(axis). On a rule axis the same index also reads `rules`, so
    // both lists must be equally long.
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

// Measurements grow with the scale: at scale 3 a world 200 cells wide gives tiles 600 pixels wide,
// a gap of 8 and a font of 22 pixels.
TAtlasLayout::TAtlasLayout(const TRunOptions& options, WorldSize world)
    : options_(options), columns_(Count(options.x)), rows_(Count(options.y)),
      width_(world.Width * options.scale), height_(world.Height * options.scale),
      gap_(2 + 2 * options.scale) {
    font_.setStyleHint(QFont::SansSerif);
    font_.setPixelSize(10 + 4 * options.scale);
    const QFontMetrics metrics(font_);
    top_ = options.x ? metrics.height() + 2 * gap_ : 0;
    left_ = 0;
    // The widest row label sets the band, with a gap on either side. RowLabel reads options_,
    // which is already initialised here.
    for (int row = 0; options.y && row < rows_; ++row)
        left_ = std::max(left_, metrics.horizontalAdvance(RowLabel(row)) + 2 * gap_);
}

QSize TAtlasLayout::Size() const {
    // One gap comes first and one follows each tile: three columns of 600 with gap 8 and no row
    // labels give 8 + 3 * 608 = 1832 pixels.
    return {left_ + gap_ + columns_ * (width_ + gap_), top_ + gap_ + rows_ * (height_ + gap_)};
}

QRect TAtlasLayout::Tile(int column, int row) const {
    // With those same numbers column 2 starts at 8 + 2 * 608 = 1224 and ends at 1824, one gap
    // short of the edge.
    return {left_ + gap_ + column * (width_ + gap_), top_ + gap_ + row * (height_ + gap_), width_, height_};
}

TTileParameters TAtlasLayout::Parameters(int column, int row) const {
    // The row's value goes in last, so it would win if both axes named the same parameter.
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

namespace {

// Every tile of `layout`, drawn by `jobs` threads (at least one), each with a tile drawer of its own from
// `makeDrawer()`: drawer(parameters, pixels, stride) draws the tile's world into the rows at `pixels`.
// The labels are drawn once every thread has ended; a failure is thrown then, as MakeAtlas says.
template <class MakeDrawer>
QImage DrawAtlas(const TRunOptions& options, const TAtlasLayout& layout, int jobs,
                 const TThreadStart& startThread, const MakeDrawer& makeDrawer) {
    // Four bytes a pixel, which the offset arithmetic and the row copies below rely on.
    QImage atlas(layout.Size(), QImage::Format_RGB32);
    // QImage reports a failed allocation by being null rather than by throwing.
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
            // Made inside the try, so a drawer that cannot be built is recorded like a failed tile
            // instead of ending the program.
            auto draw = makeDrawer();
            // fetch_add gives each number to one thread only. Numbers past the last tile just end
            // the loop.
            for (int i; (i = next.fetch_add(1)) < layout.Tiles();) {
                // Row by row: with 3 columns, tile 7 is column 1 of row 2.
                const int column = i % layout.Columns(), row = i / layout.Columns();
                const QRect place = layout.Tile(column, row);
                draw(layout.Parameters(column, row), pixels + place.y() * stride + place.x() * 4, stride);
            }
        } catch (...) {
            std::lock_guard lock(failureMutex);
            // Only the first failure is kept; later ones are dropped.
            if (!failure)
                failure = std::current_exception();
            next = layout.Tiles(); // the others stop after their tile
        }
    };
    // No more threads than tiles: 8 jobs for 6 tiles start 6. The clamp needs at least one tile,
    // so an axis must hold a value.
    const int count = std::clamp(jobs, 1, layout.Tiles());
    std::vector<std::thread> threads;
    // Reserved up front so that push_back never reallocates: a throw there would destroy a thread
    // that is already running.
    threads.reserve(static_cast<std::size_t>(count));
    // A thread that cannot start (std::system_error) stops those already started; a joinable thread
    // left behind would end the program.
    try {
        for (int t = 0; t < count; ++t)
            threads.push_back(startThread ? startThread(work) : std::thread(work));
    } catch (...) {
        // Threads already started may be recording a failure of their own at this moment.
        std::lock_guard lock(failureMutex);
        if (!failure)
            failure = std::current_exception();
        next = layout.Tiles();
    }
    // The threads use this function's locals by reference, so none may outlive it. After the joins
    // `failure` can be read without the lock.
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
        // The box ends two gaps before the tile. With a widest label of 100 and gap 8, left_ is
        // 116, the tile starts at 124 and the box is 108 wide.
        painter.drawText(QRect(0, tile.y(), tile.x() - 2 * layout.Gap(), tile.height()),
                         Qt::AlignRight | Qt::AlignVCenter, layout.RowLabel(row));
    }
    // Ended by hand, because the painter would otherwise still be active on the image as it is
    // returned.
    painter.end();
    return atlas;
}

} // namespace

namespace {

// A tile of the window's 200 x 200 world: the start's copy stepped as the window steps it, drawn as the
// window draws it.
class TWindowTile {
public:
    TWindowTile(const TRunOptions& options, const TWorld& start, TProgress* progress)
        : options_(options), start_(start), progress_(progress), world_(std::make_unique<TWorld>()) {
        tile_.SetWidth(GridSize * options.scale);
        tile_.SetHeight(GridSize * options.scale);
    }

    void operator()(const TTileParameters& p, std::uint8_t* at, qsizetype stride) {
        *world_ = start_;
        // Set after the copy, which replaces the whole world, the previous tile's parameters
        // included.
        world_->Rule = p.rule;
        world_->DivisorRed = p.divisors[0];
        world_->DivisorGreen = p.divisors[1];
        world_->DivisorBlue = p.divisors[2];
        RunGenerations(*world_, options_.generations, 1, nullptr, progress_);
        DrawWorld(*world_, tile_, options_.scale);
        const QImage& drawn = tile_.Image();
        // Copied row by row, since an atlas row is longer than a tile's; `stride` steps to the
        // same x one row down.
        for (int y = 0; y < drawn.height(); ++y)
            std::memcpy(at + y * stride, drawn.constScanLine(y), static_cast<size_t>(drawn.width()) * 4);
    }

private:
    const TRunOptions& options_;
    const TWorld& start_;
    TProgress* progress_;
    std::unique_ptr<TWorld> world_;
    TBitmap tile_;
};

// A tile of a world of any size: the start's cells loaded into a byte world of the thread's own,
// stepped by that thread alone (the tiles are what runs side by side), drawn as a single run's picture.
class TSizedTile {
public:
    TSizedTile(const TRunOptions& options, WorldSize size, const std::vector<std::uint8_t>& start,
               TProgress* progress)
        : options_(options), size_(size), start_(start), progress_(progress), world_(size),
          cells_(start.size()) {
        world_.SetThreads(1);
    }

    void operator()(const TTileParameters& p, std::uint8_t* at, qsizetype stride) {
        // Reloading the start keeps the previous tile's cells out of this one.
        world_.Load(size_, start_, true);
        world_.SetRule(p.rule, p.divisors[0], p.divisors[1], p.divisors[2]);
        // With zero generations the loop is skipped and the start itself is drawn.
        for (std::int64_t generation = 0; generation < options_.generations; ++generation) {
            world_.Step();
            if (progress_)
                progress_->Advance();
        }
        world_.ReadOut(cells_);
        DrawCells(cells_.data(), size_, options_.scale, at, stride);
    }

private:
    const TRunOptions& options_;
    WorldSize size_;
    const std::vector<std::uint8_t>& start_;
    TProgress* progress_;
    ByteWorld world_;
    std::vector<std::uint8_t> cells_;
};

} // namespace

QImage MakeAtlas(const TRunOptions& options, const TWorld& start, int jobs, TProgress* progress,
                 const TThreadStart& startThread) {
    return DrawAtlas(options, TAtlasLayout(options), jobs, startThread,
                     [&] { return TWindowTile(options, start, progress); });
}

QImage MakeAtlas(const TRunOptions& options, WorldSize size, const std::vector<std::uint8_t>& start, int jobs,
                 TProgress* progress, const TThreadStart& startThread) {
    // The layout and the drawer must get the same size, or a tile would not fit its rectangle.
    return DrawAtlas(options, TAtlasLayout(options, size), jobs, startThread,
                     [&] { return TSizedTile(options, size, start, progress); });
}

void WriteAtlas(const TRunOptions& options,
                const std::function<QImage(int jobs, TProgress& progress)>& make) {
    // hardware_concurrency may return 0 when the count is unknown, hence the floor of one.
    const int jobs =
        options.jobs > 0 ? options.jobs : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // The total is tiles times generations, multiplied in 64 bits: 12 tiles of 1000 generations
    // count to 12000. The layout's default world size does not matter, as only the tile count is
    // used.
    TProgress progress(std::int64_t{TAtlasLayout(options).Tiles()} * options.generations, "generations",
                       TProgress::WantedOnStderr(options.quiet));
    const QImage atlas = make(jobs, progress);
    progress.Finish();
    SavePng(atlas, AtlasTexts(options), options.atlas);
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
    // Only custom rules add their text, each under its own file name.
    for (const TNamedRule& rule : rules)
        if (rule.rule.IsCustom())
            texts.append({QStringLiteral("Chromata.RuleText.") + QFileInfo(rule.file).fileName(),
                          RuleText(rule.rule)});
    return texts;
}
